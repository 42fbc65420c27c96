/*
 * Runs the audit log methods of PocketBaseService against a server process that is started once
 * and shared by the tests. A separate admin client seeds businesses and users and counts stored
 * entries, so what the service reports is checked against what the server holds. Writing an entry
 * reports success even when it is skipped or fails, so the captured log lines are what tell the
 * outcomes apart. Stored entries outlive the test that wrote them, so a test either compares
 * counts before and after or uses a business of its own.
 */
#include "backend_seed.h"
#include "core/config/env_file.h"
#include "core/services/pocketbase_service.h"
#include "fake_connectivity.h"
#include "log_capture.h"
#include "task_runner.h"
#include "zano_server_process.h"

#include <QJsonArray>
#include <QtTest>

namespace {

std::shared_ptr<const EnvFile> configFor(const QString& url) {
    return std::make_shared<const EnvFile>(QMap<QString, QString>{{EnvFile::kPocketBaseUrlKey, url}});
}

// Holds a nested array and a fractional amount, so comparing it whole with the stored entry shows
// that the details survive the trip through the server unchanged.
QJsonObject saleDetails() {
    return QJsonObject{
        {"receipt_no", "RCPT-1"},
        {"total_amount", 1250.5},
        {"payment_method", "Cash"},
        {"items_count", 1},
        {"payment_reference", "N/A"},
        {"items",
         QJsonArray{QJsonObject{{"item_id", "i1"}, {"name", "Gin"}, {"quantity", 1}, {"price", 1250.5}}}}};
}

}  // namespace

class AuditTrailTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void entryCarriesTheBusinessOfTheSignedInUser();
    void skipsWithoutSignedInUser();
    void skipsWhenUserHasNoBusiness();
    void writeFailureIsLoggedAndSwallowed();
    void readsEveryEntryNewestFirst();
    void readFailureGivesEmptyList();

private:
    int auditEntriesOf(const QString& businessId);

    // Members are destroyed in reverse order: the service goes before the connectivity object it
    // was given, and the server goes last.
    ZanoServerProcess m_server;
    std::unique_ptr<BackendClient> m_admin;
    FakeConnectivity m_connectivity;
    std::unique_ptr<PocketBaseService> m_service;
    BackendRecord m_business;
    BackendRecord m_user;
};

void AuditTrailTest::initTestCase() {
    QString error;
    // A failure here makes Qt Test skip the test functions, so they can rely on the members set
    // below.
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_admin = signedInAdmin(m_server);
    m_business = seedBusiness(*m_admin);
    m_user = seedUser(*m_admin, m_business.id(), {{"role", "admin"}});
    m_service = std::make_unique<PocketBaseService>(configFor(m_server.baseUrl()), m_connectivity, nullptr);
}

// Runs before each test function. Without it, the sign-in of an earlier test would carry over and
// skipsWithoutSignedInUser would write an entry.
void AuditTrailTest::init() {
    m_service->logout();
}

int AuditTrailTest::auditEntriesOf(const QString& businessId) {
    // Asks for a page of one record, since only the total of matches is used.
    return mustRun(m_admin->getList("audit_logs", {1, 1, "business_id = \"" + businessId + '"'})).totalItems;
}

void AuditTrailTest::entryCarriesTheBusinessOfTheSignedInUser() {
    mustRun(m_service->login(m_business.getString("unique_code"), m_user.getString("email"), kSeedPassword));
    const QString elsewhere = seedBusiness(*m_admin).id();
    LogCapture log;
    // The caller acts for another business id; the entry still goes to the signed-in user's business.
    QVERIFY(
        runTask(m_service->logAuditAction("sale_completed", saleDetails(), "seller@zano.test", m_user.id()))
            .ok());
    QCOMPARE(log.countStartingWith("✅ Audit log created: sale_completed"), 1);
    QCOMPARE(auditEntriesOf(elsewhere), 0);

    const QList<BackendRecord> entries = mustRun(m_service->getAuditLogs(m_business.id()));
    // Exactly one holds because no other test stores an entry for this business.
    QCOMPARE(entries.size(), 1);
    const BackendRecord& entry = entries.first();
    QCOMPARE(entry.getString("business_id"), m_business.id());
    QCOMPARE(entry.getString("user"), m_user.id());
    QCOMPARE(entry.getString("user_email"), QStringLiteral("seller@zano.test"));
    QCOMPARE(entry.getString("action"), QStringLiteral("sale_completed"));
    QCOMPARE(entry.getMap("details"), saleDetails());
    QCOMPARE(log.countStartingWith("✅ Loaded 1 audit logs"), 1);
}

void AuditTrailTest::skipsWithoutSignedInUser() {
    // The business may already hold the entry of an earlier test, so the count is compared with
    // this one and not with zero.
    const int before = auditEntriesOf(m_business.id());
    LogCapture log;
    QVERIFY(
        runTask(m_service->logAuditAction("receipt_shared", {{"receipt_no", "RCPT-2"}}, "a@b.c", "u1")).ok());
    QCOMPARE(log.countStartingWith("⚠️ Skipping audit log: No authenticated user"), 1);
    QCOMPARE(auditEntriesOf(m_business.id()), before);
}

void AuditTrailTest::skipsWhenUserHasNoBusiness() {
    const BackendRecord loner = seedUser(*m_admin, QString(), {{"business_id", ""}});
    // Signs in on the client directly, because login() needs a business code and this user belongs
    // to no business.
    mustRun(m_service->pb()->authWithPassword("user", loner.getString("email"), kSeedPassword));
    LogCapture log;
    QVERIFY(runTask(m_service->logAuditAction("remove_from_cart", {{"item_id", "i1"}}, "a@b.c", loner.id()))
                .ok());
    QCOMPARE(log.countStartingWith("⚠️ Skipping audit log: No business_id"), 1);
    QCOMPARE(auditEntriesOf(QString()), 0);
}

void AuditTrailTest::writeFailureIsLoggedAndSwallowed() {
    // A service of its own, so the shared one keeps its working server address.
    PocketBaseService unreachable(configFor(ZanoServerProcess::unreachableUrl()), m_connectivity, nullptr);
    // Signed in on this till alone; the server is gone by the time the entry is written.
    unreachable.signInOffline(m_user, m_user.getString("email"), kSeedPassword);
    LogCapture log;
    QVERIFY(
        runTask(unreachable.logAuditAction("decrease_cart_quantity",
                                           {{"old_quantity", 3}, {"new_quantity", 2}}, "a@b.c", m_user.id()))
            .ok());
    // Matches only up to the address, which the message goes on to name.
    QCOMPARE(log.countStartingWith("❌ Failed to log audit action: Cannot reach the server at "), 1);
}

void AuditTrailTest::readsEveryEntryNewestFirst() {
    // More than a page of the server's largest, so that the log is read page after page.
    constexpr int kEntries = 520;
    // A fresh business keeps entries of other tests out of the exact count below.
    const BackendRecord business = seedBusiness(*m_admin);
    const BackendRecord owner = seedUser(*m_admin, business.id(), {{"role", "admin"}});
    mustRun(m_service->login(business.getString("unique_code"), owner.getString("email"), kSeedPassword));
    QList<BatchRequest> requests;
    for (int i = 0; i < kEntries; ++i)
        requests.append(
            BatchRequest("POST", BackendClient::recordsUrl("audit_logs"),
                         QJsonObject{{"business_id", business.id()},
                                     {"action", "receipt_shared"},
                                     {"details", QJsonObject{{"receipt_no", QString::number(i)}}}}));
    mustRun(m_admin->batch(requests));

    const QList<BackendRecord> entries = mustRun(m_service->getAuditLogs(business.id()));
    QCOMPARE(entries.size(), kEntries);
    // Collects distinct ids: if one entry came back on two pages in place of another, the list
    // would still hold 520 but this set only 519.
    QSet<QString> read;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        read.insert(entries[i].id());
        // Equal times are allowed, as entries written in one batch can share a creation time.
        if (i > 0) QVERIFY(entries[i - 1].created() >= entries[i].created());
    }
    QCOMPARE(read.size(), kEntries);
}

void AuditTrailTest::readFailureGivesEmptyList() {
    PocketBaseService signedOut(configFor(m_server.baseUrl()), m_connectivity, nullptr);
    LogCapture log;
    const auto outcome = runTask(signedOut.getAuditLogs(m_business.id()));
    QVERIFY(outcome.ok());
    // Reached only when the outcome is ok, since QVERIFY returns from the test on failure. The
    // list alone looks like a business without entries; the log line below shows that the read
    // failed.
    QVERIFY(outcome.value->isEmpty());
    QCOMPARE(log.countStartingWith("❌ getAuditLogs failed: " + PocketBaseService::kSignInNeeded), 1);
}

QTEST_GUILESS_MAIN(AuditTrailTest)
#include "audit_trail_test.moc"
