/*
 * Builds the main window: an AppBar above a Navigator that shows one screen at a time. Screens are
 * made by the route functions given to the navigator, and those that need shared state get the
 * same AppContext. Each change of the current screen passes through focusFirstInput(), and a
 * refused session leads to showSignInAgain(). The context must outlive the window, since both the
 * window and its routes refer to it.
 */
#include "app/my_app.h"

#include "app/app_bar.h"
#include "app/app_context.h"
#include "app/offline_banner.h"
#include "app/recent_sales_button.h"
#include "core/data/business_categories.h"
#include "features/auth/business_login_screen.h"
#include "features/auth/business_registration_screen.h"
#include "features/auth/category_selection_screen.h"
#include "features/auth/country_selection_screen.h"
#include "features/auth/welcome_screen.h"
#include "features/cart/cart_screen.h"
#include "features/cart/recent_sales_screen.h"
#include "features/help/user_guide_dialog.h"
#include "features/home/home_screen.h"
#include "providers/auth_provider.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QAction>
#include <QLocale>
#include <QVBoxLayout>

MyApp::MyApp(AppContext& context, QWidget* parent)
    : QMainWindow(parent), m_context(context), m_navigator(new Navigator(this)) {
    setObjectName(QStringLiteral("myApp"));
    setWindowTitle(kTitle);
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    setMinimumSize(480, 420);
    resize(1024, 700);
    m_navigator->setObjectName(QStringLiteral("navigator"));
    m_navigator->setBaseTitle(kTitle);
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* bar = new AppBar(m_navigator, central);
    bar->addSign(new OfflineBanner(m_context.auth, bar));
    column->addWidget(bar);
    column->addWidget(m_navigator, 1);
    setCentralWidget(central);
    // Routes have to be known before the first pushNamed() at the end of the constructor.
    registerRoutes();
    // F1 opens the guide from every screen, as the Help buttons of the title bars do.
    auto* help = new QAction(tr("Help"), this);
    help->setObjectName(QStringLiteral("helpAction"));
    help->setShortcut(QKeySequence::HelpContents);
    connect(help, &QAction::triggered, this, [this] { UserGuideDialog::showFor(this); });
    // A QAction's shortcut works only once the action belongs to a widget; added to the window, it
    // answers wherever the focus is inside it.
    addAction(help);
    // Connected before the first push, so that the welcome screen is covered too.
    connect(m_navigator, &Navigator::currentScreenChanged, this, &MyApp::focusFirstInput);
    connect(&m_context.auth, &AuthProvider::sessionRefused, this, &MyApp::showSignInAgain);
    m_navigator->pushNamed(QStringLiteral("/"));
}

void MyApp::showSignInAgain(const QString& message) {
    // The old screens go first and the welcome screen becomes the base, so Back from signing in
    // leads there and not into the ended session.
    m_navigator->replaceAllNamed(QStringLiteral("/"));
    QWidget* login = m_navigator->pushNamed(QStringLiteral("/login"));
    // Long enough to be read by someone who was busy with a customer.
    SnackBar::show(login, message, std::chrono::seconds(15));
}

void MyApp::registerRoutes() {
    Navigator* nav = m_navigator;
    // The route functions run long after this method has returned. Capturing this reference is
    // sound because it refers to the AppContext itself and not to a local object.
    AppContext& context = m_context;
    nav->registerRoute(QStringLiteral("/"), [](const QVariant&) { return new WelcomeScreen; });
    nav->registerRoute(QStringLiteral("/category"), [](const QVariant&) {
        return new CategorySelectionScreen(BusinessCategories::all());
    });
    nav->registerRoute(QStringLiteral("/select-country"), [](const QVariant& category) {
        return new CountrySelectionScreen(category.toString());
    });
    // toMap() gives an empty map when the argument is missing or of another type, so the screen is
    // built even then; the same goes for toString() and the category above.
    nav->registerRoute(QStringLiteral("/register"), [&context](const QVariant& arguments) {
        return new BusinessRegistrationScreen(context, arguments.toMap());
    });
    nav->registerRoute(QStringLiteral("/login"),
                       [&context](const QVariant&) { return new BusinessLoginScreen(context); });
    nav->registerRoute(QStringLiteral("/home"),
                       [&context](const QVariant&) { return new HomeScreen(context); });
    nav->registerRoute(QStringLiteral("/cart"),
                       [&context](const QVariant&) { return new CartScreen(context); });
    nav->registerRoute(RecentSalesButton::kRoute,
                       [&context](const QVariant&) { return new RecentSalesScreen(context); });
}

void MyApp::focusFirstInput(QWidget* screen) {
    if (!screen) return;
    // A screen with a focus proxy has chosen its own first control; setFocus() passes the keyboard
    // on to it.
    if (screen->focusProxy()) {
        screen->setFocus();
        return;
    }
    for (QWidget* child : screen->findChildren<QWidget*>()) {
        // isVisibleTo(screen) asks whether the child would show once the screen does, so it also
        // works before the screen is on display. The TabFocus bit lets StrongFocus controls
        // through and leaves out those with ClickFocus or NoFocus. The search follows the object
        // tree, not the tab order.
        if ((child->focusPolicy() & Qt::TabFocus) && child->isVisibleTo(screen) && child->isEnabled()) {
            child->setFocus();
            return;
        }
    }
}
