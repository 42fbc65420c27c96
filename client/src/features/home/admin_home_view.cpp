#include "features/home/admin_home_view.h"

#include "features/home/admin_management_tab.h"
#include "features/staff/staff_list_screen.h"
#include "features/home/app_context.h"
#include "features/home/pending_screen.h"
#include "providers/auth_provider.h"
#include "ui/remote_image.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A door frame with an arrow leaving it, in white for the blue title bar.
QIcon logoutIcon() {
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QList<QPointF>{{26, 8}, {8, 8}, {8, 40}, {26, 40}});
    painter.drawLine(QPointF(18, 24), QPointF(42, 24));
    painter.drawPolyline(QList<QPointF>{{34, 16}, {42, 24}, {34, 32}});
    painter.end();
    return QIcon(pixmap);
}

}  // namespace

AdminHomeView::AdminHomeView(AppContext& context, QWidget* parent)
    : QWidget(parent), m_context(context), m_logo(new RemoteImage(this)), m_tabs(new QTabWidget(this)) {
    setObjectName(QStringLiteral("adminHomeView"));

    auto* titleBar = new QWidget(this);
    titleBar->setObjectName(QStringLiteral("homeTitleBar"));
    titleBar->setAutoFillBackground(true);
    QPalette barPalette = titleBar->palette();
    barPalette.setColor(QPalette::Window, Theme::primary());
    barPalette.setColor(QPalette::WindowText, Qt::white);
    titleBar->setPalette(barPalette);

    m_logo->setObjectName(QStringLiteral("homeLogo"));
    m_logo->setTargetHeight(40);
    auto* title = new QLabel(tr("ZANO POS - Admin"), titleBar);
    title->setObjectName(QStringLiteral("homeTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSize(16);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: white;"));

    auto* logout = new QToolButton(titleBar);
    logout->setObjectName(QStringLiteral("logoutButton"));
    logout->setIcon(logoutIcon());
    logout->setIconSize({24, 24});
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
    barLayout->addStretch();
    barLayout->addWidget(logout);

    m_tabs->setObjectName(QStringLiteral("adminTabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->setIconSize({20, 20});
    QStyle* look = style();
    // The screens of the first three tabs are added as they are built.
    m_tabs->addTab(new PendingScreen(tr("Dashboard")), look->standardIcon(QStyle::SP_ComputerIcon),
                   tr("Dashboard"));
    m_tabs->addTab(new PendingScreen(tr("Reports")), look->standardIcon(QStyle::SP_FileDialogDetailedView),
                   tr("Reports"));
    m_tabs->addTab(new StaffListScreen(m_context.service, m_context.auth), look->standardIcon(QStyle::SP_DirHomeIcon), tr("Staff"));
    m_tabs->addTab(new AdminManagementTab(m_context), look->standardIcon(QStyle::SP_FileDialogListView),
                   tr("Manage"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(titleBar);
    layout->addWidget(m_tabs);

    connect(&m_context.auth, &AuthProvider::changed, this, &AdminHomeView::followSession);
    followSession();
}

void AdminHomeView::followSession() {
    const QString logoUrl = m_context.auth.businessLogoUrl().value_or(QString());
    if (logoUrl != m_logo->source()) m_logo->setSource(logoUrl);
}
