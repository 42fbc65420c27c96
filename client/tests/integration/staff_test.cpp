/*
 * Tests how the service lists, creates and deletes a business's staff accounts and sets their
 * passwords. One server and one admin client serve the whole run, while init() gives every test
 * two new businesses and a new service signed in as the owner of the first. Tests act through
 * m_service, then check the outcome through m_admin or by logging in from a separate service.
 * Accounts from earlier tests stay on the server, so emails that tests choose themselves are built
 * with uniqueTag().
 */
#include "account_test_support.h"
#include "backend_seed.h"
#include "core/backend/backend_error.h"
#include "core/errors/app_exception.h"
#include "fake_connectivity.h"
#include "log_capture.h"
#include "task_runner.h"
#include "zano_server_process.h"

#include <QRegularExpression>
#include <QtTest>

class StaffTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void listsOnlyStaffOfTheBusinessNewestFirst();
    void listsAtMostThirtyNewest();
    void listFailureIsLoggedAndPassedOn();
    void createdStaffCanLogIn_data();
    void createdStaffCanLogIn();
    void emailAlreadyStaffHereIsRefused();
    void emailOfAnotherBusinessGetsDerivedAddress();
    void serverRefusalIsLoggedAndPassedOn();
    void generatedPasswordsAreEightAlphanumerics();
    void setPasswordKeepsItExactly();
    void deleteRemovesTheAccount();
    void accountsOutsideTheBusinessStaffAreRefused_data();
    void accountsOutsideTheBusinessStaffAreRefused();

private:
    bool canLogIn(const QString& email, const QString& password);
    // Searches every business, so an account created in the wrong one is found too. Returning a
    // list lets tests check for none, one or duplicates.
    QList<BackendRecord> usersWithEmail(const QString& email) {
        return mustRun(m_admin->getFullList("user", "email = \"" + email + "\""));
    }

    // Members are destroyed in reverse order, so the service goes before the connectivity it was
    // given, and the server outlives both clients.
    ZanoServerProcess m_server;
    std::unique_ptr<BackendClient> m_admin;
    FakeConnectivity m_connectivity;
    std::unique_ptr<PocketBaseService> m_service;
    BackendRecord m_business;
    BackendRecord m_other;
};

void StaffTest::initTestCase() {
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_admin = signedInAdmin(m_server);
}

// Qt Test runs this before each test function and again before each data row, so a test may sign
// m_service in as somebody else without affecting the next.
void StaffTest::init() {
    m_service =
        std::make_unique<PocketBaseService>(serviceConfigFor(m_server.baseUrl()), m_connectivity, nullptr);
    m_business = seedBusiness(*m_admin);
    m_other = seedBusiness(*m_admin);
    signInOwner(*m_service, *m_admin, m_business);
}

// Uses a service of its own so that the owner's session in m_service is kept. It logs in with the
// code of m_business, so it can't answer for accounts of m_other.
bool StaffTest::canLogIn(const QString& email, const QString& password) {
    PocketBaseService other(serviceConfigFor(m_server.baseUrl()), m_connectivity, nullptr);
    return runTask(other.login(m_business.getString("unique_code"), email, password)).ok();
}

void StaffTest::listsOnlyStaffOfTheBusinessNewestFirst() {
    // This administrator and the next user, from the other business, are there to be left out: one
    // has the wrong role, the other the wrong business.
    seedUser(*m_admin, m_business.id(), {{"role", "admin"}});
    seedUser(*m_admin, m_other.id());
    QStringList created;
    // Prepending gives the expected order: accounts created as A, B, C are expected as C, B, A.
    for (int i = 0; i < 3; ++i) created.prepend(seedUser(*m_admin, m_business.id()).id());
    QStringList listed;
    for (const BackendRecord& staff : mustRun(m_service->getStaffList(m_business.id()))) listed << staff.id();
    QCOMPARE(listed, created);
}

void StaffTest::listsAtMostThirtyNewest() {
    // With the 30 below this makes 31 accounts, one more than the list may hold.
    const QString oldest = seedUser(*m_admin, m_business.id()).id();
    for (int i = 0; i < 30; ++i) seedUser(*m_admin, m_business.id());
    const QList<BackendRecord> listed = mustRun(m_service->getStaffList(m_business.id()));
    QCOMPARE(listed.size(), 30);
    // The size alone would also be 30 if the newest account had been dropped; the missing oldest
    // one shows that the right end was cut.
    for (const BackendRecord& staff : listed) QVERIFY(staff.id() != oldest);
}

void StaffTest::listFailureIsLoggedAndPassedOn() {
    // The account is made on the real server, but this service points at an address that can't be
    // reached, so the listing itself is what fails.
    PocketBaseService offline(serviceConfigFor(ZanoServerProcess::unreachableUrl()), m_connectivity, nullptr);
    signInOffline(offline, seedUser(*m_admin, m_business.id(), {{"role", "admin"}}));
    LogCapture log;
    QVERIFY(runTask(offline.getStaffList(m_business.id())).errorAs<BackendError>());
    QCOMPARE(log.countStartingWith("❌ getStaffList failed: Cannot reach the server at "), 1);
}

void StaffTest::createdStaffCanLogIn_data() {
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("expected");  // empty: a generated one
    QTest::newRow("as given") << "counter-pass"
                              << "counter-pass";
    QTest::newRow("blanks trimmed") << "  counter-pass \t"
                                    << "counter-pass";
    QTest::newRow("empty: generated") << ""
                                      << "";
    QTest::newRow("only blanks: generated") << "   "
                                            << "";
}

void StaffTest::createdStaffCanLogIn() {
    QFETCH(QString, given);
    QFETCH(QString, expected);
    const QString email = uniqueTag("cashier") + "@shop.test";
    // Capturing starts before the account is created, so whatever that call logs is checked for
    // the password below.
    LogCapture log;
    const CreatedStaff created =
        mustRun(m_service->createStaff(m_business.id(), email, "Achieng Otieno", given));
    QCOMPARE(created.email, email);
    // For a generated password this result is the test's only source, so it must be the text the
    // account was really given; the login at the end proves that.
    const QString password = created.password;
    if (expected.isEmpty())
        QVERIFY2(QRegularExpression("^[A-Za-z0-9]{8}$").match(password).hasMatch(), qPrintable(password));
    else
        QCOMPARE(password, expected);
    for (const QString& line : log.lines()) QVERIFY2(!line.contains(password), qPrintable(line));

    const QList<BackendRecord> accounts = usersWithEmail(email);
    QCOMPARE(accounts.size(), 1);
    QCOMPARE(accounts[0].getString("role"), QString("staff"));
    QCOMPARE(accounts[0].getString("name"), QString("Achieng Otieno"));
    QCOMPARE(accounts[0].getString("business_id"), m_business.id());
    // Comes last because it signs m_service in as the new cashier in place of the owner.
    const LoginResult login = mustRun(m_service->login(m_business.getString("unique_code"), email, password));
    QCOMPARE(login.role, QString("staff"));
}

void StaffTest::emailAlreadyStaffHereIsRefused() {
    const QString email = uniqueTag("dup") + "@shop.test";
    mustRun(m_service->createStaff(m_business.id(), email, "First", "counter-pass"));
    const auto error = runTask(m_service->createStaff(m_business.id(), email, "Second", "counter-pass"))
                           .errorAs<AppException>();
    QVERIFY(error);
    QCOMPARE(error->toString(), "User with email " + email + " is already staff in this business");
    QCOMPARE(usersWithEmail(email).size(), 1);
    // The second attempt used another name, so finding the first shows that the refused call
    // didn't overwrite the existing account.
    QCOMPARE(usersWithEmail(email)[0].getString("name"), QString("First"));
}

void StaffTest::emailOfAnotherBusinessGetsDerivedAddress() {
    const QString local = uniqueTag("shared");
    const QString email = local + "@shop.test";
    // Takes the address in the other business first, which is what makes the service derive a new
    // one.
    seedUser(*m_admin, m_other.id(), {{"email", email}});
    LogCapture log;
    const CreatedStaff created =
        mustRun(m_service->createStaff(m_business.id(), email, "Shared", "counter-pass"));
    const QString password = created.password;
    const QString derived = local + "+" + m_business.id().left(6) + "@shop.test";
    QCOMPARE(created.email, derived);
    QCOMPARE(log.countStartingWith("📧 Email already used, creating with unique email: " + derived), 1);
    const QList<BackendRecord> accounts = usersWithEmail(derived);
    QCOMPARE(accounts.size(), 1);
    QCOMPARE(accounts[0].getString("business_id"), m_business.id());
    // The staff member has to sign in with the derived address, not the one the owner typed, which
    // is why createStaff() returns it.
    QVERIFY(canLogIn(derived, password));
    // The other business's user is untouched.
    QCOMPARE(usersWithEmail(email)[0].getString("business_id"), m_other.id());
}

void StaffTest::serverRefusalIsLoggedAndPassedOn() {
    const QString email = uniqueTag("short") + "@shop.test";
    LogCapture log;
    // Eight characters or more is the server's rule too; this is the service refusing nothing itself.
    const auto error =
        runTask(m_service->createStaff(m_business.id(), email, "Short", "seven77")).errorAs<BackendError>();
    QVERIFY(error);
    // An HTTP status shows that the server answered and refused, as opposed to a request that
    // never got through.
    QCOMPARE(error->status(), 400);
    QCOMPARE(log.countStartingWith("❌ Staff creation failed: "), 1);
    // The password must stay out of the log on the failure path too, where the error text is
    // logged.
    for (const QString& line : log.lines()) QVERIFY2(!line.contains("seven77"), qPrintable(line));
    QVERIFY(usersWithEmail(email).isEmpty());
}

void StaffTest::generatedPasswordsAreEightAlphanumerics() {
    const QRegularExpression form("^[A-Za-z0-9]{8}$");
    QSet<QString> seen;
    for (int i = 0; i < 50; ++i) {
        const QString password = m_service->generateRandomPassword();
        QVERIFY2(form.match(password).hasMatch(), qPrintable(password));
        seen.insert(password);
    }
    // Eight characters out of 62 give about 218 trillion passwords, so with even random choice a
    // repeat among 50 is practically impossible; one here would point to a poor generator.
    QCOMPARE(seen.size(), 50);
}

void StaffTest::setPasswordKeepsItExactly() {
    const QString email = uniqueTag("reset") + "@shop.test";
    mustRun(m_service->createStaff(m_business.id(), email, "Reset", "counter-pass"));
    // The id is looked up by email through admin; the first entry is the right one because the
    // address is unique to this test.
    const QString staffId = usersWithEmail(email)[0].id();
    // The blank at the end is deliberate: createStaff() trims the password it is given, while this
    // call must keep it as typed.
    mustRun(m_service->setStaffPassword(m_business.id(), staffId, "new-secret "));
    QVERIFY(canLogIn(email, "new-secret "));
    // Fails if the blank is trimmed when the password is set, or on both setting and login, a case
    // the check above would let pass.
    QVERIFY(!canLogIn(email, "new-secret"));
    QVERIFY(!canLogIn(email, "counter-pass"));
}

void StaffTest::deleteRemovesTheAccount() {
    const QString email = uniqueTag("gone") + "@shop.test";
    mustRun(m_service->createStaff(m_business.id(), email, "Gone", "counter-pass"));
    const QString staffId = usersWithEmail(email)[0].id();
    mustRun(m_service->deleteStaff(m_business.id(), staffId));
    QVERIFY(usersWithEmail(email).isEmpty());
    // An empty list also shows that the signed-in owner isn't counted as staff.
    QVERIFY(mustRun(m_service->getStaffList(m_business.id())).isEmpty());
}

void StaffTest::accountsOutsideTheBusinessStaffAreRefused_data() {
    QTest::addColumn<bool>("ownBusiness");
    QTest::addColumn<QString>("role");
    // Each row breaks one condition only: here the business is right and the role wrong, in the
    // next the role is right and the business wrong. A check of just one of them would let the
    // other row through.
    QTest::newRow("administrator of this business") << true << "admin";
    QTest::newRow("staff of another business") << false << "staff";
}

void StaffTest::accountsOutsideTheBusinessStaffAreRefused() {
    QFETCH(bool, ownBusiness);
    QFETCH(QString, role);
    const BackendRecord account =
        seedUser(*m_admin, ownBusiness ? m_business.id() : m_other.id(), {{"role", role}});
    const QString email = account.getString("email");
    // Login needs the code of the account's own business, which differs between the rows.
    const QString code = (ownBusiness ? m_business : m_other).getString("unique_code");

    // The owner's own business id is passed in both rows, so the refusal has to come from looking
    // at the account itself, not at this argument.
    const auto setError = runTask(m_service->setStaffPassword(m_business.id(), account.id(), "hijacked-pass"))
                              .errorAs<AppException>();
    QVERIFY(setError);
    QCOMPARE(setError->message(), QString("This account is not a staff member of this business"));
    PocketBaseService theirs(serviceConfigFor(m_server.baseUrl()), m_connectivity, nullptr);
    // An error alone wouldn't prove that nothing was changed; the seeded password still working
    // does.
    QVERIFY(runTask(theirs.login(code, email, kSeedPassword)).ok());

    QVERIFY(runTask(m_service->deleteStaff(m_business.id(), account.id())).errorAs<AppException>());
    // Likewise, the account must still exist after the refused deletion.
    QCOMPARE(usersWithEmail(email).size(), 1);
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(StaffTest)
#include "staff_test.moc"
