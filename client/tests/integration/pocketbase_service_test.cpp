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

const QByteArray kAdminSignInPath = "POST /api/admins/auth-with-password";

std::shared_ptr<const EnvFile> configFor(const QString& url, const QString& adminEmail,
                                         const QString& adminPassword) {
    QMap<QString, QString> values{{EnvFile::kPocketBaseUrlKey, url}};
    if (!adminEmail.isNull()) values.insert(EnvFile::kAdminEmailKey, adminEmail);
    if (!adminPassword.isNull()) values.insert(EnvFile::kAdminPasswordKey, adminPassword);
    return std::make_shared<const EnvFile>(values);
}

// Counts what the service's clients send while this lives.
struct Requests {
    explicit Requests(PocketBaseService& service) {
        for (BackendClient* client : {service.adminPb(), service.pb()})
            QObject::connect(
                client, &BackendClient::requestStarted, &context,
                [this](const QByteArray& verb, const QString& path) { sent << verb + ' ' + path.toUtf8(); });
    }
    int count(const QByteArray& entry) const { return static_cast<int>(sent.count(entry)); }
    QObject context;
    QByteArrayList sent;
};

// Three callers of ensureAdminAuth at once; the errors they ended with, empty for success.
QCoro::Task<QStringList> threeConcurrentSignIns(PocketBaseService& service) {
    auto first = service.ensureAdminAuth();
    auto second = service.ensureAdminAuth();
    auto third = service.ensureAdminAuth();
    QStringList outcomes;
    for (auto* task : {&first, &second, &third}) {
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

class PocketBaseServiceTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void concurrentAdminSignInsShareOneRequest();
    void concurrentAdminSignInsShareTheFailure();
    void missingAdminSettingsFailWithoutSigningIn_data();
    void missingAdminSettingsFailWithoutSigningIn();
    void withoutConfigurationEverythingIsUninitialised();
    void loginTrimsAndUpperCasesTheCode();
    void loginNameFallsBackToEmail();
    void loginFailures_data();
    void loginFailures();
    void loginWithServerDownFailsWithBackendError();
    void logoutKeepsAdminSignedIn();

private:
    PocketBaseService& service() { return *m_service; }

    ZanoServerProcess m_server;
    std::unique_ptr<BackendClient> m_admin;
    FakeConnectivity m_connectivity;
    std::unique_ptr<PocketBaseService> m_service;
    BackendRecord m_business;
    BackendRecord m_user;
};

void PocketBaseServiceTest::initTestCase() {
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_admin = signedInAdmin(m_server);
    m_business = seedBusiness(*m_admin, {{"unique_code", "BOU-7G3K9"}, {"category", "boutique"}});
    m_user = seedUser(*m_admin, m_business.id(), {{"name", "Wanjiru"}, {"role", "admin"}});
    m_service = std::make_unique<PocketBaseService>(
        configFor(m_server.baseUrl(), ZanoServerProcess::kAdminEmail, ZanoServerProcess::kAdminPassword),
        m_connectivity, nullptr);
    QVERIFY(m_service->isInitialised());
}

void PocketBaseServiceTest::concurrentAdminSignInsShareOneRequest() {
    PocketBaseService fresh(
        configFor(m_server.baseUrl(), ZanoServerProcess::kAdminEmail, ZanoServerProcess::kAdminPassword),
        m_connectivity, nullptr);
    Requests requests(fresh);
    LogCapture log;
    QCOMPARE(mustRun(threeConcurrentSignIns(fresh)), (QStringList{QString(), QString(), QString()}));
    QCOMPARE(requests.count(kAdminSignInPath), 1);
    QVERIFY(fresh.adminPb()->isTokenValid());
    QCOMPARE(log.countStartingWith("✅ Superuser (Admin) authenticated successfully"), 1);

    // With a valid token nothing more is sent.
    mustRun(fresh.ensureAdminAuth());
    QCOMPARE(requests.count(kAdminSignInPath), 1);
}

void PocketBaseServiceTest::concurrentAdminSignInsShareTheFailure() {
    PocketBaseService wrong(configFor(m_server.baseUrl(), ZanoServerProcess::kAdminEmail, "not-the-password"),
                            m_connectivity, nullptr);
    Requests requests(wrong);
    LogCapture log;
    const QStringList outcomes = mustRun(threeConcurrentSignIns(wrong));
    QCOMPARE(requests.count(kAdminSignInPath), 1);
    QCOMPARE(outcomes.size(), 3);
    for (const QString& outcome : outcomes) {
        QCOMPARE(outcome, QStringLiteral("Failed to authenticate."));
    }
    QCOMPARE(log.countStartingWith("❌ Superuser auth failed: Failed to authenticate."), 1);

    // A later call tries again.
    QVERIFY(!runTask(wrong.ensureAdminAuth()).ok());
    QCOMPARE(requests.count(kAdminSignInPath), 2);
}

void PocketBaseServiceTest::missingAdminSettingsFailWithoutSigningIn_data() {
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::newRow("no e-mail") << QString() << "secret";
    QTest::newRow("no password") << "admin@zano.test" << QString();
    QTest::newRow("empty password") << "admin@zano.test"
                                    << "";
}

void PocketBaseServiceTest::missingAdminSettingsFailWithoutSigningIn() {
    QFETCH(QString, email);
    QFETCH(QString, password);
    PocketBaseService unconfigured(configFor(m_server.baseUrl(), email, password), m_connectivity, nullptr);
    Requests requests(unconfigured);
    const auto error = runTask(unconfigured.ensureAdminAuth()).errorAs<AppException>();
    QVERIFY(error);
    QVERIFY2(error->message().contains("PB_ADMIN_EMAIL") && error->message().contains("PB_ADMIN_PASSWORD"),
             qPrintable(error->message()));
    QVERIFY(requests.sent.isEmpty());
}

void PocketBaseServiceTest::withoutConfigurationEverythingIsUninitialised() {
    PocketBaseService unloaded(nullptr, m_connectivity, nullptr);
    QVERIFY(!unloaded.isInitialised());
    QVERIFY(!unloaded.pb());
    QVERIFY(!unloaded.isLoggedIn());
    QVERIFY(!unloaded.currentUserEmail());
    for (const QString& text : {runTask(unloaded.ensureAdminAuth()).errorText(),
                                runTask(unloaded.login("BOU-7G3K9", "a@b.c", "x")).errorText()}) {
        QVERIFY2(text.startsWith("PocketBaseService is not initialised"), qPrintable(text));
    }
}

void PocketBaseServiceTest::loginTrimsAndUpperCasesTheCode() {
    const auto outcome = runTask(service().login("  bou-7g3k9 ", m_user.getString("email"), kSeedPassword));
    QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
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

    const QVariantMap map = result.toVariantMap();
    QCOMPARE(map.keys(), (QStringList{"businessCategory", "businessCode", "businessId", "role", "user",
                                      "userId", "userName"}));
    QCOMPARE(map.value("user").toMap().value("id").toString(), m_user.id());
    service().logout();
}

void PocketBaseServiceTest::loginNameFallsBackToEmail() {
    const BackendRecord nameless = seedUser(*m_admin, m_business.id());
    const auto outcome = runTask(service().login("BOU-7G3K9", nameless.getString("email"), kSeedPassword));
    QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
    QCOMPARE(outcome.value->userName, nameless.getString("email"));
    QCOMPARE(outcome.value->role, QStringLiteral("staff"));
    service().logout();
}

void PocketBaseServiceTest::loginFailures_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("which");  // whose e-mail: "ours", "other", "nobody"
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("expected");

    QTest::newRow("unknown code") << "BOU-NOPE1"
                                  << "ours" << kSeedPassword << "Invalid business code";
    QTest::newRow("empty code") << "   "
                                << "ours" << kSeedPassword << "Invalid business code";
    QTest::newRow("code that tries to widen the filter")
        << "X\" || unique_code != \""
        << "ours" << kSeedPassword << "Invalid business code";
    QTest::newRow("wrong password") << "BOU-7G3K9"
                                    << "ours"
                                    << "wrong-password"
                                    << "Invalid email or password";
    QTest::newRow("unknown e-mail") << "BOU-7G3K9"
                                    << "nobody" << kSeedPassword << "Invalid email or password";
    QTest::newRow("user of another business")
        << "BOU-7G3K9"
        << "other" << kSeedPassword << "User does not belong to this business";
}

void PocketBaseServiceTest::loginFailures() {
    QFETCH(QString, code);
    QFETCH(QString, which);
    QFETCH(QString, password);
    QFETCH(QString, expected);

    static const BackendRecord other = seedUser(*m_admin, seedBusiness(*m_admin).id());
    const QString email = which == "ours"    ? m_user.getString("email")
                          : which == "other" ? other.getString("email")
                                             : QStringLiteral("nobody@zano.test");
    LogCapture log;
    const auto outcome = runTask(service().login(code, email, password));
    QCOMPARE(outcome.errorText(), expected);
    // A refused login leaves nobody signed in, also when the password was right.
    QVERIFY(!service().isLoggedIn());
    QVERIFY(!service().currentUserEmail());
    if (expected.contains("email or password")) {
        QCOMPARE(log.countStartingWith("❌ User sign-in failed: Failed to authenticate."), 1);
        for (const QString& line : log.lines())
            QVERIFY2(!line.contains(password), "a password reached the log");
    }
}

void PocketBaseServiceTest::loginWithServerDownFailsWithBackendError() {
    PocketBaseService offline(configFor(ZanoServerProcess::unreachableUrl(), ZanoServerProcess::kAdminEmail,
                                        ZanoServerProcess::kAdminPassword),
                              m_connectivity, nullptr);
    const auto error =
        runTask(offline.login("BOU-7G3K9", m_user.getString("email"), kSeedPassword)).errorAs<BackendError>();
    QVERIFY(error);
    QCOMPARE(error->status(), 0);
    QVERIFY(error->url().endsWith("/api/admins/auth-with-password"));
}

void PocketBaseServiceTest::logoutKeepsAdminSignedIn() {
    mustRun(service().login("BOU-7G3K9", m_user.getString("email"), kSeedPassword));
    QVERIFY(service().isLoggedIn());
    service().logout();
    QVERIFY(!service().isLoggedIn());
    QVERIFY(!service().currentUserEmail());
    QVERIFY(!service().pb()->authRecord());
    QVERIFY(service().adminPb()->isTokenValid());
}

QTEST_GUILESS_MAIN(PocketBaseServiceTest)
#include "pocketbase_service_test.moc"
