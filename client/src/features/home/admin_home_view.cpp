/*
 * Builds the administrator's window content: a coloured title bar above a set of tabs. The
 * constructor creates both once, and followSession then copies the business code and logo from the
 * session, at the end of construction and whenever AuthProvider reports a change. Logging out is
 * only signalled from here; HomeScreen answers the signal and does the work. The dashboard is
 * reloaded by a click that comes from another tab.
 */
#include "features/home/admin_home_view.h"

#include "app/app_context.h"
#include "app/help_button.h"
#include "app/offline_banner.h"
#include "app/pending_sales_button.h"
#include "app/recent_sales_button.h"
#include "app/screens.h"
#include "core/services/pocketbase_service.h"
#include "features/home/admin_management_tab.h"
#include "providers/auth_provider.h"
#include "ui/copyable_text.h"
#include "ui/icons.h"
#include "ui/remote_image.h"
#include "ui/theme.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

AdminHomeView::AdminHomeView(AppContext& context, QWidget* parent)
    : QWidget(parent), m_context(context), m_logo(new RemoteImage(this)), m_tabs(new QTabWidget(this)) {
    setObjectName(QStringLiteral("adminHomeView"));

    auto* titleBar = new QWidget(this);
    titleBar->setObjectName(QStringLiteral("homeTitleBar"));
    // A plain child widget paints no background by itself; without this the Window colour set
    // below would not show.
    titleBar->setAutoFillBackground(true);
    QPalette barPalette = titleBar->palette();
    barPalette.setColor(QPalette::Window, Theme::primary());
    barPalette.setColor(QPalette::WindowText, Qt::white);
    titleBar->setPalette(barPalette);

    m_logo->setObjectName(QStringLiteral("homeLogo"));
    m_logo->setTargetHeight(40);
    // Handed over before followSession gives the logo its first address at the end of the
    // constructor.
    m_logo->setNetworkAccessManager(m_context.service.serverNetwork());
    auto* title = new QLabel(tr("ZANO POS - Admin"), titleBar);
    title->setObjectName(QStringLiteral("homeTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSize(16);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: white;"));

    // Staff sign in with the business code: the owner finds it here.
    m_businessCode = new CopyableText(QStringLiteral("homeBusinessCode"), tr("Business code:"),
                                      tr("Business code copied"), titleBar);
    m_businessCode->setForeground(Qt::white);

    auto* logout = new QToolButton(titleBar);
    logout->setObjectName(QStringLiteral("logoutButton"));
    logout->setIcon(Icons::named(Icon::LogOut, Qt::white));
    logout->setIconSize({24, 24});
    // A tool button shows just its icon by default, so the tooltip is what names it on screen.
    logout->setText(tr("Log out"));
    logout->setToolTip(tr("Log out"));
    logout->setAutoRaise(true);
    connect(logout, &QToolButton::clicked, this, &AdminHomeView::logoutRequested);

    auto* barLayout = new QHBoxLayout(titleBar);
    barLayout->setContentsMargins(16, 8, 8, 8);
    barLayout->setSpacing(0);
    barLayout->addWidget(m_logo);
    barLayout->addSpacing(8);
    barLayout->addWidget(title);
    // The stretch takes the spare width, keeping the logo and title at the left and what follows
    // at the right.
    barLayout->addStretch();
    barLayout->addWidget(new OfflineBanner(m_context.auth, titleBar));
    barLayout->addSpacing(12);
    barLayout->addWidget(m_businessCode);
    barLayout->addSpacing(12);
    barLayout->addWidget(new PendingSalesButton(m_context, titleBar));
    barLayout->addSpacing(4);
    barLayout->addWidget(new RecentSalesButton(Qt::white, titleBar));
    barLayout->addSpacing(4);
    barLayout->addWidget(new HelpButton(Qt::white, titleBar));
    barLayout->addSpacing(4);
    barLayout->addWidget(logout);

    m_tabs->setObjectName(QStringLiteral("adminTabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->setIconSize({20, 20});
    // Kept in a local because the click handler below calls it. It must stay the first tab, since
    // that handler knows the Dashboard by index 0.
    QWidget* dashboard = Screens::adminDashboard(m_context);
    m_tabs->addTab(dashboard, Icons::named(Icon::Dashboard), tr("Dashboard"));
    m_tabs->addTab(Screens::salesReport(m_context), Icons::named(Icon::Reports), tr("Reports"));
    m_tabs->addTab(Screens::staffList(m_context), Icons::named(Icon::Staff), tr("Staff"));
    m_tabs->addTab(new AdminManagementTab(m_context), Icons::named(Icon::Manage), tr("Manage"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    layout->addWidget(m_tabs);

    // Choosing the Dashboard tab while another one shows brings its figures up to date.
    connect(m_tabs->tabBar(), &QTabBar::tabBarClicked, this, [this, dashboard](int index) {
        // The signal comes before the tab bar switches, so currentIndex still names the tab being
        // left. A click on Dashboard from Reports gives index 0 and current 1 and reloads; a click
        // while Dashboard shows gives 0 and 0 and does nothing.
        if (index != 0 || m_tabs->currentIndex() == 0) return;
        qInfo().noquote() << QStringLiteral("🔄 Dashboard tab activated - reloading data");
        // The page is known here only as a QWidget, so the method is called by name. It must be a
        // slot or invokable, and renaming it would still compile but fail at run time.
        QMetaObject::invokeMethod(dashboard, "reload");
    });

    connect(&m_context.auth, &AuthProvider::changed, this, &AdminHomeView::followSession);
    followSession();
}

void AdminHomeView::followSession() {
    const QString code = m_context.auth.businessCode().value_or(QString());
    m_businessCode->setText(code);
    // Without a code the whole field goes, so no caption stands beside an empty value.
    m_businessCode->setVisible(!code.isEmpty());
    const QString logoUrl = m_context.auth.businessLogoUrl().value_or(QString());
    // Session changes that leave the logo alone do not set it again. A missing address counts as
    // an empty string, which replaces an earlier logo's source.
    if (logoUrl != m_logo->source()) m_logo->setSource(logoUrl);
}
