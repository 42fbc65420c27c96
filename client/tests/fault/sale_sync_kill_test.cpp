#include "fault_proxy.h"
#include "stocked_shop.h"
#include "task_runner.h"

#include <QProcess>
#include <QtTest>

#include <csignal>

// A till that dies (power cut, kill -9) while it sends the sales it queued offline. The sending
// process here is this test binary started again as a child: it opens the till's store, signs in
// and syncs, through a proxy that slows every request, and is killed once the proxy has passed a
// given number of its requests on. The till then starts again and syncs. Whatever request it
// died at, the queued sale ends up recorded exactly once and leaves the queue.
namespace {

const char* const kChildVariable = "ZANO_SALE_SYNC_CHILD";

// The child: ZANO_SALE_SYNC_CHILD=store dir|server url|business code|user e-mail|business id|user id.
int runSyncingTill(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = qEnvironmentVariable(kChildVariable).split(QLatin1Char('|'));
    if (args.size() != 6) return 2;
    BoxStore store(args[0]);
    store.openBox(PocketBaseService::kItemsCacheBox);
    store.openBox(PocketBaseService::kPendingSalesBox);
    store.openBox(QStringLiteral("auth"));
    FakeConnectivity connectivity;
    const auto config = std::make_shared<const EnvFile>(
        QMap<QString, QString>{{EnvFile::kPocketBaseUrlKey, args[1]},
                               {EnvFile::kAdminEmailKey, ZanoServerProcess::kAdminEmail},
                               {EnvFile::kAdminPasswordKey, ZanoServerProcess::kAdminPassword}});
    PocketBaseService service(config, connectivity, &store);
    if (!runTask(service.login(args[2], args[3], kSeedPassword))) return 3;
    return runTask(service.syncPendingSales(args[4])) ? 0 : 4;
}

}  // namespace

class SaleSyncKillTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void killedWhileSending_data();
    void killedWhileSending();

private:
    using Goods = StockedShop;
    // Queues one three-line sale in a till store of its own and returns its receipt number.
    QString queueSale(const Goods& goods, const QString& storeDir);
    // Starts the syncing till through `proxy`; kills it once the proxy has passed `requests` on.
    bool runTillUntilKilled(const Goods& goods, const QString& storeDir, FaultProxy& proxy, int requests);

    ShopFixture m_fx;
    int m_requestsPerSync = 0;
};

QString SaleSyncKillTest::queueSale(const Goods& goods, const QString& storeDir) {
    BoxStore store(storeDir);
    store.openBox(PocketBaseService::kPendingSalesBox);
    const std::unique_ptr<PocketBaseService> till = m_fx.makeService(&store);
    const QString receiptNo = PocketBaseService::generateReceiptNo();
    mustRun(till->queueSale(m_fx.sale(goods.shop, goods.lines, 140, receiptNo)));
    return receiptNo;
}

bool SaleSyncKillTest::runTillUntilKilled(const Goods& goods, const QString& storeDir, FaultProxy& proxy,
                                          int requests) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildVariable),
               QStringList{storeDir, proxy.baseUrl(), goods.shop.business.getString("unique_code"),
                           goods.shop.userEmail(), goods.shop.businessId(), goods.shop.userId()}
                   .join(QLatin1Char('|')));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const int before = proxy.requestCount();
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForStarted(10000)) return false;
    const bool reached = QTest::qWaitFor(
        [&] { return proxy.requestCount() - before >= requests || child.state() == QProcess::NotRunning; },
        60000);
    if (child.state() != QProcess::NotRunning) ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    child.waitForFinished(10000);
    return reached;
}

void SaleSyncKillTest::initTestCase() {
    m_fx.start();
    // How many requests a till makes from start to a finished sync, counted without a kill.
    const Goods goods = stockedShop(m_fx);
    QTemporaryDir storeDir;
    const QString receiptNo = queueSale(goods, storeDir.path());
    FaultProxy proxy(m_fx.server.port());
    QVERIFY(runTillUntilKilled(goods, storeDir.path(), proxy, 1000));
    QCOMPARE(m_fx.sales(goods.shop, receiptNo).size(), 1);
    m_requestsPerSync = proxy.requestCount();
    QVERIFY(m_requestsPerSync >= 3);
}

void SaleSyncKillTest::killedWhileSending_data() {
    QTest::addColumn<int>("requests");
    for (int n = 1; n < m_requestsPerSync; ++n) QTest::addRow("killed after request %d", n) << n;
}

void SaleSyncKillTest::killedWhileSending() {
    QFETCH(int, requests);
    const Goods goods = stockedShop(m_fx);
    QTemporaryDir storeDir;
    const QString receiptNo = queueSale(goods, storeDir.path());

    FaultProxy slow(m_fx.server.port());
    // Slow enough that the kill lands while the next request is on its way.
    slow.setLatency(300);
    QVERIFY(runTillUntilKilled(goods, storeDir.path(), slow, requests));

    // The till starts again and sends what its store still holds.
    FaultProxy direct(m_fx.server.port());
    QVERIFY(runTillUntilKilled(goods, storeDir.path(), direct, 1000));
    {
        BoxStore store(storeDir.path());
        store.openBox(PocketBaseService::kPendingSalesBox);
        const std::unique_ptr<PocketBaseService> till = m_fx.makeService(&store);
        QCOMPARE(till->pendingSales(goods.shop.businessId()).count, 0);
    }
    const QList<qint64> left{9, 8, 7};
    for (int i = 0; i < goods.itemIds.size(); ++i)
        QCOMPARE(m_fx.branchStock(goods.shop, goods.itemIds[i]), left[i]);
    QCOMPARE(m_fx.ledger(goods.shop, receiptNo).size(), 3);
    QCOMPARE(m_fx.sales(goods.shop).size(), 1);
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(kChildVariable)) return runSyncingTill(argc, argv);
    QCoreApplication app(argc, argv);
    SaleSyncKillTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "sale_sync_kill_test.moc"
