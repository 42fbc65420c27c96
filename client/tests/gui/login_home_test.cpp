/*
 * Drives the application's window through signing in, the home screen, logging out and resetting a
 * password. One server process is started before the first test and shared by the tests, together
 * with an admin client and two seeded shops with an admin user each. A test then builds its own
 * AppUnderTest, acts on widgets found by object name, and reads the outcome from the navigator,
 * the snack bar and the auth state. Tests that need another role or country seed further records,
 * and two use a different server address to get slow or missing answers.
 */
#include "app_under_test.h"
#include "core/store/box.h"
#include "fault_proxy.h"
#include "features/auth/welcome_screen.h"
#include "features/home/admin_management_tab.h"
#include "features/home/home_screen.h"
#include "modal_helpers.h"

#include "ui/busy_button.h"
#include "ui/remote_image.h"

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>

namespace {

// Only the country varies, since the tile test depends on it. The tag keeps the names of the shops
// apart. The code used for signing in is not set here; tests read unique_code from the returned
// record.
BackendRecord seedShop(BackendClient& admin, const QString& country) {
    return seedBusiness(admin, {{"business_name", "Duka " + uniqueTag()},
                                {"country", country},
                                {"currency_code", "KES"},
                                {"category", "general"}});
}

}  // namespace

// Signing in, the home screen by role, the management tiles, logging out and the password reset.
class LoginHomeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void welcomeScreenShowsTheLogoAndLeadsOn();
    void loginFailuresShowTheirText_data();
    void loginFailuresShowTheirText();
    void validatorsStopTheLoginBeforeAnythingIsSent();
    void lowerCaseCodeAndTrailingBlankSignInAndLogoutReplacesTheStack();
    void leavingASlowLoginDropsIt();
    void rememberedCodeFillsTheNextSignIn();
    void homeFollowsTheRole_data();
    void homeFollowsTheRole();
    void kraTileOnlyForKenyaExactly_data();
    void kraTileOnlyForKenyaExactly();
    void passwordResetDialog();
    void passwordResetFailureIsShown();

private:
    // Declared first and so destroyed last: the admin client below talks to this process and goes
    // before it.
    ZanoServerProcess m_server;
    // A pointer because the client can only be created once the server is running.
    std::unique_ptr<BackendClient> m_admin;
    BackendRecord m_shop;
    // Exists so that there is a user with valid credentials who belongs to a different business
    // than m_shop.
    BackendRecord m_otherShop;
    BackendRecord m_owner;
    BackendRecord m_otherOwner;
};

// The order matters: the server must run before the admin can sign in, and the users need the ids
// of shops that already exist. A failure here keeps Qt Test from running the other functions,
// which all rely on these records or on the server.
void LoginHomeTest::initTestCase() {
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_admin = signedInAdmin(m_server);
    m_shop = seedShop(*m_admin, "Kenya");
    m_otherShop = seedShop(*m_admin, "Kenya");
    m_owner = seedUser(*m_admin, m_shop.id(), {{"role", "admin"}, {"name", "Amina"}});
    m_otherOwner = seedUser(*m_admin, m_otherShop.id(), {{"role", "admin"}});
}

void LoginHomeTest::welcomeScreenShowsTheLogoAndLeadsOn() {
    AppUnderTest app(m_server);
    QCOMPARE(app.screen()->objectName(), QStringLiteral("welcomeScreen"));
    QCOMPARE(app.window->windowTitle(), QStringLiteral("ZANO POS"));
    // The application's resource is not linked into tests; the same image from the source tree.
    app.navigator()->replaceAll(new WelcomeScreen(nullptr, QFINDTESTDATA("../../resources/ZANOPOSLOGO.png")));
    // Checks that the picture was really loaded, not just that the widget for it exists.
    QVERIFY(app.find<RemoteImage>("welcomeLogo")->hasImage());
    QCOMPARE(app.find<QPushButton>("getStartedButton")->text(), QStringLiteral("Get Started"));
    QCOMPARE(app.find<QPushButton>("signInLinkButton")->text(),
             QStringLiteral("Already have a business? Sign in"));
    app.screenshot("welcome_screen");
    app.click("getStartedButton");
    QCOMPARE(app.navigator()->currentRouteName(), QStringLiteral("/category"));
    // Returns to the welcome screen, because the sign-in link is found only there.
    app.navigator()->pop();
    app.click("signInLinkButton");
    QCOMPARE(app.navigator()->currentRouteName(), QStringLiteral("/login"));
    QCOMPARE(app.window->windowTitle(), QStringLiteral("Sign In to ZANO POS"));
}

// Runs after initTestCase(), so the seeded code and address can be used as values. A wrong
// password and an unknown address give the same text. Correct credentials entered with another
// shop's code are reported as an invalid code, just like a code that does not exist.
void LoginHomeTest::loginFailuresShowTheirText_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("shown");
    const QString code = m_shop.getString("unique_code");
    const QString email = m_owner.getString("email");
    QTest::newRow("unknown code") << "NOPE-00000" << email << kSeedPassword << "Invalid business code";
    QTest::newRow("wrong password") << code << email << "not-the-password"
                                    << "Invalid email or password";
    QTest::newRow("unknown e-mail") << code << "nobody@zano.test" << kSeedPassword
                                    << "Invalid email or password";
    QTest::newRow("user of another business")
        << code << m_otherOwner.getString("email") << kSeedPassword << "Invalid business code";
}

void LoginHomeTest::loginFailuresShowTheirText() {
    QFETCH(QString, code);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, shown);
    AppUnderTest app(m_server);
    app.signIn(code, email, password);
    // The refusal comes from the server, so the text is waited for. The state below is checked
    // once it has appeared.
    QTRY_COMPARE(app.snack(), shown);
    // The screen stays, with what was typed.
    QCOMPARE(app.screen()->objectName(), QStringLiteral("businessLoginScreen"));
    QCOMPARE(app.find<QLineEdit>("emailInput")->text(), email);
    // The button must be usable again after a refusal so the user can retry, and no role may be
    // left over from the attempt.
    QVERIFY(app.find<QPushButton>("signInButton")->isEnabled());
    QVERIFY(!app.auth->role());
}

// The three fields cover three cases: a code of blanks that passes, an address without "@" that
// fails, and a password that was never typed.
void LoginHomeTest::validatorsStopTheLoginBeforeAnythingIsSent() {
    AppUnderTest app(m_server);
    app.navigator()->pushNamed("/login");
    // Blanks count as filled for "Required"; an e-mail needs "@".
    app.type("businessCodeInput", "   ");
    app.type("emailInput", m_owner.getString("email").remove('@'));
    app.click("signInButton");
    QCOMPARE(app.find<QLabel>("businessCodeInputError")->isVisible(), false);
    QCOMPARE(app.find<QLabel>("emailInputError")->text(), QStringLiteral("Valid email required"));
    QVERIFY(app.find<QLabel>("emailInputError")->isVisible());
    QCOMPARE(app.find<QLabel>("passwordInputError")->text(), QStringLiteral("Required"));
    QVERIFY(app.find<QLabel>("passwordInputError")->isVisible());
    // Gives a request sent by mistake time to show itself as a loading state, a login or a message
    // before their absence is checked.
    QTest::qWait(200);
    QVERIFY(!app.auth->isLoading());
    QVERIFY(!app.service().isLoggedIn());
    QCOMPARE(app.snack(), QString());
    app.screenshot("login_screen_validation");

    // Each message goes as its field is corrected, and only that one.
    QTest::keyClicks(app.find<QLineEdit>("emailInput"), "@");
    QVERIFY(!app.find<QLabel>("emailInputError")->isVisible());
    QVERIFY(app.find<QLabel>("passwordInputError")->isVisible());
    QTest::keyClicks(app.find<QLineEdit>("passwordInput"), "x");
    QVERIFY(!app.find<QLabel>("passwordInputError")->isVisible());
}

// Follows one admin from the welcome screen through sign-in and the management tiles to logging
// out, and checks the depth of the navigation stack after both changes of session.
void LoginHomeTest::lowerCaseCodeAndTrailingBlankSignInAndLogoutReplacesTheStack() {
    AppUnderTest app(m_server);
    app.click("signInLinkButton");
    QCOMPARE(app.screen()->objectName(), QStringLiteral("businessLoginScreen"));
    auto* password = app.find<QLineEdit>("passwordInput");
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    // The action that shows the password belongs to the input itself, so it is looked up there and
    // not in the window.
    password->findChild<QAction*>("passwordInputVisibility")->trigger();
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    app.screenshot("login_screen");

    // The code is in lower case, the address has blanks in front and the password has blanks
    // behind. The sign-in below must succeed all the same.
    app.type("businessCodeInput", m_shop.getString("unique_code").toLower());
    app.type("emailInput", "  " + m_owner.getString("email"));
    app.type("passwordInput", kSeedPassword + "  ");
    auto* signIn = app.find<BusyButton>("signInButton");
    QTest::keyClick(password, Qt::Key_Return);
    // Checked without waiting: the button must be busy and disabled as soon as Return is handled,
    // so that a second press cannot start another sign-in.
    QVERIFY(signIn->isBusy());
    QVERIFY(!signIn->isEnabled());
    QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("homeScreen"));
    // A depth of 1 means that the home screen replaced the welcome and login screens. Had it been
    // pushed on top, Back would lead to the login of a user already signed in.
    QCOMPARE(app.navigator()->depth(), 1);
    QCOMPARE(app.window->windowTitle(), QStringLiteral("ZANO POS - Admin"));
    auto* tabs = app.find<QTabWidget>("adminTabs");
    QVERIFY(tabs);
    QStringList tabNames;
    for (int i = 0; i < tabs->count(); ++i) tabNames << tabs->tabText(i);
    QCOMPARE(tabNames, QStringList({"Dashboard", "Reports", "Staff", "Manage"}));
    // Index 3 is "Manage" in the list above, and index 2, used below, is "Staff".
    tabs->setCurrentIndex(3);
    app.screenshot("home_admin_manage");

    // The tiles open the real screens under the shell's title bar, and the Staff tab is the staff list.
    QVERIFY(tabs->widget(2)->inherits("StaffListScreen"));
    // Tiles are numbered from 1 in the order they are shown, so 1 is the branches and 2 the
    // business profile.
    app.click("navTile_1");
    // The class is compared by name, so this test needs no header of the screen.
    QVERIFY(app.screen()->inherits("BranchManagementScreen"));
    QCOMPARE(app.screen()->windowTitle(), QStringLiteral("Branch Management"));
    app.navigator()->pop();
    QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("homeScreen"));
    app.click("navTile_2");
    QVERIFY(app.screen()->inherits("BusinessProfileScreen"));
    app.navigator()->pop();
    QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("homeScreen"));

    app.click("logoutButton");
    QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("welcomeScreen"));
    QCOMPARE(app.navigator()->depth(), 1);
    QVERIFY(!app.auth->role());
    QVERIFY(!app.service().isLoggedIn());
    // With a single screen on the stack Back has nowhere to go, so the home screen cannot be
    // reached again after logging out.
    app.navigator()->backAction()->trigger();
    QCOMPARE(app.screen()->objectName(), QStringLiteral("welcomeScreen"));
}

// "Remember business code" keeps the code on this till for the next sign-in, in capitals; left
// unticked at a sign-in, it is forgotten.
void LoginHomeTest::rememberedCodeFillsTheNextSignIn() {
    AppUnderTest app(m_server);
    const QString code = m_shop.getString("unique_code");
    // One round of signing in and out that ends on a newly opened login screen, so the caller can
    // check what that screen was filled with. It does not type the code: the first round uses what
    // the caller typed, the second what was remembered.
    const auto signInAndLeave = [&](bool remember) {
        app.find<QCheckBox>("rememberBusinessCodeCheck")->setChecked(remember);
        app.type("emailInput", m_owner.getString("email"));
        app.type("passwordInput", kSeedPassword);
        QTest::keyClick(app.find<QLineEdit>("passwordInput"), Qt::Key_Return);
        QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("homeScreen"));
        app.click("logoutButton");
        QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("welcomeScreen"));
        app.navigator()->pushNamed(QStringLiteral("/login"));
    };

    app.navigator()->pushNamed(QStringLiteral("/login"));
    QVERIFY(!app.find<QCheckBox>("rememberBusinessCodeCheck")->isChecked());
    // Typed in lower case with a blank behind it, the code must come back in capitals and without
    // the blank.
    app.type("businessCodeInput", code.toLower() + " ");
    signInAndLeave(true);
    QCOMPARE(app.find<QLineEdit>("businessCodeInput")->text(), code.toUpper());
    QVERIFY(app.find<QCheckBox>("rememberBusinessCodeCheck")->isChecked());

    // The remembered code fills this sign-in as well, but as the box is unticked, the next login
    // screen starts empty.
    signInAndLeave(false);
    QCOMPARE(app.find<QLineEdit>("businessCodeInput")->text(), QString());
    QVERIFY(!app.find<QCheckBox>("rememberBusinessCodeCheck")->isChecked());
}

// Escape during a login to a slow server: the welcome page shows, and the answers that come later
// must neither sign in nor save a session that the next start would open.
void LoginHomeTest::leavingASlowLoginDropsIt() {
    // Stands between the application and the real server, so answers can be held back and the
    // requests that were made can be read afterwards.
    FaultProxy proxy(m_server.port());
    AppUnderTest app(QStringLiteral("POCKETBASE_URL=%1\n").arg(proxy.baseUrl()));
    // Set before signing in; otherwise the login could finish before Escape is pressed.
    proxy.setHoldingAnswers(true);
    app.signIn(m_shop.getString("unique_code"), m_owner.getString("email"), kSeedPassword);
    QTRY_VERIFY(app.auth->isLoading());
    // Keyboard shortcuts work only in the active window, so it is made active before Escape is
    // sent.
    QApplication::setActiveWindow(app.window.get());
    QTest::keyClick(app.find<QLineEdit>("passwordInput"), Qt::Key_Escape);
    // Checked without waiting: leaving must take effect at once and may not depend on an answer
    // that is still held back.
    QCOMPARE(app.screen()->objectName(), QStringLiteral("welcomeScreen"));
    QVERIFY(!app.auth->isLoading());

    proxy.setHoldingAnswers(false);
    // Once the password request has been seen, the half second below leaves time for its answer to
    // arrive and be dropped. Checking earlier would pass without proving anything.
    QTRY_VERIFY(proxy.requests().contains("POST /api/collections/user/auth-with-password"));
    QTest::qWait(500);
    QCOMPARE(app.screen()->objectName(), QStringLiteral("welcomeScreen"));
    QCOMPARE(app.navigator()->depth(), 1);
    QVERIFY(!app.auth->businessId());
    QVERIFY(!app.service().isLoggedIn());
    // Nothing about the session may have been written to the store. The check at the end, after a
    // completed sign-in, shows that this box is indeed where it would be.
    QVERIFY(app.box("auth")->isEmpty());
    // The sign-in's own check of the code reads the business once; its details are never loaded.
    QVERIFY(proxy.requests().count("GET /api/collections/businesses/records/" + m_shop.id()) <= 1);

    // The screen opened again signs in as usual.
    app.signIn(m_shop.getString("unique_code"), m_owner.getString("email"), kSeedPassword);
    QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("homeScreen"));
    QCOMPARE(*app.auth->businessId(), m_shop.id());
    QVERIFY(!app.box("auth")->isEmpty());
}

// The admin role is covered by the sign-in test above. "Admin" with a capital is treated as
// unknown, which shows that roles are compared exactly, and an unknown role leaves the window
// title without a suffix.
void LoginHomeTest::homeFollowsTheRole_data() {
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("title");
    QTest::newRow("staff") << "staff"
                           << "staffHome"
                           << "ZANO POS - Staff";
    QTest::newRow("empty role") << ""
                                << "unknownRoleScreen"
                                << "ZANO POS";
    QTest::newRow("unexpected role") << "Admin"
                                     << "unknownRoleScreen"
                                     << "ZANO POS";
}

void LoginHomeTest::homeFollowsTheRole() {
    QFETCH(QString, role);
    QFETCH(QString, body);
    QFETCH(QString, title);
    // Each row gets a user of its own in the shared shop, since the role belongs to the user
    // record.
    const BackendRecord user = seedUser(*m_admin, m_shop.id(), {{"role", role}});
    AppUnderTest app(m_server);
    app.signIn(m_shop.getString("unique_code"), user.getString("email"), kSeedPassword);
    QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("homeScreen"));
    auto* home = qobject_cast<HomeScreen*>(app.screen());
    QCOMPARE(home->body()->objectName(), body);
    QCOMPARE(app.window->windowTitle(), title);
    QCOMPARE(app.navigator()->depth(), 1);
    // The home screen is the only one on the stack, so the back button is expected to exist but
    // stay hidden.
    QVERIFY(!app.window->findChild<QWidget*>("appBarBack")->isVisible());
    QCOMPARE(app.window->findChild<QLabel*>("appBarTitle")->text(), title);
    if (body == "unknownRoleScreen") {
        QCOMPARE(qobject_cast<QLabel*>(home->body())->text(), QStringLiteral("Unknown role"));
        // No way out: nothing to click, Back does nothing.
        QVERIFY(home->findChildren<QAbstractButton*>().isEmpty());
        app.navigator()->backAction()->trigger();
        // Compares the object and not its name, so replacing the screen with another of the same
        // kind would fail too.
        QCOMPARE(app.screen(), home);
        app.screenshot("home_unknown_role");
    } else {
        app.screenshot("home_staff");
    }
}

// The lower-case spelling is a case of its own: the tile depends on the exact text "Kenya".
void LoginHomeTest::kraTileOnlyForKenyaExactly_data() {
    QTest::addColumn<QString>("country");
    QTest::addColumn<bool>("kraTile");
    QTest::newRow("Kenya") << "Kenya" << true;
    QTest::newRow("kenya") << "kenya" << false;
    QTest::newRow("Uganda") << "Uganda" << false;
}

void LoginHomeTest::kraTileOnlyForKenyaExactly() {
    QFETCH(QString, country);
    QFETCH(bool, kraTile);
    // The country belongs to the business, so each row needs a new shop with an admin of its own.
    const BackendRecord shop = seedShop(*m_admin, country);
    const BackendRecord owner = seedUser(*m_admin, shop.id(), {{"role", "admin"}});
    AppUnderTest app(m_server);
    app.signIn(shop.getString("unique_code"), owner.getString("email"), kSeedPassword);
    QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("homeScreen"));
    auto* tab = app.find<AdminManagementTab>("adminManagementTab");
    // The order counts as well as the labels. There are ten tiles for every shop, so the
    // additional one for Kenya is number 11, and navTile_11 must not exist elsewhere.
    QStringList expected{"Branches",        "Business Profile", "Audit Logs",
                         "Manage Items",    "Stock Ledger",     "Stock Periods",
                         "Purchase Orders", "Stock Transfers",  "Transactions (Expenses & Misc)",
                         "Profit Margins"};
    if (kraTile) expected << "KRA Sync (eTIMS)";
    QCOMPARE(tab->tileLabels(), expected);
    QCOMPARE(app.find<QWidget>("navTile_11") != nullptr, kraTile);
    // On a 1024×600 screen every tile shows without scrolling.
    app.window->resize(1024, 600);
    // Brings the tab to the front whatever it is nested in. Going up from the tab, "shown" is the
    // direct child of "parent" at each step, which is the page a stacked widget has to switch to.
    QWidget* shown = tab;
    for (QWidget* parent = tab->parentWidget(); parent; shown = parent, parent = parent->parentWidget())
        if (auto* pages = qobject_cast<QStackedWidget*>(parent)) pages->setCurrentWidget(shown);
    auto* scroll = app.find<QScrollArea>("managementScroll");
    // A scroll bar that has not been laid out may also report a maximum of 0, so the area must be
    // visible and have a height before that value means anything.
    QTRY_VERIFY(scroll->isVisible() && scroll->viewport()->height() > 0);
    // A maximum of 0 means that the whole content fits the viewport.
    QTRY_COMPARE(scroll->verticalScrollBar()->maximum(), 0);
    if (kraTile) {
        app.click("navTile_11");
        QCOMPARE(app.screen()->windowTitle(), QStringLiteral("KRA Sync (eTIMS)"));
    }
}

// Goes through the dialog three ways in one session: cancelled, sent with a blank address and sent
// with a real one.
void LoginHomeTest::passwordResetDialog() {
    AppUnderTest app(m_server);
    app.navigator()->pushNamed("/login");
    auto* login = app.screen();

    // Cancel closes without sending.
    app.click("forgotPasswordButton");
    QTRY_VERIFY(login->findChild<QDialog*>("passwordResetDialog"));
    auto* dialog = login->findChild<QDialog*>("passwordResetDialog");
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Reset Password"));
    QTest::mouseClick(dialog->findChild<QPushButton*>("resetCancelButton"), Qt::LeftButton);
    // Waits until the dialog object is gone and not just hidden, so that the next lookup cannot
    // find the old one.
    QTRY_VERIFY(!login->findChild<QDialog*>("passwordResetDialog"));
    QCOMPARE(app.snack(), QString());

    // A blank address leaves the dialog open; a real one reports and closes.
    app.click("forgotPasswordButton");
    QTRY_VERIFY(login->findChild<QDialog*>("passwordResetDialog"));
    // Looked up again because the first dialog was destroyed, which leaves the old pointer
    // dangling.
    dialog = login->findChild<QDialog*>("passwordResetDialog");
    auto* email = dialog->findChild<QLineEdit*>("resetEmailInput");
    QTest::keyClicks(email, "   ");
    QTest::keyClick(email, Qt::Key_Return);
    // Leaves time for a request or for closing before it is checked that neither a message nor a
    // close has happened.
    QTest::qWait(200);
    QVERIFY(dialog->isVisible());
    QCOMPARE(app.snack(), QString());
    app.screenshot("password_reset_dialog", dialog);
    // Typed after the three blanks already in the field, so the address is sent with blanks on
    // both sides and must still be accepted.
    QTest::keyClicks(email, m_owner.getString("email") + " ");
    QTest::mouseClick(dialog->findChild<QPushButton*>("resetSendButton"), Qt::LeftButton);
    // The message is conditional and so does not tell whether the address belongs to an account.
    QTRY_COMPARE(app.snack(), QStringLiteral("If that email exists, a reset link has been sent."));
    QTRY_VERIFY(!login->findChild<QDialog*>("passwordResetDialog"));
}

void LoginHomeTest::passwordResetFailureIsShown() {
    // This application is pointed at an address where nothing answers, so the shared server plays
    // no part in this test.
    AppUnderTest app("POCKETBASE_URL=" + ZanoServerProcess::unreachableUrl() + "\n");
    app.navigator()->pushNamed("/login");
    auto* login = app.screen();
    app.click("forgotPasswordButton");
    QTRY_VERIFY(login->findChild<QDialog*>("passwordResetDialog"));
    auto* dialog = login->findChild<QDialog*>("passwordResetDialog");
    QTest::keyClicks(dialog->findChild<QLineEdit*>("resetEmailInput"), "someone@zano.test");
    QTest::mouseClick(dialog->findChild<QPushButton*>("resetSendButton"), Qt::LeftButton);
    // Only the beginning is compared because the port follows it. If the check fails, the text
    // actually shown is printed.
    QTRY_VERIFY2(app.snack().startsWith("Error: Cannot reach the server at 127.0.0.1:"),
                 qPrintable(app.snack()));
    // The dialog closes after a failure as it does after a success; the snack bar carries the
    // reason.
    QTRY_VERIFY(!login->findChild<QDialog*>("passwordResetDialog"));
}

// Provides the QApplication and runs the private slots in the order of their declaration, starting
// with initTestCase(). The moc output is included because the test class is defined here and not
// in a header.
QTEST_MAIN(LoginHomeTest)
#include "login_home_test.moc"
