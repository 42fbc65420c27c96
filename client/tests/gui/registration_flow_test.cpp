/*
 * Walks a new business through registration in the real window, from the welcome screen to the
 * signed-in home screen, against a live backend server. The tests that open a window build their
 * own AppUnderTest, use openForm to reach the form and fillForm to fill it, and submit it
 * themselves. One server process and one administrator client serve the whole run, so records of
 * earlier tests stay in the database and unique tags keep the names apart. What the window shows
 * is checked first, then the administrator client reads the server to see what was really stored,
 * or that nothing was.
 */
#include "app_under_test.h"
#include "fake_platform.h"
#include "fault_proxy.h"
#include "features/auth/category_tile.h"
#include "features/auth/country_selection_screen.h"
#include "features/home/admin_management_tab.h"
#include "modal_helpers.h"
#include "ui/busy_button.h"
#include "ui/remote_image.h"
#include "ui/searchable_drop_down.h"

#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

// Registration as the user goes through it: category, country, the form, the credentials and
// the automatic sign-in.
class RegistrationFlowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void categoryAndCountryLeadToTheForm();
    void countryGivesItsCurrency_data();
    void countryGivesItsCurrency();
    void formRefusesBeforeAnythingIsCreated_data();
    void formRefusesBeforeAnythingIsCreated();
    void registrationShowsCredentialsAndSignsIn();
    void takenEmailGetsAStandInAddressAndTheNote();
    void backIsDisabledUntilTheCodeWasShown();
    void backendDownShowsRegistrationFailed();
    void missingCountryIsRefused();

private:
    // From the welcome screen to the registration form for `category` in `country`.
    void openForm(AppUnderTest& app, const QString& category, const QString& country);
    // Fills the fields but neither picks a logo nor submits, so a test can still change something
    // or choose how to send the form.
    void fillForm(AppUnderTest& app, const QString& name, const QString& email, const QString& password,
                  const QString& confirmation);
    // Counts the businesses stored under exactly this name. The answer comes from the server and
    // not from the window, so it also shows that a refused form left nothing behind.
    int businessesNamed(const QString& name);

    // Declared before m_admin because members are destroyed in reverse order: the client goes
    // first, while the server it talks to still exists.
    ZanoServerProcess m_server;
    // Empty until initTestCase has started the server and signed the administrator in.
    std::unique_ptr<BackendClient> m_admin;
};

// A failure here makes Qt Test skip the test functions, so they can rely on a running server and a
// signed-in m_admin.
void RegistrationFlowTest::initTestCase() {
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_admin = signedInAdmin(m_server);
}

// Must start on the welcome screen. A check that fails in this helper by default returns from the
// helper only and the calling test runs on, so the first failure reported is the one to read.
void RegistrationFlowTest::openForm(AppUnderTest& app, const QString& category, const QString& country) {
    // The offscreen platform does not hand activation back after a pop-up closed.
    QApplication::setActiveWindow(app.window.get());
    // The button has to hold the focus without being clicked, since the whole way to the form is
    // walked with the keyboard.
    QTRY_VERIFY(app.find<QPushButton>("getStartedButton")->hasFocus());
    QTest::keyClick(app.find<QPushButton>("getStartedButton"), Qt::Key_Return);
    QCOMPARE(app.screen()->objectName(), QStringLiteral("categorySelectionScreen"));
    auto* tile = app.find<QWidget>("categoryTile_" + category);
    tile->setFocus();
    QTest::keyClick(tile, Qt::Key_Return);
    QCOMPARE(app.screen()->objectName(), QStringLiteral("countrySelectionScreen"));
    auto* countries = app.find<SearchableDropDown>("countryDropDown");
    auto* next = app.find<QPushButton>("continueButton");
    // Checked before and after the choice: Continue may only open up once a country is chosen.
    QVERIFY(!next->isEnabled());
    countries->showPopup();
    // Typing narrows the list and Return takes the match. The country must be spelled as the list
    // shows it, because the same string is compared with the current text afterwards.
    QTest::keyClicks(countries->searchBox(), country);
    QTest::keyClick(countries->searchBox(), Qt::Key_Return);
    QTRY_COMPARE(countries->currentText(), country);
    QVERIFY(next->isEnabled());
    // Choosing a country moves the focus on to Continue, so a second Return is enough to go on.
    QVERIFY(next->hasFocus());
    QTest::keyClick(next, Qt::Key_Return);
    QCOMPARE(app.screen()->objectName(), QStringLiteral("businessRegistrationScreen"));
}

void RegistrationFlowTest::fillForm(AppUnderTest& app, const QString& name, const QString& email,
                                    const QString& password, const QString& confirmation) {
    app.type("businessNameInput", name);
    app.type("adminEmailInput", email);
    app.type("adminPasswordInput", password);
    app.type("confirmPasswordInput", confirmation);
    // Phone and address are the same in all tests; only the four values above decide whether a
    // form is accepted.
    app.type("phoneInput", "+254 700 000 000");
    app.type("addressInput", "Moi Avenue, Nairobi");
}

int RegistrationFlowTest::businessesNamed(const QString& name) {
    // The name is set between double quotes in the filter, so it must not contain one itself.
    return int(mustRun(m_admin->getFullList("businesses", "business_name = \"" + name + "\"")).size());
}

void RegistrationFlowTest::categoryAndCountryLeadToTheForm() {
    AppUnderTest app(m_server);
    app.click("getStartedButton");
    // At 1024x700 all ten categories show at once, each label readable on its tile (WCAG AA).
    auto* scroll = app.find<QScrollArea>("categoryScroll");
    // A scroll bar whose maximum is 0 has nothing to scroll. The check waits because the layout
    // may settle only after the screen has opened.
    QTRY_COMPARE(scroll->verticalScrollBar()->maximum(), 0);
    const QList<CategoryTile*> tiles = app.screen()->findChildren<CategoryTile*>();
    QCOMPARE(tiles.size(), 10);
    for (CategoryTile* tile : tiles) {
        // The tile's rectangle is moved into viewport coordinates, and contains() holds only if
        // all of it is inside. In a viewport 600 high, a tile 120 high placed at y 500 would end
        // at 619, beyond the last row 599, and fail.
        const QRect shown(tile->mapTo(scroll->viewport(), QPoint(0, 0)), tile->size());
        QVERIFY2(scroll->viewport()->rect().contains(shown), qPrintable(tile->objectName()));
        const QColor colour(tile->category().color);
        // 4.5 to 1 is the least contrast WCAG AA accepts for text of normal size. Ink and
        // background are both derived from the category's colour, so a new category is covered
        // without touching this test.
        QVERIFY2(
            Theme::contrastRatio(CategoryTile::inkFor(colour), CategoryTile::tileBackground(colour)) >= 4.5,
            qPrintable(tile->objectName()));
    }
    app.screenshot("category_selection_screen");
    app.click("categoryTile_general");
    app.screenshot("country_selection_screen");
    auto* countries = app.find<SearchableDropDown>("countryDropDown");
    countries->showPopup();
    // The search matches anywhere in the name and ignores case: "zam" is in the middle of
    // Mozambique and at the start of Zambia.
    QTest::keyClicks(countries->searchBox(), "zam");
    QStringList shown;
    // Reads the rows of the model behind the list view, which by now holds the matches only.
    for (int row = 0; row < countries->listView()->model()->rowCount(); ++row)
        shown << countries->listView()->model()->index(row, 0).data().toString();
    QCOMPARE(shown, QStringList({"Mozambique", "Zambia"}));
    app.screenshot("country_selection_search", countries->popup());
    // Escape closes the list without choosing, so Continue has to stay disabled even though a
    // search was typed.
    QTest::keyClick(countries->searchBox(), Qt::Key_Escape);
    QVERIFY(!app.find<QPushButton>("continueButton")->isEnabled());

    // Going back returns to the grid with nothing chosen; Ecuador passes its currency on.
    app.navigator()->backAction()->trigger();
    QCOMPARE(app.screen()->objectName(), QStringLiteral("categorySelectionScreen"));
    // openForm begins at the welcome screen, so the category screen has to go as well.
    app.navigator()->popToRoot();
    openForm(app, "general", "Ecuador");
    QCOMPARE(app.find<QLabel>("registrationCategory")->text(),
             QStringLiteral("Category: General Store (Mini-Mart)"));
    app.screenshot("business_registration_screen");
    // A small window scrolls the form instead of squeezing it.
    app.window->resize(520, 440);
    app.screenshot("business_registration_small");
    QTRY_VERIFY(app.find<QScrollArea>("registrationScroll")->verticalScrollBar()->isVisible());
}

void RegistrationFlowTest::countryGivesItsCurrency_data() {
    QTest::addColumn<QString>("country");
    QTest::addColumn<QString>("currency");
    // Two countries that share the US dollar and one with a currency of its own.
    QTest::newRow("Ecuador") << "Ecuador"
                             << "USD";
    QTest::newRow("Zimbabwe") << "Zimbabwe"
                              << "USD";
    QTest::newRow("Kenya") << "Kenya"
                           << "KES";
}

void RegistrationFlowTest::countryGivesItsCurrency() {
    QFETCH(QString, country);
    QFETCH(QString, currency);
    // Calls the function directly, without a window. Comparing the whole map also catches an
    // argument that was added or lost, not just a wrong currency.
    const QVariantMap arguments = CountrySelectionScreen::registrationArguments("timber", country);
    QCOMPARE(arguments,
             QVariantMap({{"category", "timber"}, {"country", country}, {"currencyCode", currency}}));
}

void RegistrationFlowTest::formRefusesBeforeAnythingIsCreated_data() {
    // fieldError is the text under the password field and shown the text of the snack bar. An
    // empty string means that this message must not appear, and each row expects exactly one of
    // the two.
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("fieldError");
    QTest::addColumn<QString>("shown");
    QTest::newRow("too short for the field") << "short"
                                             << "short"
                                             << "Password must be at least 8 characters"
                                             << "";
    QTest::newRow("passwords differ") << "password-one"
                                      << "password-two"
                                      << ""
                                      << "Passwords do not match";
    // With its blank, "seven77 " has eight characters and passes the field's own check. Without it
    // seven are left, so the refusal comes later and in the snack bar, with the same words.
    QTest::newRow("seven characters and a blank") << "seven77 "
                                                  << "seven77 "
                                                  << ""
                                                  << "Password must be at least 8 characters";
}

void RegistrationFlowTest::formRefusesBeforeAnythingIsCreated() {
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, fieldError);
    QFETCH(QString, shown);
    AppUnderTest app(m_server);
    openForm(app, "boutique", "Kenya");
    const QString name = "Refused " + uniqueTag();
    fillForm(app, name, uniqueTag() + "@zano.test", password, confirmation);
    app.click("createBusinessButton");
    QCOMPARE(app.find<QLabel>("adminPasswordInputError")->isVisible(), !fieldError.isEmpty());
    if (!fieldError.isEmpty()) QCOMPARE(app.find<QLabel>("adminPasswordInputError")->text(), fieldError);
    QCOMPARE(app.snack(), shown);
    QVERIFY(!app.find<BusyButton>("createBusinessButton")->isBusy());
    // That nothing happens cannot be waited for. The pause gives a request sent by mistake time to
    // reach the server before the businesses are counted.
    QTest::qWait(100);
    QCOMPARE(businessesNamed(name), 0);
}

void RegistrationFlowTest::registrationShowsCredentialsAndSignsIn() {
    FakePlatform platform;
    // The fake picker is prepared before the app exists, and as platform is declared first it also
    // outlives the app.
    platform.imagePicker.setNextPick(QFINDTESTDATA("../../resources/ZANOPOSLOGO.png"));
    AppUnderTest app(m_server);
    openForm(app, "nursery", "Kenya");
    const QString name = "Green Roots " + uniqueTag();
    const QString email = uniqueTag() + "@zano.test";
    // Blanks before the email and after the password, but none in the confirmation: the form
    // passes only if they are trimmed before the two passwords are compared.
    fillForm(app, name, "  " + email, "grow-trees-1 ", "grow-trees-1");
    app.click("pickLogoButton");
    QTRY_COMPARE(app.find<QPushButton>("pickLogoButton")->text(), QStringLiteral("Change Logo"));
    // Exactly one request to the picker, at quality 80.
    QCOMPARE(platform.imagePicker.requestedQualities(), QList<int>({80}));
    QTRY_VERIFY(app.find<RemoteImage>("logoPreview")->hasImage());
    app.screenshot("business_registration_with_logo");

    QStringList dialogLines;
    // Starts as true so that the check at the end fails if the dialog handler never ran.
    bool noteShown = true;
    // Set up before submitting, because the dialog is modal and has to be answered while it is
    // open. The handler fills the local variables by reference.
    whenModalShows<QDialog>([&](QDialog* dialog) {
        for (const char* line :
             {"credentialsBusinessCode", "credentialsAdminEmail", "credentialsAdminPassword"})
            dialogLines << dialog->findChild<QLabel*>(line)->text();
        noteShown = dialog->findChild<QLabel*>("credentialsEmailNote") != nullptr;
        // Escape does not dismiss the credentials.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(dialog->isVisible());
        app.screenshot("credentials_dialog", dialog);
        QTest::mouseClick(dialog->findChild<QPushButton*>("credentialsLoginButton"), Qt::LeftButton);
    });
    // Return in a field submits the form too, so this test goes without the create button.
    app.find<QLineEdit>("addressInput")->setFocus();
    QTest::keyClick(app.find<QLineEdit>("addressInput"), Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(app.screen()->objectName(), QStringLiteral("homeScreen"), 20000);
    // The home screen is alone on the stack, so Back cannot lead to the finished form.
    QCOMPARE(app.navigator()->depth(), 1);

    const QList<BackendRecord> created =
        mustRun(m_admin->getFullList("businesses", "business_name = \"" + name + "\""));
    QCOMPARE(created.size(), 1);
    const QString code = created.first().getString("unique_code");
    QVERIFY(code.startsWith("NUR-"));
    QVERIFY(!created.first().getString("logo").isEmpty());
    QCOMPARE(created.first().getString("country"), QStringLiteral("Kenya"));
    QCOMPARE(created.first().getString("currency_code"), QStringLiteral("KES"));
    QCOMPARE(dialogLines.size(), 3);
    QVERIFY(dialogLines[0].contains("Business Code: ") && dialogLines[0].contains(code));
    QCOMPARE(dialogLines[1], "Admin Email: " + email);
    // The label holds markup, and the "<" of the tag after the password proves that the trailing
    // blank is gone: "grow-trees-1 <" would not match.
    QVERIFY(dialogLines[2].contains("grow-trees-1<"));
    QVERIFY(!noteShown);

    QCOMPARE(*app.auth->businessCode(), code);
    QCOMPARE(*app.auth->role(), QStringLiteral("admin"));
    // Kenya has 11 tiles, one more than the 10 expected for Uganda in the next test.
    QCOMPARE(app.find<AdminManagementTab>("adminManagementTab")->tileLabels().size(), 11);
    // The uploaded logo heads the title bar, 40 high.
    QTRY_VERIFY(app.find<RemoteImage>("homeLogo")->hasImage());
    // Measured in device-independent pixels, so it holds on any display: at a scale of 2 the
    // pixmap is 80 pixels high and still counts as 40.
    QCOMPARE(app.find<RemoteImage>("homeLogo")->pixmap().deviceIndependentSize().height(), 40.0);
    // The code staff sign in with stays at hand on the home screen.
    QCOMPARE(app.find<QLabel>("homeBusinessCode")->text(), code);
    // Emptied first, so that a code left over from before cannot pass for a successful copy.
    QGuiApplication::clipboard()->clear();
    app.click("homeBusinessCodeCopyButton");
    QCOMPARE(QGuiApplication::clipboard()->text(), code);
    QCOMPARE(app.snack(), QStringLiteral("Business code copied"));
    app.screenshot("home_admin_with_logo");
}

void RegistrationFlowTest::takenEmailGetsAStandInAddressAndTheNote() {
    const QString email = uniqueTag() + "@zano.test";
    // The address belongs to a user of another business before the form is sent.
    seedUser(*m_admin, seedBusiness(*m_admin).id(), {{"email", email}});
    AppUnderTest app(m_server);
    openForm(app, "pharmacy", "Uganda");
    fillForm(app, "Second " + uniqueTag(), email, "pharma-pass", "pharma-pass");

    QString shownEmail;
    QString note;
    whenModalShows<QDialog>([&](QDialog* dialog) {
        shownEmail = dialog->findChild<QLabel*>("credentialsAdminEmail")->text();
        // The note exists only if the address was taken. If it is absent the string stays empty,
        // and the check further down fails instead of a null pointer being read.
        if (auto* label = dialog->findChild<QLabel*>("credentialsEmailNote")) note = label->text();
        app.screenshot("credentials_dialog_taken_email", dialog);
        QTest::mouseClick(dialog->findChild<QPushButton*>("credentialsLoginButton"), Qt::LeftButton);
    });
    app.click("createBusinessButton");
    QTRY_COMPARE_WITH_TIMEOUT(app.screen()->objectName(), QStringLiteral("homeScreen"), 20000);
    const QString local = email.section('@', 0, 0);
    QVERIFY2(shownEmail.startsWith("Admin Email: " + local + "+") && shownEmail.endsWith("@zano.test"),
             qPrintable(shownEmail));
    QVERIFY(note.contains("Your email was already registered. We created a unique email for you."));
    // Uganda is no Kenya: no tax-authority tile.
    QCOMPARE(app.find<AdminManagementTab>("adminManagementTab")->tileLabels().size(), 10);
}

// Leaving the form while the business is being created would lose its code for good: Back stays
// disabled until the credentials were shown and the sign-in that follows is done.
void RegistrationFlowTest::backIsDisabledUntilTheCodeWasShown() {
    // The app reaches the server through this proxy, which can hold back answers, while m_admin
    // goes to the server directly and is not affected.
    FaultProxy proxy(m_server.port());
    AppUnderTest app(QStringLiteral("POCKETBASE_URL=%1\n").arg(proxy.baseUrl()));
    openForm(app, "hardware", "Kenya");
    const QString name = "Bolt " + uniqueTag();
    fillForm(app, name, uniqueTag() + "@zano.test", "bolts-and-nuts", "bolts-and-nuts");
    // Switched on only now, so that the creation is certain to be under way, and stays so, while
    // the ways out of the form are tried.
    proxy.setHoldingAnswers(true);
    app.click("createBusinessButton");
    QTRY_VERIFY(app.find<BusyButton>("createBusinessButton")->isBusy());
    QVERIFY(!app.navigator()->backAction()->isEnabled());
    QTest::keyClick(app.find<QLineEdit>("addressInput"), Qt::Key_Escape);
    app.navigator()->backAction()->trigger();
    QCOMPARE(app.screen()->objectName(), QStringLiteral("businessRegistrationScreen"));

    QString shownCode;
    // Has to be in place before the answers are let through, because the dialog follows from them.
    whenModalShows<QDialog>([&](QDialog* dialog) {
        shownCode = dialog->findChild<QLabel*>("credentialsBusinessCode")->text();
        QTest::mouseClick(dialog->findChild<QPushButton*>("credentialsLoginButton"), Qt::LeftButton);
    });
    proxy.setHoldingAnswers(false);
    QTRY_COMPARE_WITH_TIMEOUT(app.screen()->objectName(), QStringLiteral("homeScreen"), 20000);
    const QList<BackendRecord> created =
        mustRun(m_admin->getFullList("businesses", "business_name = \"" + name + "\""));
    // One business and no second one from the attempts to leave, and the code shown is the one
    // stored.
    QCOMPARE(created.size(), 1);
    QVERIFY2(shownCode.contains(created.first().getString("unique_code")), qPrintable(shownCode));
}

void RegistrationFlowTest::backendDownShowsRegistrationFailed() {
    // Opening and filling the form work without a server; only submitting needs one.
    AppUnderTest app("POCKETBASE_URL=" + ZanoServerProcess::unreachableUrl() + "\n");
    openForm(app, "general", "Kenya");
    fillForm(app, "Offline shop", "offline@zano.test", "offline-pass", "offline-pass");
    app.click("createBusinessButton");
    // Compared up to the colon only, as the port after it is not fixed.
    QTRY_VERIFY2(app.snack().startsWith("Registration failed: Cannot reach the server at 127.0.0.1:"),
                 qPrintable(app.snack()));
    // The button can be pressed again and the entries are kept, so the user can retry without
    // typing anything twice.
    QVERIFY(!app.find<BusyButton>("createBusinessButton")->isBusy());
    QCOMPARE(app.find<QLineEdit>("businessNameInput")->text(), QStringLiteral("Offline shop"));
}

void RegistrationFlowTest::missingCountryIsRefused() {
    AppUnderTest app(m_server);
    // Opens the form by its route with a category only, because the country screen does not let
    // anyone continue without a country.
    app.navigator()->pushNamed("/register", QVariantMap{{"category", "liquor"}});
    const QString name = "No country " + uniqueTag();
    fillForm(app, name, uniqueTag() + "@zano.test", "spirits-pass", "spirits-pass");
    app.click("createBusinessButton");
    // Read without waiting: the refusal comes at once, before any request is made.
    QCOMPARE(app.snack(), QStringLiteral("Country and currency selection required."));
    QVERIFY(!app.find<BusyButton>("createBusinessButton")->isBusy());
    QTest::qWait(100);
    QCOMPARE(businessesNamed(name), 0);
}

QTEST_MAIN(RegistrationFlowTest)
#include "registration_flow_test.moc"
