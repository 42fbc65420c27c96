#include "features/home/home_screen.h"

#include "app/app_bar.h"
#include "app/app_context.h"
#include "app/screens.h"
#include "core/services/pocketbase_service.h"
#include "core/store/box_error.h"
#include "features/home/admin_home_view.h"
#include "providers/auth_provider.h"
#include "ui/confirm_dialog.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

const QString kAdminRole = QStringLiteral("admin");
const QString kStaffRole = QStringLiteral("staff");

QWidget* buildUnknownRole() {
    auto* screen = new QLabel(QObject::tr("Unknown role"));
    screen->setObjectName(QStringLiteral("unknownRoleScreen"));
    screen->setAlignment(Qt::AlignCenter);
    return screen;
}

}  // namespace

HomeScreen::HomeScreen(AppContext& context, QWidget* parent)
    : QWidget(parent), m_context(context), m_layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("homeScreen"));
    m_layout->setContentsMargins(0, 0, 0, 0);
    // Home is reached by replacing the stack; nothing lies behind it to go back to.
    Navigator::setBackAllowed(this, false);
    connect(&m_context.auth, &AuthProvider::changed, this, &HomeScreen::followRole);
    followRole();
}

void HomeScreen::followRole() {
    if (m_leaving) return;
    const std::optional<QString> role = m_context.auth.role();
    if (m_shownRole && *m_shownRole == role) return;
    m_shownRole = role;

    QWidget* body = buildBody(role);
    if (m_body) {
        m_layout->replaceWidget(m_body, body);
        m_body->deleteLater();
    } else {
        m_layout->addWidget(body);
    }
    m_body = body;
    // The selling screen's keyboard goes to its search field, where a barcode scanner types.
    setFocusProxy(role == kStaffRole ? body : nullptr);
    // The administrator's and the staff member's layouts draw their own title bars; the others
    // use the window's.
    setProperty(AppBar::kOwnTitleBarProperty, role == kAdminRole || role == kStaffRole);
    if (role == kAdminRole)
        setWindowTitle(tr("ZANO POS - Admin"));
    else if (role == kStaffRole)
        setWindowTitle(tr("ZANO POS - Staff"));
    else
        setWindowTitle(QStringLiteral("ZANO POS"));
}

QWidget* HomeScreen::buildBody(const std::optional<QString>& role) {
    if (role == kAdminRole) {
        auto* view = new AdminHomeView(m_context);
        connect(view, &AdminHomeView::logoutRequested, this, &HomeScreen::logOut);
        return view;
    }
    if (role == kStaffRole) {
        return Screens::staffHome(m_context, [this] { logOut(); });
    }
    return buildUnknownRole();
}

void HomeScreen::logOut() {
    // Waiting sales stay on the till and go whoever signs in next; the cashier should know.
    const int waiting = m_context.service.pendingSales(m_context.auth.businessId().value_or(QString())).count;
    if (waiting > 0 &&
        !ConfirmDialog::ask(
            this, tr("Sales waiting"),
            tr("%n sale(s) made on this till are not on the server yet. They stay here and are "
               "sent as soon as the server answers, whoever is signed in. Log out anyway?",
               nullptr, waiting),
            tr("Log out")))
        return;
    // The session empties while this screen is still on the stack; it must not turn into the
    // unknown-role screen under the user's click on its way out.
    m_leaving = true;
    std::optional<QString> storeError;
    try {
        m_context.auth.logout();
    } catch (const BoxError& error) {
        storeError = error.message();
    }
    Navigator* navigator = Navigator::of(this);
    navigator->replaceAllNamed(QStringLiteral("/"));
    // This screen is gone now; the message goes to the window.
    if (storeError)
        SnackBar::show(navigator,
                       tr("Signed out, but the saved session could not be removed: ") + *storeError);
}
