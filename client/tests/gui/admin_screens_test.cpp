/*
 * Drives the staff, branch, item form and business profile screens by typing, clicking and
 * pressing keys, then checks both what the screen shows and what the server stored. Before each
 * test init seeds a business with its administrator, signs in and shows the window; the test adds
 * the records it needs, opens a screen, acts on it and reads the result back. Records a screen
 * should list are made before it is opened, and a handler for a modal dialog is registered before
 * the click or key that brings the dialog up. Failures come from stopping the server, or from
 * signing in again through a FaultProxy that loses answers.
 */
#include "account_test_support.h"
#include "admin_screen_harness.h"
#include "backend_seed.h"
#include "fake_connectivity.h"
#include "fake_platform.h"
#include "fault_proxy.h"
#include "features/admin/branch_active_switch.h"
#include "features/admin/branch_management_screen.h"
#include "features/admin/business_profile_screen.h"
#include "features/admin/delete_branch_dialog.h"
#include "features/items/item_form_screen.h"
#include "features/staff/set_staff_password_dialog.h"
#include "features/staff/staff_created_dialog.h"
#include "features/staff/staff_list_screen.h"
#include "modal_helpers.h"
#include "models/item_model.h"
#include "providers/auth_provider.h"
#include "task_runner.h"
#include "ui/confirm_dialog.h"
#include "ui/navigator.h"
#include "ui/remote_image.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"
#include "zano_server_process.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// The three administrator screens against a real server: each test gets a fresh business, signs
// in as its administrator and opens the screen on a navigator in a 1024×700 window.
class AdminScreensTest : public QObject, protected AdminScreenHarness {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    // Qt Test pairs a slot with the one of the same name ending in _data: the data slot runs
    // first, and the test then runs once per row, with init and cleanup around each row.
    void staffFormChecksStopBeforeTheServer_data();
    void staffFormChecksStopBeforeTheServer();
    void addedStaffShowsCredentialsOnceAndIsListed();
    void staffEmailAlreadyInTheBusinessIsRefused();
    void staffEmailOfAnotherBusinessShowsTheAddressToSignInWith();
    void staffPasswordDialogChecksAndKeepsBlanks();
    void staffDeleteAsksFirst();
    void staffListFailureReplacesTheBody();
    void staffAddedAgainAfterLostAnswerIsMadeOnce();

    void branchAddNeedsANameAndShowsOnlyWhatIsGiven();
    void branchSwitchTogglesActiveAndKeepsIt();
    void branchSwitchFailureShowsTheStoredState();
    void branchDeleteRemovesItsStockAndFreesItsItems();
    void branchAddedAgainAfterLostAnswerIsMadeOnce();
    void itemFormSaysWhenBranchesCannotBeRead();
    void itemFormShowsTheChosenBranchsOwnStock();

    void profileSaveWritesTrimmedTextsAndCloses();
    void profileSaveUploadsPickedLogo();
    void profileNameIsRequired();
    void profileSaveFailureKeepsTheSession();

private:
    // Makes an active branch directly on the server, without going through the screen. Called
    // before the screen is opened, so that the screen's first load already finds it.
    BackendRecord branch(const QString& name) {
        return mustRun(m_admin->create(
            "branches",
            QJsonObject{{"business_id", m_business.id()}, {"branch_name", name}, {"is_active", true}}));
    }
    QString code() const { return m_business.getString("unique_code"); }
    // Tries the sign-in with a service object of its own, so m_service keeps the session the open
    // screen works with. It uses this business's code and the server's own address, so a success
    // proves that the account belongs to this business, even in a test whose screen talks through
    // a proxy.
    bool canLogIn(const QString& email, const QString& password) {
        PocketBaseService other(serviceConfigFor(m_server.baseUrl()), m_connectivity, nullptr);
        return runTask(other.login(m_business.getString("unique_code"), email, password)).ok();
    }

    // Replaced by init for each test. It holds the record as it was seeded and does not follow
    // later changes, so tests that change the business read it from the server again.
    BackendRecord m_business;
    // Kept so that a test can sign the same administrator in a second time through a proxy.
    QString m_ownerEmail;
};

void AdminScreensTest::initTestCase() {
    // The server is started once for the whole run, not per test. Tests stay apart because init
    // gives each one a business of its own, and addresses that must be new are built with
    // uniqueTag.
    startServer();
}

void AdminScreensTest::init() {
    // Some tests stop the server and start it again at their end. A failed check returns from the
    // test at once and skips that restart, so it is made up for here; otherwise one failure would
    // bring down the tests after it.
    if (!m_server.isRunning()) QVERIFY(m_server.start());
    // The profile tests compare the form with these texts literally, so a change here has to be
    // made there too.
    m_business = seedBusiness(*m_admin, {{"business_name", "Duka la Mama"},
                                         {"phone", "+254 700 111222"},
                                         {"address", "Moi Avenue 12, Nairobi"},
                                         {"email", "hello@duka.test"}});
    // The administrator does not count as staff: tests expect an empty staff list straight after
    // this seeding, and a list of one after adding one person.
    const BackendRecord owner = seedUser(*m_admin, m_business.id(), {{"role", "admin"}, {"name", "Amina"}});
    m_ownerEmail = owner.getString("email");
    // Connects straight to the server. Tests that need lost answers call signIn again with the
    // proxy's address before they open their screen.
    signIn(m_business, m_ownerEmail);
    showWindow();
}

void AdminScreensTest::cleanup() {
    // Qt Test calls this after a failed test as well, so a window left open by an early return
    // does not reach the next test.
    closeWindow();
}

// --- Staff -------------------------------------------------------------------------------------

void AdminScreensTest::staffFormChecksStopBeforeTheServer_data() {
    // The values streamed into each row below must follow the order in which the columns are added
    // here; the test fetches them by name.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("message");
    // Each row breaks a single rule and keeps the other fields valid, so the message shows which
    // check refused the form.
    QTest::newRow("blank name") << "   "
                                << "a@b.test"
                                << "secret12"
                                << "secret12"
                                << "Staff name is required";
    QTest::newRow("blank email") << "Jo"
                                 << "   "
                                 << "secret12"
                                 << "secret12"
                                 << "Valid email required";
    // The address has a dot but no @, so a dot alone is not enough to pass.
    QTest::newRow("email without @") << "Jo"
                                     << "jo.b.test"
                                     << "secret12"
                                     << "secret12"
                                     << "Valid email required";
    // Both fields hold the same 7 characters, one short of the limit, so the mismatch check cannot
    // be what refuses them.
    QTest::newRow("7 characters") << "Jo"
                                  << "jo@b.test"
                                  << "secret1"
                                  << "secret1"
                                  << "Password must be at least 8 characters";
    // With its blanks the text is 9 characters long and would pass; trimmed it is 7. The row fails
    // if the length is counted before trimming.
    QTest::newRow("7 after trimming") << "Jo"
                                      << "jo@b.test"
                                      << " secret1 "
                                      << " secret1 "
                                      << "Password must be at least 8 characters";
    // Both texts have 8 characters and pass the length check, which leaves the difference in the
    // last one.
    QTest::newRow("mismatch") << "Jo"
                              << "jo@b.test"
                              << "secret12"
                              << "secret13"
                              << "Passwords do not match";
}

void AdminScreensTest::staffFormChecksStopBeforeTheServer() {
    QFETCH(QString, name);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, message);
    auto* screen = open<StaffListScreen>();
    // The screen loads its list when it opens; the form is filled in once that load is over, so a
    // late load cannot interfere with the typing.
    QTRY_VERIFY(!screen->isLoading());
    type("staffNameInput", name);
    type("staffEmailInput", email);
    type("staffPasswordInput", password);
    type("staffConfirmPasswordInput", confirmation);
    click("addStaffButton");
    // Compared at once instead of with QTRY_COMPARE: the refusal has to be there right after the
    // click, with no answer to wait for.
    QCOMPARE(snack(), message);
    // The text must stay exactly as typed, blanks included: in the blank name row the field still
    // holds three spaces.
    QCOMPARE(find<QLineEdit>("staffNameInput")->text(), name);
    // Asks the server itself, since an unchanged screen would not show that an account had been
    // made.
    QVERIFY(mustRun(m_service->getStaffList(m_business.id())).isEmpty());
}

void AdminScreensTest::addedStaffShowsCredentialsOnceAndIsListed() {
    auto* screen = open<StaffListScreen>();
    QTRY_VERIFY(!screen->isLoading());
    QVERIFY(find<QLabel>("noStaffText"));
    screenshot("staff_list_screen");
    const QString email = uniqueTag("kevin") + "@duka.test";
    // Name and address carry blanks at both ends, and the password has one at its end that the
    // confirmation lacks. The form must trim them before it compares and sends, or this entry
    // would be refused as a mismatch.
    type("staffNameInput", " Kevin Otieno ");
    type("staffEmailInput", "  " + email + " ");
    type("staffPasswordInput", "secret12 ");
    type("staffConfirmPasswordInput", "secret12");

    QString shown;
    // The handler copies the text while the dialog is open, because the dialog is gone by the time
    // the checks below run, and then closes it with OK.
    whenModalShows<StaffCreatedDialog>([&](StaffCreatedDialog* dialog) {
        shown = dialog->findChild<QLabel*>("staffCreatedText")->text();
        QTest::mouseClick(dialog->findChild<QPushButton*>("staffCreatedOkButton"), Qt::LeftButton);
    });
    // Return in the last field submits the form just as the Add button does.
    QTest::keyClick(find<QLineEdit>("staffConfirmPasswordInput"), Qt::Key_Return);
    // The two addresses are the typed one and the one the account really has. They are equal here
    // because no other business uses the address; the password shown is the trimmed one.
    QTRY_COMPARE(shown, StaffCreatedDialog::message("Kevin Otieno", code(), email, email, "secret12"));
    QVERIFY(
        shown.endsWith("\n\nPlease share this password with the staff member. It will not be shown again."));

    QTRY_COMPARE(rows("staffRow").size(), 1);
    QCOMPARE(find<QLabel>("staffRowName")->text(), "Kevin Otieno");
    QCOMPARE(find<QLabel>("staffRowEmail")->text(), "Email: " + email);
    // After a success the form is emptied, ready for the next person; after a refusal it keeps
    // what was typed.
    for (const char* input :
         {"staffNameInput", "staffEmailInput", "staffPasswordInput", "staffConfirmPasswordInput"})
        QVERIFY2(find<QLineEdit>(input)->text().isEmpty(), qPrintable(input));
    const QList<BackendRecord> staff = mustRun(m_service->getStaffList(m_business.id()));
    QCOMPARE(staff.size(), 1);
    QCOMPARE(staff.first().getString("email"), email);
    QCOMPARE(staff.first().getString("role"), "staff");
    // Proves that the password shown in the dialog is the one stored: a blank kept at the end
    // would make this sign-in fail.
    QVERIFY(canLogIn(email, "secret12"));
    screenshot("staff_list_screen_with_staff");
}

void AdminScreensTest::staffEmailAlreadyInTheBusinessIsRefused() {
    const BackendRecord existing = seedUser(*m_admin, m_business.id(), {{"name", "Wanjiru"}});
    auto* screen = open<StaffListScreen>();
    // Waits for the load and checks the seeded person in one step. The administrator made by init
    // is not in the list.
    QTRY_COMPARE(screen->staff().size(), 1);
    const QString email = existing.getString("email");
    type("staffNameInput", "Wanjiru Again");
    type("staffEmailInput", email);
    type("staffPasswordInput", "secret12");
    type("staffConfirmPasswordInput", "secret12");
    click("addStaffButton");
    // This refusal comes while the request is being handled, not from the form's own checks, so it
    // has to be waited for.
    QTRY_COMPARE(snack(), "Error: User with email " + email + " is already staff in this business");
    // The button works again and the fields keep their texts, so the address can be corrected
    // without typing the rest again.
    QVERIFY(find<QAbstractButton>("addStaffButton")->isEnabled());
    QCOMPARE(find<QLineEdit>("staffNameInput")->text(), "Wanjiru Again");
    QCOMPARE(mustRun(m_service->getStaffList(m_business.id())).size(), 1);
}

void AdminScreensTest::staffEmailOfAnotherBusinessShowsTheAddressToSignInWith() {
    const QString email = uniqueTag("shared") + "@duka.test";
    // The address is taken by a user of a second business, not of the one signed in to.
    seedUser(*m_admin, seedBusiness(*m_admin).id(), {{"email", email}});
    auto* screen = open<StaffListScreen>();
    QTRY_VERIFY(!screen->isLoading());
    type("staffNameInput", "Halima");
    type("staffEmailInput", email);
    type("staffPasswordInput", "secret12");
    type("staffConfirmPasswordInput", "secret12");
    QString shown;
    whenModalShows<StaffCreatedDialog>([&](StaffCreatedDialog* dialog) {
        shown = dialog->findChild<QLabel*>("staffCreatedText")->text();
        screenshot("staff_created_dialog", dialog);
        // Return closes the dialog here, where other tests click OK, so both ways are covered.
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    click("addStaffButton");
    // The typed address belongs to the other business and cannot sign in here: the dialog names
    // the one the account really has, with the business code.
    const QString derived = email.section('@', 0, 0) + "+" + m_business.id().left(6) + "@duka.test";
    QTRY_COMPARE(shown, StaffCreatedDialog::message("Halima", code(), email, derived, "secret12"));
    QVERIFY(shown.contains("Business Code: " + code() + "\nEmail: " + derived + "\n"));
    QVERIFY(shown.contains(email + " is already used by another business"));
    QTRY_COMPARE(rows("staffRow").size(), 1);
    QCOMPARE(find<QLabel>("staffRowEmail")->text(), "Email: " + derived);
    // The derived address has to work for signing in, not just be displayed.
    QVERIFY(canLogIn(derived, "secret12"));
}

void AdminScreensTest::staffPasswordDialogChecksAndKeepsBlanks() {
    const QString email = uniqueTag("noname") + "@duka.test";
    // No name is given for this user, which is what the label check further down relies on.
    seedUser(*m_admin, m_business.id(), {{"email", email}});
    auto* screen = open<StaffListScreen>();
    QTRY_COMPARE(screen->staff().size(), 1);

    // Cancel changes nothing.
    clickInNextModal("setPasswordCancelButton");
    click("setStaffPasswordButton");
    // The dialog must be closed before the stored password is tried and the dialog is opened a
    // second time.
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(canLogIn(email, kSeedPassword));

    // Seven characters and unequal texts keep the dialog open; a trailing blank is kept.
    QString staffLabel;
    // The texts are collected inside the handler and compared after it, once the whole exchange
    // with the dialog is over.
    QStringList refusals;
    // A single opening of the dialog goes through three attempts: two that must be refused and
    // leave it open, then one that is accepted and closes it.
    whenModalShows<SetStaffPasswordDialog>([&](SetStaffPasswordDialog* dialog) {
        staffLabel = dialog->findChild<QLabel*>("setPasswordStaffLabel")->text();
        auto* password = dialog->findChild<QLineEdit*>("newPasswordInput");
        auto* confirmation = dialog->findChild<QLineEdit*>("confirmNewPasswordInput");
        auto* confirm = dialog->findChild<QPushButton*>("setPasswordConfirmButton");
        // Each pair breaks one rule: short12 has 7 characters in both fields, while longer123 and
        // longer124 are long enough but differ.
        const QList<QPair<QString, QString>> refused{{"short12", "short12"}, {"longer123", "longer124"}};
        for (const auto& [first, second] : refused) {
            // keyClicks adds to the text already in a field, so both fields are emptied before
            // each attempt.
            password->clear();
            confirmation->clear();
            QTest::keyClicks(password, first);
            QTest::keyClicks(confirmation, second);
            QTest::mouseClick(confirm, Qt::LeftButton);
            auto* problem = dialog->findChild<QLabel*>("setPasswordError");
            // A refusal counts only while the dialog is still open and its message can be seen. If
            // a bad pair were accepted, the list would come out shorter than two and the
            // comparison below would fail.
            if (dialog->isVisible() && problem->isVisible()) refusals << problem->text();
        }
        screenshot("set_staff_password_dialog", dialog);
        password->clear();
        confirmation->clear();
        QTest::keyClicks(password, "newpass1 ");
        QTest::keyClicks(confirmation, "newpass1 ");
        QTest::mouseClick(confirm, Qt::LeftButton);
    });
    click("setStaffPasswordButton");
    QTRY_COMPARE(snack(), "Password updated successfully");
    // Without a name the label falls back to the part of the address before the @.
    QCOMPARE(staffLabel, "Staff: " + email.section('@', 0, 0));
    QCOMPARE(refusals, QStringList(2, "Passwords must match and be at least 8 characters"));
    QTRY_VERIFY(!screen->isLoading());
    // The two sign-ins belong together: the first shows that the password with its trailing blank
    // is stored, the second that the trimmed form is not accepted. The add form behaves
    // differently and trims its passwords.
    QVERIFY(canLogIn(email, "newpass1 "));
    QVERIFY(!canLogIn(email, "newpass1"));
}

void AdminScreensTest::staffDeleteAsksFirst() {
    const BackendRecord doomed = seedUser(*m_admin, m_business.id(), {{"name", "Baraka"}});
    // A second person is needed to show that the button deletes the one in its own row and leaves
    // the other alone.
    const BackendRecord kept = seedUser(*m_admin, m_business.id(), {{"name", "Neema"}});
    auto* screen = open<StaffListScreen>();
    QTRY_COMPARE(screen->staff().size(), 2);
    QWidget* row = rowWithId("staffRow", "staffId", doomed.id());
    QVERIFY(row);

    QString question;
    // The first round answers Cancel and the second confirms, so the same button is tested with
    // both outcomes.
    whenModalShows<ConfirmDialog>([&](ConfirmDialog* dialog) {
        question = dialog->findChild<QLabel*>("confirmMessage")->text();
        QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    });
    QTest::mouseClick(row->findChild<QPushButton*>("deleteStaffButton"), Qt::LeftButton);
    QTRY_COMPARE(question, "Are you sure you want to delete Baraka?\n\nThis action cannot be undone.");
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(mustRun(m_service->getStaffList(m_business.id())).size(), 2);

    clickInNextModal("confirmButton");
    // The row is looked up again by its id instead of using the earlier pointer, so the test does
    // not depend on the list having kept the same widgets since then.
    QTest::mouseClick(
        rowWithId("staffRow", "staffId", doomed.id())->findChild<QPushButton*>("deleteStaffButton"),
        Qt::LeftButton);
    QTRY_COMPARE(snack(), "Staff deleted successfully");
    // Not waited for: by the time the message appears, the screen's own list must already be
    // without the deleted person.
    QCOMPARE(screen->staff().size(), 1);
    QCOMPARE(screen->staff().first().id(), kept.id());
    QCOMPARE(rows("staffRow").size(), 1);
    QVERIFY(rowWithId("staffRow", "staffId", kept.id()));
}

void AdminScreensTest::staffListFailureReplacesTheBody() {
    // Stopped after init has signed in and before the screen opens, so it is the loading of the
    // list that fails.
    m_server.stop();
    auto* screen = open<StaffListScreen>();
    // Twenty seconds in place of the macro's usual five, because a failing connection may take
    // longer to be reported than an answer takes to arrive.
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 20000);
    auto* error = find<QLabel>("staffErrorText");
    QVERIFY(error->isVisible());
    // The prefix is 7 characters long, so a size above 7 means that a reason follows it.
    QVERIFY2(error->text().startsWith("Error: ") && error->text().size() > 7, qPrintable(error->text()));
    // The form is hidden along with the list, so nobody can be added from a screen that failed to
    // load.
    QVERIFY(!find<QLineEdit>("staffNameInput")->isVisible());
    QVERIFY(m_server.start());
}

// The server made the account but its answer was lost; pressing Add again must not make a second.
void AdminScreensTest::staffAddedAgainAfterLostAnswerIsMadeOnce() {
    FaultProxy proxy(m_server.port());
    // Signs in again with the proxy's address, so that the screen opened next sends its requests
    // through the proxy.
    signIn(m_business, m_ownerEmail, proxy.baseUrl());
    auto* screen = open<StaffListScreen>();
    QTRY_VERIFY(!screen->isLoading());
    const QString email = uniqueTag("lost") + "@duka.test";
    type("staffNameInput", "Kevin Otieno");
    type("staffEmailInput", email);
    type("staffPasswordInput", "secret12");
    type("staffConfirmPasswordInput", "secret12");
    // Two: the network layer sends a request once more by itself when its connection closes.
    proxy.loseNextAnswer("POST", "/api/collections/user/records", FaultProxy::Loss::CloseConnection, 2);
    click("addStaffButton");
    QTRY_VERIFY2(snack().startsWith("Error: Cannot reach the server at 127.0.0.1:"), qPrintable(snack()));
    QVERIFY(snack().endsWith(
        ": the connection was closed before an answer arrived. Check the connection and try again."));
    // The form must be usable again with its entries intact, because the second press sends the
    // same ones.
    QTRY_VERIFY(find<QAbstractButton>("addStaffButton")->isEnabled());
    QCOMPARE(find<QLineEdit>("staffEmailInput")->text(), email);

    QString shown;
    whenModalShows<StaffCreatedDialog>([&](StaffCreatedDialog* dialog) {
        shown = dialog->findChild<QLabel*>("staffCreatedText")->text();
        QTest::mouseClick(dialog->findChild<QPushButton*>("staffCreatedOkButton"), Qt::LeftButton);
    });
    // Nothing was edited since the first press. The account already exists by now, yet the answer
    // must be the normal success dialog, not the refusal for an address that is already staff.
    click("addStaffButton");
    QTRY_COMPARE(shown, StaffCreatedDialog::message("Kevin Otieno", code(), email, email, "secret12"));
    QTRY_COMPARE(rows("staffRow").size(), 1);
    // Counts the accounts on the server, since the screen's list alone might hide a duplicate.
    QCOMPARE(mustRun(m_admin->getFullList("user", "email = \"" + email + '"')).size(), 1);
    QVERIFY(canLogIn(email, "secret12"));

    // A new submission after success is a new account.
    type("staffNameInput", "Halima");
    type("staffEmailInput", uniqueTag("next") + "@duka.test");
    type("staffPasswordInput", "secret34");
    type("staffConfirmPasswordInput", "secret34");
    clickInNextModal("staffCreatedOkButton");
    click("addStaffButton");
    // Two rows show that the form let go of the finished submission: had it still been taken for a
    // repeat of the first, no second person would appear.
    QTRY_COMPARE(rows("staffRow").size(), 2);
}

// --- Branches ----------------------------------------------------------------------------------

void AdminScreensTest::branchAddNeedsANameAndShowsOnlyWhatIsGiven() {
    auto* screen = open<BranchManagementScreen>();
    QTRY_VERIFY(!screen->isLoading());
    QVERIFY(find<QLabel>("noBranchesText"));

    type("branchNameInput", "   ");
    click("addBranchButton");
    // Compared without waiting, as a blank name is refused before anything is sent; the query
    // below confirms that no branch was made.
    QCOMPARE(snack(), "Branch name is required");
    QVERIFY(mustRun(m_service->getBranches(m_business.id())).isEmpty());

    type("branchNameInput", "  Westlands ");
    // The branch is submitted with Return here and with the button further down. The blanks around
    // the name must be gone in both the row and the record.
    QTest::keyClick(find<QLineEdit>("branchNameInput"), Qt::Key_Return);
    QTRY_COMPARE(snack(), "Branch added successfully");
    QTRY_COMPARE(rows("branchRow").size(), 1);
    QWidget* row = rows("branchRow").first();
    QCOMPARE(row->findChild<QLabel*>("branchRowName")->text(), "Westlands");
    QCOMPARE(row->findChild<QLabel*>("branchRowStatus")->text(), "Active");
    // findChild returns null when there is no such label, so this demands that the row leaves the
    // label out, not that it shows an empty one.
    QVERIFY(!row->findChild<QLabel*>("branchRowAddress"));
    QVERIFY(!row->findChild<QLabel*>("branchRowPhone"));
    QVERIFY(row->findChild<BranchActiveSwitch*>("branchActiveSwitch")->isChecked());
    QVERIFY(find<QLineEdit>("branchNameInput")->text().isEmpty());
    const BackendRecord stored = mustRun(m_service->getBranches(m_business.id())).first();
    // Fields left blank are stored as empty texts.
    QCOMPARE(stored.getString("address"), QString());
    QCOMPARE(stored.getString("phone"), QString());

    type("branchNameInput", "CBD");
    type("branchAddressInput", " Kenyatta Ave ");
    type("branchPhoneInput", "0700 123456");
    click("addBranchButton");
    // The new row has to be there before the rows are read, because the order is checked next: CBD
    // was added second but is listed first.
    QTRY_COMPARE(rows("branchRow").size(), 2);
    QWidget* cbd = rows("branchRow").first();  // sorted by name
    QCOMPARE(cbd->findChild<QLabel*>("branchRowName")->text(), "CBD");
    QCOMPARE(cbd->findChild<QLabel*>("branchRowAddress")->text(), "Kenyatta Ave");
    QCOMPARE(cbd->findChild<QLabel*>("branchRowPhone")->text(), "Tel: 0700 123456");
    screenshot("branch_management_screen");
}

void AdminScreensTest::branchSwitchTogglesActiveAndKeepsIt() {
    const BackendRecord westlands = branch("Westlands");
    auto* screen = open<BranchManagementScreen>();
    QTRY_COMPARE(screen->branches().size(), 1);

    // The branch starts active, so the first click must turn it off and the second turn it on
    // again.
    for (bool expected : {false, true}) {
        // Looked up afresh in each pass, since the screen reloads after a change and an earlier
        // pointer may no longer be the switch on display.
        auto* toggle = rowWithId("branchRow", "branchId", westlands.id())->findChild<BranchActiveSwitch*>();
        QTest::mouseClick(toggle, Qt::LeftButton);
        // The macro repeats the query until the server holds the expected value, which shows that
        // the click was stored and not merely drawn.
        QTRY_COMPARE(mustRun(m_admin->getOne("branches", westlands.id())).getBool("is_active"), expected);
        QTRY_VERIFY(!screen->isLoading());
        QWidget* row = rowWithId("branchRow", "branchId", westlands.id());
        QVERIFY(row);
        QCOMPARE(row->findChild<QLabel*>("branchRowStatus")->text(), expected ? "Active" : "Inactive");
        QCOMPARE(row->findChild<BranchActiveSwitch*>()->isChecked(), expected);
        // An inactive branch is still returned by getBranches, so it stays on the screen and can
        // be switched on again.
        QCOMPARE(mustRun(m_service->getBranches(m_business.id())).size(), 1);
        if (!expected) screenshot("branch_management_screen_inactive");
    }
}

void AdminScreensTest::branchSwitchFailureShowsTheStoredState() {
    const BackendRecord westlands = branch("Westlands");
    auto* screen = open<BranchManagementScreen>();
    QTRY_COMPARE(screen->branches().size(), 1);
    // Stopped once the list is loaded, so it is the update that fails and not the opening of the
    // screen.
    m_server.stop();
    QTest::mouseClick(rows("branchRow").first()->findChild<BranchActiveSwitch*>(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(snack().startsWith("Error updating branch: "), 20000);
    QTRY_VERIFY(!screen->isLoading());
    // The click must not leave the switch off: nothing was stored, so switch and label show the
    // active state again.
    QVERIFY(rows("branchRow").first()->findChild<BranchActiveSwitch*>()->isChecked());
    QCOMPARE(rows("branchRow").first()->findChild<QLabel*>("branchRowStatus")->text(), "Active");
    QVERIFY(m_server.start());
    // Read after the restart, to confirm that the failed update left the record as it was.
    QVERIFY(mustRun(m_admin->getOne("branches", westlands.id())).getBool("is_active"));
}

void AdminScreensTest::branchDeleteRemovesItsStockAndFreesItsItems() {
    const BackendRecord doomed = branch("Annex");
    const BackendRecord kept = branch("Main Store");
    // The item is assigned to the branch that will be deleted and gets stock at both branches, so
    // the test can tell what goes with the branch from what must survive it.
    const BackendRecord item = seedItem(*m_admin, m_business.id(), {{"branch_id", doomed.id()}});
    auto stockAt = [&](const QString& branchId, int quantity) {
        return mustRun(m_admin->create("stock", QJsonObject{{"business_id", m_business.id()},
                                                            {"item_id", item.id()},
                                                            {"branch_id", branchId},
                                                            {"quantity_on_hand", quantity}}));
    };
    stockAt(doomed.id(), 12);
    // This record is kept in a variable so that it can be read again by its id after the deletion.
    const BackendRecord keptStock = stockAt(kept.id(), 5);
    auto* screen = open<BranchManagementScreen>();
    QTRY_COMPARE(screen->branches().size(), 2);

    QStringList texts;
    whenModalShows<DeleteBranchDialog>([&](DeleteBranchDialog* dialog) {
        for (const char* name :
             {"deleteBranchTitle", "deleteBranchText", "deleteBranchWarning", "deleteBranchItemsNote"})
            texts << dialog->findChild<QLabel*>(name)->text();
        screenshot("delete_branch_dialog", dialog);
        // Escape closes the dialog without deleting, as the count of two branches below confirms.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QTest::mouseClick(
        rowWithId("branchRow", "branchId", doomed.id())->findChild<QPushButton*>("deleteBranchButton"),
        Qt::LeftButton);
    // The handler fills the list while the dialog is open, so four entries mean that the dialog
    // has been shown and read in full.
    QTRY_COMPARE(texts.size(), 4);
    QCOMPARE(texts,
             QStringList({"Delete Branch: Annex?",
                          "This will permanently delete this branch and all its associated stock records.",
                          "⚠️ Make sure you have consolidated stock to another branch first.",
                          "Items assigned to this branch: 0"}));
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(mustRun(m_service->getBranches(m_business.id())).size(), 2);

    clickInNextModal("confirmButton");
    QTest::mouseClick(
        rowWithId("branchRow", "branchId", doomed.id())->findChild<QPushButton*>("deleteBranchButton"),
        Qt::LeftButton);
    QTRY_COMPARE(snack(), "Branch \"Annex\" deleted successfully");
    QTRY_COMPARE(rows("branchRow").size(), 1);
    // The stock of 12 goes with its branch, while the 5 held at the other branch must stay
    // untouched.
    QVERIFY(mustRun(m_admin->getFullList("stock", "branch_id = \"" + doomed.id() + "\"")).isEmpty());
    QCOMPARE(mustRun(m_admin->getOne("stock", keptStock.id())).getInt("quantity_on_hand"), 5);
    // The item itself is not deleted; its link to the branch is emptied, which leaves it free to
    // be assigned elsewhere.
    QCOMPARE(mustRun(m_admin->getOne("items", item.id())).getString("branch_id"), QString());

    // The remaining branch is the only one: no dialog, a refusal.
    QTest::mouseClick(
        rowWithId("branchRow", "branchId", kept.id())->findChild<QPushButton*>("deleteBranchButton"),
        Qt::LeftButton);
    // Compared at once: the refusal comes in place of the question, so the missing dialog is part
    // of the rule.
    QCOMPARE(snack(), "Cannot delete the only branch. Create another branch first.");
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(mustRun(m_service->getBranches(m_business.id())).size(), 1);
}

// The server made the branch but its answer was lost; pressing Add again must not make a second.
void AdminScreensTest::branchAddedAgainAfterLostAnswerIsMadeOnce() {
    FaultProxy proxy(m_server.port());
    // The screen's service has to use the proxy's address, or no answer would be lost.
    signIn(m_business, m_ownerEmail, proxy.baseUrl());
    auto* screen = open<BranchManagementScreen>();
    QTRY_VERIFY(!screen->isLoading());
    type("branchNameInput", "Westlands");
    // Two: the network layer sends a request once more by itself when its connection closes.
    proxy.loseNextAnswer("POST", "/api/collections/branches/records", FaultProxy::Loss::CloseConnection, 2);
    click("addBranchButton");
    QTRY_VERIFY2(snack().startsWith("Error adding branch: Cannot reach the server at 127.0.0.1:"),
                 qPrintable(snack()));
    // The message must tell the user about the connection and not about a cancelled request.
    QVERIFY(!snack().contains("canceled", Qt::CaseInsensitive));
    QTRY_VERIFY(find<QAbstractButton>("addBranchButton")->isEnabled());
    QCOMPARE(find<QLineEdit>("branchNameInput")->text(), "Westlands");

    // The same name is sent again, and one branch must result although the server has already made
    // it.
    click("addBranchButton");
    QTRY_COMPARE(snack(), "Branch added successfully");
    QTRY_COMPARE(rows("branchRow").size(), 1);
    QCOMPARE(mustRun(m_admin->getFullList("branches", "business_id = \"" + m_business.id() + '"')).size(), 1);

    // A new submission after success is a new branch.
    type("branchNameInput", "CBD");
    click("addBranchButton");
    QTRY_COMPARE(rows("branchRow").size(), 2);
    // Both losses were used up by the first press and its automatic repeat, so the two later
    // submissions got their answers.
    QCOMPARE(proxy.lostAnswers(), 2);
}

// Unread branches are not "no branches": the form says so, saves nothing without a branch, and
// reads them again on request.
void AdminScreensTest::itemFormSaysWhenBranchesCannotBeRead() {
    mustRun(m_admin->create("branches", {{"business_id", m_business.id()}, {"branch_name", "Main Store"}}));
    FaultProxy proxy(m_server.port());
    signIn(m_business, m_ownerEmail, proxy.baseUrl());
    // Set after the sign-in and just before the form opens, so it is the form's own reading of the
    // branches that fails. Two answers are lost because a request is sent once more when its
    // connection closes.
    proxy.loseNextAnswer("GET", "/api/collections/branches/records", FaultProxy::Loss::CloseConnection, 2);
    auto* form = open<ItemFormScreen>();
    QTRY_VERIFY(form->isInitialised());
    auto* error = find<QLabel>("branchChoiceError");
    QTRY_VERIFY(error->isVisible());
    QVERIFY2(error->text().startsWith("Failed to load branches: Cannot reach the server at 127.0.0.1:"),
             qPrintable(error->text()));
    QVERIFY(find<QPushButton>("branchRetryButton")->isVisible());
    // The list of choices is hidden instead of shown empty, as an empty one would look like a
    // business without branches.
    QVERIFY(!find<QComboBox>("branchChoice")->isVisible());
    screenshot("item_form_branches_unread");

    // Name and price are filled in so that the missing branch is what holds the save back.
    type("itemNameInput", "Sugar 1kg");
    type("itemPriceInput", "150");
    click("saveItemButton");
    // Gives a save that was wrongly sent the time to reach the server; checking straight away
    // could miss it.
    QTest::qWait(100);
    QVERIFY(error->isVisible());
    QVERIFY(mustRun(m_admin->getFullList("items", "business_id = \"" + m_business.id() + '"')).isEmpty());

    // Both lost answers are spent by now, so this reading goes through. The choice then comes up
    // with the one branch already selected.
    click("branchRetryButton");
    QTRY_VERIFY(find<QComboBox>("branchChoice")->isVisible());
    QCOMPARE(find<QComboBox>("branchChoice")->currentText(), "Main Store");
    QVERIFY(!error->isVisible());
    QVERIFY(!find<QPushButton>("branchRetryButton")->isVisible());
}

// The stock figure of an edited item is the chosen branch's, not the item's total; saving a new
// figure moves the difference at that branch only.
void AdminScreensTest::itemFormShowsTheChosenBranchsOwnStock() {
    const BackendRecord mainStore = branch("Main Store");
    const BackendRecord westlands = branch("Westlands");
    // A boutique's item, with the fields its category asks for.
    const QJsonObject shirt{{"size", "M"}, {"color", "White"}, {"clothing_type", "Shirt"}};
    // The total of 13 is the sum of the 4 and 9 stocked below, so a form that showed the total
    // would differ from both branch figures.
    const BackendRecord item = seedItem(*m_admin, m_business.id(),
                                        {{"name", "Shirt"},
                                         {"price", 100},
                                         {"stock_qty", 13},
                                         {"category", "boutique"},
                                         {"custom_data", shirt}});
    for (const auto& [branchId, quantity] : {std::pair{mainStore.id(), 4}, std::pair{westlands.id(), 9}})
        mustRun(m_admin->create("stock", {{"business_id", m_business.id()},
                                          {"item_id", item.id()},
                                          {"branch_id", branchId},
                                          {"quantity_on_hand", quantity}}));
    // Given an existing item, the form edits it instead of making a new one.
    auto* form = open(new ItemFormScreen(*m_service, *m_auth, ItemModel::fromRecord(item.toJson())));
    QTRY_VERIFY(form->isInitialised());
    auto* stock = find<QLineEdit>("itemStockQtyInput");
    auto* branches = find<QComboBox>("branchChoice");
    QTRY_COMPARE(stock->text(), "4");
    QCOMPARE(branches->currentText(), "Main Store");
    QVERIFY(stock->isEnabled());

    // Another branch: its own figure is read.
    branches->setFocus();
    // Down moves to the next entry of the focused list, as a user at the keyboard would do.
    QTest::keyClick(branches, Qt::Key_Down);
    QCOMPARE(branches->currentText(), "Westlands");
    QTRY_COMPARE(stock->text(), "9");
    // The field must be enabled before the new figure is typed: the entry has to apply to the
    // branch whose stock has just been read.
    QTRY_VERIFY(stock->isEnabled());
    screenshot("item_form_branch_stock");

    type("itemStockQtyInput", "7");
    click("saveItemButton");
    QTRY_COMPARE(snack(), "Item updated!");
    // Reads the stock record for this item at one branch directly from the server, so the check
    // does not rest on what the form displays.
    const auto heldAt = [&](const BackendRecord& at) {
        return mustRun(m_admin->getFirstListItem(
                           "stock", "item_id = \"" + item.id() + "\" && branch_id = \"" + at.id() + '"'))
            .getInt("quantity_on_hand");
    };
    // Westlands goes from 9 to 7 and Main Store keeps its 4, so the item's total falls from 13 to
    // 11.
    QCOMPARE(heldAt(westlands), 7);
    QCOMPARE(heldAt(mainStore), 4);
    QCOMPARE(mustRun(m_admin->getOne("items", item.id())).getInt("stock_qty"), 11);
    const QList<BackendRecord> ledger =
        mustRun(m_admin->getFullList("stock_ledger", "item_id = \"" + item.id() + '"'));
    // One save makes one ledger entry, for the changed branch only: 7 minus 9 gives a delta of -2.
    // The stock records seeded above add no entries of their own.
    QCOMPARE(ledger.size(), 1);
    QCOMPARE(ledger.first().getString("branch_id"), westlands.id());
    QCOMPARE(ledger.first().getInt("quantity_delta"), -2);
    QCOMPARE(ledger.first().getString("action_type"), "adjustment");
}

// --- Business profile ----------------------------------------------------------------------------

void AdminScreensTest::profileSaveWritesTrimmedTextsAndCloses() {
    open<BusinessProfileScreen>();
    QCOMPARE(find<QLineEdit>("businessNameInput")->text(), "Duka la Mama");
    QCOMPARE(find<QLineEdit>("businessPhoneInput")->text(), "+254 700 111222");
    QCOMPARE(find<QLineEdit>("businessAddressInput")->text(), "Moi Avenue 12, Nairobi");
    QCOMPARE(find<QLineEdit>("businessEmailInput")->text(), "hello@duka.test");
    QCOMPARE(find<QPushButton>("changeLogoButton")->text(), "Change Logo");
    // The code staff sign in with, read-only, with a copy button.
    QCOMPARE(find<QLabel>("businessCodeText")->text(), code());
    // Emptied first, so that a code left over from an earlier copy cannot make the check pass.
    QGuiApplication::clipboard()->clear();
    click("businessCodeTextCopyButton");
    QCOMPARE(QGuiApplication::clipboard()->text(), code());
    screenshot("business_profile_screen");

    type("businessNameInput", "  Duka Kubwa  ");
    // Emptied on purpose, to show that clearing an optional field is saved as an empty text and
    // does not leave the old number in place.
    find<QLineEdit>("businessPhoneInput")->clear();
    // The address is trimmed but its form is not checked: a text without an @ is saved as it
    // stands.
    type("businessEmailInput", " not-an-email ");
    QTest::keyClick(find<QLineEdit>("businessEmailInput"), Qt::Key_Return);
    QTRY_COMPARE(snack(), "Business profile updated");
    // An open screen makes the depth 2, so 1 means that the profile screen closed itself after
    // saving.
    QTRY_COMPARE(m_navigator->depth(), 1);

    const BackendRecord stored = mustRun(m_admin->getOne("businesses", m_business.id()));
    QCOMPARE(stored.getString("business_name"), "Duka Kubwa");
    QCOMPARE(stored.getString("phone"), QString());
    // A field nobody touched must come through the save unchanged.
    QCOMPARE(stored.getString("address"), "Moi Avenue 12, Nairobi");
    QCOMPARE(stored.getString("email"), "not-an-email");
    QCOMPARE(stored.getString("logo"), QString());
    // The session held by m_auth takes over the new values without a new sign-in. The cleared
    // phone is an empty text there, not an absent value.
    QCOMPARE(m_auth->businessName(), std::optional<QString>("Duka Kubwa"));
    QCOMPARE(m_auth->businessPhone(), std::optional<QString>(QString()));
}

void AdminScreensTest::profileSaveUploadsPickedLogo() {
    // Stands in for the platform's image picker. With no pick set, the first click counts as
    // cancelled; setNextPick then supplies the file for the second one.
    FakePlatform platform;
    QTemporaryDir folder;
    const QString logoPath = folder.filePath("logo.png");
    QVERIFY(writeFile(logoPath, tinyPng()));
    open<BusinessProfileScreen>();
    QVERIFY(!find<RemoteImage>("businessLogoImage")->hasImage());

    click("changeLogoButton");  // cancelled: nothing changes
    QCOMPARE(find<QPushButton>("changeLogoButton")->text(), "Change Logo");
    platform.imagePicker.setNextPick(logoPath);
    click("changeLogoButton");
    // The changed caption shows that a picture has been chosen, while the upload itself waits for
    // the save.
    QTRY_COMPARE(find<QPushButton>("changeLogoButton")->text(), "Replace Logo");

    click("saveProfileButton");
    QTRY_COMPARE(snack(), "Business profile updated");
    const QString storedLogo = mustRun(m_admin->getOne("businesses", m_business.id())).getString("logo");
    QVERIFY(!storedLogo.isEmpty());
    QVERIFY(m_auth->businessLogoUrl().has_value());
    // The session's logo address must point to the newly stored file, so the name under which the
    // server saved it has to appear in it.
    QVERIFY(m_auth->businessLogoUrl()->contains(storedLogo));

    // Opened again, the screen shows the stored logo.
    open<BusinessProfileScreen>();
    // The picture is fetched after the screen opens, so it gets more time than the usual five
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(find<RemoteImage>("businessLogoImage")->hasImage(), 10000);
    screenshot("business_profile_screen_with_logo");
}

void AdminScreensTest::profileNameIsRequired() {
    open<BusinessProfileScreen>();
    type("businessNameInput", "   ");
    click("saveProfileButton");
    QVERIFY(find<QLabel>("businessNameError")->isVisible());
    QCOMPARE(find<QLabel>("businessNameError")->text(), "Required");
    // Leaves time for a save that should not happen, so that the depth and the stored name below
    // would show it.
    QTest::qWait(200);
    QCOMPARE(m_navigator->depth(), 2);
    QCOMPARE(mustRun(m_admin->getOne("businesses", m_business.id())).getString("business_name"),
             "Duka la Mama");
}

void AdminScreensTest::profileSaveFailureKeepsTheSession() {
    open<BusinessProfileScreen>();
    type("businessNameInput", "Never Saved");
    // The screen was opened and filled in while the server still ran, so the failure falls on the
    // save.
    m_server.stop();
    click("saveProfileButton");
    QTRY_VERIFY_WITH_TIMEOUT(snack().startsWith("Error: "), 20000);
    QVERIFY(snack().size() > 7);
    QVERIFY(find<QAbstractButton>("saveProfileButton")->isEnabled());
    // The screen stays open with its button enabled, so the user can try again with the same
    // entries.
    QCOMPARE(m_navigator->depth(), 2);
    // The session must change only after a successful save; otherwise the app would show a name
    // the server never stored.
    QCOMPARE(m_auth->businessName(), std::optional<QString>("Duka la Mama"));
    QVERIFY(m_server.start());
    QCOMPARE(mustRun(m_admin->getOne("businesses", m_business.id())).getString("business_name"),
             "Duka la Mama");
}

// Supplies main with a QApplication, which the widgets need, and runs the private slots in the
// order of their declaration. The include after it brings in the code moc generates, as the class
// with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(AdminScreensTest)
#include "admin_screens_test.moc"
