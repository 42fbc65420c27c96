/*
 * Checks how PocketBaseService signs users in, shares and loses a session, and signs out, against
 * a server process started once for the whole run. initTestCase seeds one business and one admin
 * user and builds the shared service for the login and logout tests; tests that need another
 * starting state build their own service from configFor. Results are judged from three sides: the
 * outcome of the task, the requests recorded by Requests, and the lines caught by LogCapture. The
 * shared service lives through all tests, so a test that signs in on it also logs out, because
 * later ones check that nobody is signed in.
 */
#include "core/services/pocketbase_service.h"
#include "backend_seed.h"
#include "core/backend/backend_error.h"
#include "core/config/env_file.h"
#include "core/errors/app_exception.h"
#include "core/errors/error_text.h"
#include "fake_connectivity.h"
#include "log_capture.h"
#include "task_runner.h"
#include "zano_server_process.h"

#include <QtTest>

namespace {

// Written as Requests records an entry: verb, one blank, path. Entries are compared whole, so a
// different verb or a longer path does not count.
const QByteArray kSignInPath = "POST /api/collections/user/auth-with-password";

// A default-constructed QString is null, so configFor(url) leaves the administrator keys out
// altogether. An empty but non-null string would still be inserted, which keeps "not set" apart
// from "set to nothing".
std::shared_ptr<const EnvFile> configFor(const QString& url, const QString& adminEmail = {},
                                         const QString& adminPassword = {}) {
    QMap<QString, QString> values{{EnvFile::kPocketBaseUrlKey, url}};
    if (!adminEmail.isNull()) values.insert(EnvFile::kAdminEmailKey, adminEmail);
    if (!adminPassword.isNull()) values.insert(EnvFile::kAdminPasswordKey, adminPassword);
    return std::make_shared<const EnvFile>(values);
}

// Counts what the service's clients send while this lives.
struct Requests {
    // Needs an initialised service, since pb() is null without a configuration. Only requests
    // started after this point are recorded, so where it is constructed in a test decides what is
    // counted.
    explicit Requests(PocketBaseService& service) {
        for (BackendClient* client : {service.pb()})
            QObject::connect(
                client, &BackendClient::requestStarted, &context,
                [this](const QByteArray& verb, const QString& path) { sent << verb + ' ' + path.toUtf8(); });
    }
    int count(const QByteArray& entry) const { return static_cast<int>(sent.count(entry)); }
    // Receiver of the connection: when it is destroyed Qt disconnects the lambda, which would
    // otherwise go on writing to `sent` through a dangling `this`.
    QObject context;
    QByteArrayList sent;
};

// Three callers of ensureSignedIn at once; the errors they ended with, empty for success.
QCoro::Task<QStringList> threeConcurrentSignIns(PocketBaseService& service) {
    // QCoro tasks start running when they are called, so all three are under way before the first
    // is awaited. Awaiting each one straight away would let the second find the work of the first
    // already done, and nothing would be shared.
    auto first = service.ensureSignedIn();
    auto second = service.ensureSignedIn();
    auto third = service.ensureSignedIn();
    QStringList outcomes;
    // Goes over pointers because a task can be moved but not copied, and a braced list copies its
    // elements.
    for (auto* task : {&first, &second, &third}) {
        // The try sits inside the loop so that one failure does not keep the other tasks from
        // being awaited. The list therefore has one entry per caller, in call order.
        try {
            co_await *task;
            outcomes << QString();
        } catch (const std::exception& error) {
            outcomes << errorText(error);
        }
    }
    co_return outcomes;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase first;
// loginFailures_data supplies the rows for loginFailures. Members are destroyed in reverse order,
// so the service goes before the connectivity object and the server it was built with.
class PocketBaseServiceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void concurrentSignInsShareOneRequest();
    void concurrentSignInsShareTheFailure();
    void administratorSettingsAreNotUsed();
    void withoutConfigurationEverythingIsUninitialised();
    void loginTrimsAndUpperCasesTheCode();
    void loginNameFallsBackToEmail();
    void loginFailures_data();
    void loginFailures();
    void loginWithServerDownFailsWithBackendError();
    void logoutForgetsTheSession();

private:
    // Valid only once initTestCase has built the service. Qt Test runs no test function when
    // initTestCase fails, so the tests do not meet a null pointer here.
    PocketBaseService& service() { return *m_service; }

    ZanoServerProcess m_server;
    // Used for seeding. It is a separate client from those under test, so its requests do not show
    // up in a Requests count.
    std::unique_ptr<BackendClient> m_admin;
    FakeConnectivity m_connectivity;
    std::unique_ptr<PocketBaseService> m_service;
    BackendRecord m_business;
    BackendRecord m_user;
};

// The order matters: the administrator can sign in only to a running server, and the user needs
// the id of the business it belongs to.
void PocketBaseServiceTest::initTestCase() {
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_admin = signedInAdmin(m_server);
    m_business = seedBusiness(*m_admin, {{"unique_code", "BOU-7G3K9"}, {"category", "boutique"}});
    m_user = seedUser(*m_admin, m_business.id(), {{"name", "Wanjiru"}, {"role", "admin"}});
    m_service = std::make_unique<PocketBaseService>(configFor(m_server.baseUrl()), m_connectivity, nullptr);
    QVERIFY(m_service->isInitialised());
}

// Signed in on this till alone, the first requests that need the server sign in for real: once.
void PocketBaseServiceTest::concurrentSignInsShareOneRequest() {
    PocketBaseService fresh(configFor(m_server.baseUrl()), m_connectivity, nullptr);
    // Gives the service a user and a password but no server sign-in yet. The password is the one
    // the server accepts, so the real sign-in that follows succeeds.
    fresh.signInOffline(m_user, m_user.getString("email"), kSeedPassword);
    Requests requests(fresh);
    LogCapture log;
    // Three empty strings mean that every caller succeeded, including the two that sent no request
    // of their own.
    QCOMPARE(mustRun(threeConcurrentSignIns(fresh)), (QStringList{QString(), QString(), QString()}));
    QCOMPARE(requests.count(kSignInPath), 1);
    QVERIFY(fresh.pb()->isTokenValid());
    QVERIFY(!fresh.isSignedInOffline());
    // The message is logged once for the shared sign-in, not once per caller.
    QCOMPARE(log.countStartingWith("✅ Signed in again as " + m_user.getString("email")), 1);

    // With a valid token nothing more is sent.
    mustRun(fresh.ensureSignedIn());
    // The count runs from the construction of `requests`, so a total that is still 1 shows that
    // the fourth call sent no sign-in.
    QCOMPARE(requests.count(kSignInPath), 1);
}

// A password the server no longer takes ends the session once for all callers; after that nothing
// is sent until someone signs in.
void PocketBaseServiceTest::concurrentSignInsShareTheFailure() {
    PocketBaseService wrong(configFor(m_server.baseUrl()), m_connectivity, nullptr);
    // The wrong password passes here unnoticed; it comes to light only when ensureSignedIn asks
    // the server.
    wrong.signInOffline(m_user, m_user.getString("email"), "changed-since");
    // The spy has to exist before the tasks start, or it would miss the signal.
    QSignalSpy lost(&wrong, &PocketBaseService::signInLost);
    Requests requests(wrong);
    const QStringList outcomes = mustRun(threeConcurrentSignIns(wrong));
    QCOMPARE(requests.count(kSignInPath), 1);
    // Checked before the loop, which would pass without comparing anything if the list were empty.
    QCOMPARE(outcomes.size(), 3);
    for (const QString& outcome : outcomes)
        QCOMPARE(outcome, QStringLiteral("You were signed out: the password was changed or the account "
                                         "removed. Please sign in again."));
    // Three callers fail, but the signal comes once, so a listener reacts to a lost session a
    // single time.
    QCOMPARE(lost.size(), 1);
    QVERIFY(!wrong.pb()->authRecord());

    // The error now differs from the first one: with the session gone, the call asks for a
    // sign-in. The request count stays at 1, so the server was not asked again.
    QCOMPARE(runTask(wrong.ensureSignedIn()).errorText(), PocketBaseService::kSignInNeeded);
    QCOMPARE(requests.count(kSignInPath), 1);
}

// An older till's .env still names the server's administrator: the till says once that it does
// not use them, and never signs in as the administrator.
void PocketBaseServiceTest::administratorSettingsAreNotUsed() {
    // Capturing starts before the service is built, so the message is caught whether the
    // constructor or a later call logs it.
    LogCapture log;
    PocketBaseService upgraded(
        configFor(m_server.baseUrl(), ZanoServerProcess::kAdminEmail, ZanoServerProcess::kAdminPassword),
        m_connectivity, nullptr);
    Requests requests(upgraded);
    mustRun(upgraded.login("BOU-7G3K9", m_user.getString("email"), kSeedPassword));
    // A data request after the login, so that the check below covers ordinary reading as well as
    // signing in.
    mustRun(upgraded.getBranches(m_business.id()));
    QCOMPARE(log.countStartingWith("ℹ️ PB_ADMIN_EMAIL and PB_ADMIN_PASSWORD in .env are not used"), 1);
    for (const QByteArray& sent : requests.sent) QVERIFY2(!sent.contains("/api/admins"), sent.constData());
    // Without this the loop above would also pass if nothing had been recorded at all.
    QVERIFY(!requests.sent.isEmpty());
}

void PocketBaseServiceTest::withoutConfigurationEverythingIsUninitialised() {
    // A null configuration is accepted by the constructor. The service then has no client, and
    // calls that need one fail with an error text rather than through a null pointer.
    PocketBaseService unloaded(nullptr, m_connectivity, nullptr);
    QVERIFY(!unloaded.isInitialised());
    QVERIFY(!unloaded.pb());
    QVERIFY(!unloaded.isLoggedIn());
    QVERIFY(!unloaded.currentUserEmail());
    // Both calls run to their end while the list is built. The credentials do not matter, since
    // the missing configuration is reported first.
    for (const QString& text : {runTask(unloaded.ensureSignedIn()).errorText(),
                                runTask(unloaded.login("BOU-7G3K9", "a@b.c", "x")).errorText()}) {
        QVERIFY2(text.startsWith("PocketBaseService is not initialised"), qPrintable(text));
    }
}

void PocketBaseServiceTest::loginTrimsAndUpperCasesTheCode() {
    // Blanks and lower case are tidied for the lookup only: "  bou-7g3k9 " finds the business
    // BOU-7G3K9, while result.businessCode below still holds what was typed.
    const auto outcome = runTask(service().login("  bou-7g3k9 ", m_user.getString("email"), kSeedPassword));
    QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
    // The value may be dereferenced only after the ok() check above, which leaves the test on
    // failure.
    const LoginResult& result = *outcome.value;
    QCOMPARE(result.businessCode, QStringLiteral("  bou-7g3k9 "));
    QCOMPARE(result.businessId, m_business.id());
    QCOMPARE(result.businessCategory, QStringLiteral("boutique"));
    QCOMPARE(result.userId, m_user.id());
    QCOMPARE(result.user.id(), m_user.id());
    QCOMPARE(result.role, QStringLiteral("admin"));
    QCOMPARE(result.userName, QStringLiteral("Wanjiru"));
    QVERIFY(service().isLoggedIn());
    QCOMPARE(service().currentUserEmail(), std::optional<QString>(m_user.getString("email")));

    // A QVariantMap keeps its keys sorted, so the expected list is alphabetical whatever the order
    // of insertion; "user" comes before "userId" because it is its prefix.
    const QVariantMap map = result.toVariantMap();
    QCOMPARE(map.keys(), (QStringList{"businessCategory", "businessCode", "businessId", "role", "user",
                                      "userId", "userName"}));
    QCOMPARE(map.value("user").toMap().value("id").toString(), m_user.id());
    service().logout();
}

void PocketBaseServiceTest::loginNameFallsBackToEmail() {
    // Seeded without a name, so login has only the e-mail address to report as userName.
    const BackendRecord nameless = seedUser(*m_admin, m_business.id());
    const auto outcome = runTask(service().login("BOU-7G3K9", nameless.getString("email"), kSeedPassword));
    QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
    QCOMPARE(outcome.value->userName, nameless.getString("email"));
    QCOMPARE(outcome.value->role, QStringLiteral("staff"));
    service().logout();
}

// Each row spoils one thing and keeps the rest valid, so the expected text can be traced to that
// one cause.
void PocketBaseServiceTest::loginFailures_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("which");  // whose e-mail: "ours", "other", "loner", "nobody"
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");

    QTest::newRow("unknown code") << "BOU-NOPE1"
                                  << "ours" << kSeedPassword << "Invalid business code";
    // Trimming turns the three blanks into an empty code, which is refused like an unknown one.
    QTest::newRow("empty code") << "   "
                                << "ours" << kSeedPassword << "Invalid business code";
    // If the quotes ended the string inside a filter, the rest would read as a second condition,
    // true for other businesses' codes. The row expects the whole text to be treated as one code
    // that does not exist.
    QTest::newRow("code that tries to widen the filter")
        << "X\" || unique_code != \""
        << "ours" << kSeedPassword << "Invalid business code";
    // A wrong password and an unknown address give the same text, so the answer does not tell
    // whether the account exists.
    QTest::newRow("wrong password") << "BOU-7G3K9"
                                    << "ours"
                                    << "wrong-password"
                                    << "Invalid email or password";
    QTest::newRow("unknown e-mail") << "BOU-7G3K9"
                                    << "nobody" << kSeedPassword << "Invalid email or password";
    // Whether another business has the code is not told.
    QTest::newRow("user of another business") << "BOU-7G3K9"
                                              << "other" << kSeedPassword << "Invalid business code";
    // Code and password are both right here; the login is refused because the account has no
    // business to compare with.
    QTest::newRow("account without a business")
        << "BOU-7G3K9"
        << "loner" << kSeedPassword << "User does not belong to this business";
}

void PocketBaseServiceTest::loginFailures() {
    QFETCH(QString, code);
    QFETCH(QString, which);
    QFETCH(QString, password);
    QFETCH(QString, expected);

    // Static because this function runs once per row: the records are seeded on the first row and
    // reused by the others. `other` gets a business of its own, so its id differs from m_business.
    static const BackendRecord other = seedUser(*m_admin, seedBusiness(*m_admin).id());
    static const BackendRecord loner =
        seedUser(*m_admin, QString(), {{"business_id", ""}, {"role", "admin"}});
    // A word other than the first three falls through to an address that is not seeded here, which
    // is how "nobody" works.
    const QString email = which == "ours"    ? m_user.getString("email")
                          : which == "other" ? other.getString("email")
                          : which == "loner" ? loner.getString("email")
                                             : QStringLiteral("nobody@zano.test");
    LogCapture log;
    const auto outcome = runTask(service().login(code, email, password));
    QCOMPARE(outcome.errorText(), expected);
    // A refused login leaves nobody signed in, also when the password was right.
    QVERIFY(!service().isLoggedIn());
    QVERIFY(!service().currentUserEmail());
    // Holds for the "wrong password" and "unknown e-mail" rows. The log keeps the authentication
    // failure in its own words, while the user sees the text from the row.
    if (expected.contains("email or password")) {
        QCOMPARE(log.countStartingWith("❌ User sign-in failed: Failed to authenticate."), 1);
        for (const QString& line : log.lines())
            QVERIFY2(!line.contains(password), "a password reached the log");
    }
}

void PocketBaseServiceTest::loginWithServerDownFailsWithBackendError() {
    PocketBaseService offline(configFor(ZanoServerProcess::unreachableUrl()), m_connectivity, nullptr);
    const auto error =
        runTask(offline.login("BOU-7G3K9", m_user.getString("email"), kSeedPassword)).errorAs<BackendError>();
    QVERIFY(error);
    // Status 0 marks a request that got no HTTP answer, as opposed to a refusal by the server.
    QCOMPARE(error->status(), 0);
    // The request that failed is the user's password sign-in, so login does not reach the business
    // lookup when the server is down.
    QVERIFY(error->url().endsWith("/api/collections/user/auth-with-password"));
}

void PocketBaseServiceTest::logoutForgetsTheSession() {
    mustRun(service().login("BOU-7G3K9", m_user.getString("email"), kSeedPassword));
    QVERIFY(service().isLoggedIn());
    service().logout();
    QVERIFY(!service().isLoggedIn());
    QVERIFY(!service().currentUserEmail());
    QVERIFY(!service().pb()->authRecord());
    // Made after the login and logout, so the empty list speaks for ensureSignedIn alone: without
    // a session it fails locally and sends nothing.
    Requests requests(service());
    QCOMPARE(runTask(service().ensureSignedIn()).errorText(), PocketBaseService::kSignInNeeded);
    QVERIFY(requests.sent.isEmpty());
}

QTEST_GUILESS_MAIN(PocketBaseServiceTest)
#include "pocketbase_service_test.moc"
