/*
 * Builds a fixed page around two ways on: one button pushes the route "/category", the other
 * "/login". The screen keeps no state of its own and leaves the change of page to the navigator
 * found from this widget.
 */
#include "features/auth/welcome_screen.h"

#include "app/app_bar.h"
#include "app/help_button.h"
#include "ui/navigator.h"
#include "ui/remote_image.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

WelcomeScreen::WelcomeScreen(QWidget* parent, const QString& logoSource) : QWidget(parent) {
    setObjectName(QStringLiteral("welcomeScreen"));
    setProperty(AppBar::kOwnTitleBarProperty, true);

    auto* logo = new RemoteImage(this);
    logo->setObjectName(QStringLiteral("welcomeLogo"));
    logo->setTargetHeight(160);
    logo->setSource(logoSource);

    auto* name = new QLabel(QStringLiteral("ZANO POS"), this);
    QFont font = name->font();
    font.setPointSize(32);
    font.setBold(true);
    name->setFont(font);

    auto* getStarted = new QPushButton(tr("Get Started"), this);
    getStarted->setObjectName(QStringLiteral("getStartedButton"));
    getStarted->setMinimumWidth(220);
    // Outside a dialog a push button is not auto-default by itself. With this set, Return presses
    // the button while it has the focus, as Space does.
    getStarted->setAutoDefault(true);
    // The navigator is looked up at the click, as the screen need not sit inside one yet while it
    // is being constructed.
    connect(getStarted, &QPushButton::clicked, this,
            [this] { Navigator::of(this)->pushNamed(QStringLiteral("/category")); });

    auto* signIn = new QPushButton(tr("Already have a business? Sign in"), this);
    signIn->setObjectName(QStringLiteral("signInLinkButton"));
    signIn->setFlat(true);
    signIn->setAutoDefault(true);
    connect(signIn, &QPushButton::clicked, this,
            [this] { Navigator::of(this)->pushNamed(QStringLiteral("/login")); });

    // The screen has no title bar; the guide is offered in its corner.
    auto* top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(new HelpButton(Theme::primary(), this));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    // This stretch and the one at the end share the spare height equally, which centres the group
    // between the Help row and the bottom edge.
    layout->addStretch();
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(16);
    layout->addWidget(name, 0, Qt::AlignHCenter);
    layout->addSpacing(32);
    layout->addWidget(getStarted, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    layout->addWidget(signIn, 0, Qt::AlignHCenter);
    layout->addStretch();
}
