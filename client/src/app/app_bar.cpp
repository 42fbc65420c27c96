/*
 * Keeps a title bar in step with a Navigator. The constructor lays out the Back button, the title
 * and the Help button, then connects the navigator's signals to follow(), which reads the whole
 * state afresh instead of taking it from a signal. The navigator must already exist, because its
 * back action is wired here.
 */
#include "app/app_bar.h"

#include "app/help_button.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

AppBar::AppBar(Navigator* navigator, QWidget* parent)
    : QWidget(parent), m_navigator(navigator), m_back(new QToolButton(this)), m_title(new QLabel(this)) {
    setObjectName(QStringLiteral("appBar"));
    setAutoFillBackground(true);
    QPalette barPalette = palette();
    barPalette.setColor(QPalette::Window, Theme::primary());
    barPalette.setColor(QPalette::WindowText, Qt::white);
    setPalette(barPalette);

    m_back->setObjectName(QStringLiteral("appBarBack"));
    m_back->setIcon(Icons::named(Icon::Back, Qt::white));
    m_back->setIconSize({24, 24});
    m_back->setAutoRaise(true);
    m_back->setToolTip(tr("Back"));
    m_back->setFocusPolicy(Qt::NoFocus);
    connect(m_back, &QToolButton::clicked, m_navigator->backAction(), &QAction::trigger);

    m_title->setObjectName(QStringLiteral("appBarTitle"));
    QFont titleFont = m_title->font();
    titleFont.setPointSize(16);
    titleFont.setWeight(QFont::DemiBold);
    m_title->setFont(titleFont);
    m_title->setStyleSheet(QStringLiteral("color: white;"));

    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(8, 8, 16, 8);
    m_row->setSpacing(8);
    m_row->addWidget(m_back);
    m_row->addWidget(m_title, 1);
    m_row->addWidget(new HelpButton(Qt::white, this));
    setMinimumHeight(56);

    connect(m_navigator, &Navigator::titleChanged, this, &AppBar::follow);
    connect(m_navigator, &Navigator::currentScreenChanged, this, &AppBar::follow);
    // QAction reports a change of its enabled state through changed(), which is what shows or
    // hides Back.
    connect(m_navigator->backAction(), &QAction::changed, this, &AppBar::follow);
    follow();
}

void AppBar::addSign(QWidget* sign) {
    // The last position stays with Help: with three widgets in the row the first sign goes in at
    // index 2, a second one at index 3.
    m_row->insertWidget(m_row->count() - 1, sign);
}

void AppBar::follow() {
    QWidget* screen = m_navigator->currentScreen();
    // An unset property reads as false, so a screen that says nothing gets the bar; with no screen
    // the bar hides.
    setVisible(screen && !screen->property(kOwnTitleBarProperty).toBool());
    m_title->setText(m_navigator->title());
    m_back->setVisible(m_navigator->backAction()->isEnabled());
}
