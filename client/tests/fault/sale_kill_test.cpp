#include "fault_proxy.h"
#include "stocked_shop.h"
#include "task_runner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <cstdio>

// A till that dies (power cut, kill -9) in the middle of a sale: while it records a sale made at
// the checkout, and while it sends the sales it queued offline. The till here is this test binary
// started again as a child: it opens the till's store, signs in, and sells or syncs through a proxy
// that slows every request; it is killed once the proxy has passed a given number of the sale's
// requests on. The till then starts again and syncs. Whatever request it died at, the sale ends up
// recorded exactly once and leaves the queue.
namespace {

const char* const kChildVariable = "ZANO_SALE_KILL_CHILD";
const char* const kLinesVariable = "ZANO_SALE_KILL_LINES";
// Printed by the child once it is signed in, so only the sale's own requests are counted.
const char kSellingMark[] = "selling";

enum class TillWork { Sync, Sell };

// The child: ZANO_SALE_KILL_CHILD=sync|sell, store dir, server url, business code, user e-mail,
// business id, user id, branch id, receipt number (joined with '|'); the sale's lines in
// ZANO_SALE_KILL_LINES as JSON.
int runTill(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = qEnvironmentVariable(kChildVariable).split(QLatin1Char('|'));
    if (args.size() != 9) return 2;
    BoxStore store(args[1]);
    store.openBox(PocketBaseService::kItemsCacheBox);
    store.openBox(PocketBaseService::kPendingSalesBox);
    store.openBox(QStringLiteral("auth"));
    FakeConnectivity connectivity;
    const auto config =
        std::make_shared<const EnvFile>(QMap<QString, QString>{{EnvFile::kPocketBaseUrlKey, args[2]}});
    PocketBaseService service(config, connectivity, &store);
    if (!runTask(service.login(args[3], args[4], kSeedPassword))) return 3;
    std::printf("%s\n", kSellingMark);
    std::fflush(stdout);
    if (args[0] == QLatin1String("sync")) return runTask(service.syncPendingSales(args[5])) ? 0 : 4;

    SaleLines lines;
    for (const QJsonValue& line : QJsonDocument::fromJson(qgetenv(kLinesVariable)).array())
        lines.append(line.toObject());
    const SaleRequest sale(args[7], args[5], lines, QStringLiteral("Cash"), std::nullopt, 140, args[8],
                           args[4], args[6]);
    const auto sold = runTask(service.sellOrQueue(sale, true));
    return sold && sold->fate == PocketBaseService::SaleFate::Recorded ? 0 : 5;
}

}  // namespace

class SaleKillTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void killedWhileSending_data();
    void killedWhileSending();

private:
    using Goods = StockedShop;
    // Queues one three-line sale in a till store of its own and returns its receipt number.
    QString queueSale(const Goods& goods, const QString& storeDir);
    // Starts a till doing `work` through `proxy`; kills it once the proxy has passed `requests` on
    // after the till signed in. Returns how many it passed on after the sign-in, -1 when the till
    // never signed in.
    int runTillUntilKilled(TillWork work, const Goods& goods, const QString& storeDir,
                           const QString& receiptNo, FaultProxy& proxy, int requests);
    // How many requests `work` takes once signed in, counted on a run without a kill.
    int requestsOf(TillWork work);

    ShopFixture m_fx;
    QMap<TillWork, int> m_requests;
};

QString SaleKillTest::queueSale(const Goods& goods, const QString& storeDir) {
    BoxStore store(storeDir);
    store.openBox(PocketBaseService::kPendingSalesBox);
    const std::unique_ptr<PocketBaseService> till = m_fx.makeService(&store);
    const QString receiptNo = PocketBaseService::generateReceiptNo();
    mustRun(till->queueSale(m_fx.sale(goods.shop, goods.lines, 140, receiptNo)));
    return receiptNo;
}

int SaleKillTest::runTillUntilKilled(TillWork work, const Goods& goods, const QString& storeDir,
                                     const QString& receiptNo, FaultProxy& proxy, int requests) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(
        QString::fromLatin1(kChildVariable),
        QStringList{work == TillWork::Sync ? QStringLiteral("sync") : QStringLiteral("sell"), storeDir,
                    proxy.baseUrl(), goods.shop.business.getString("unique_code"), goods.shop.userEmail(),
                    goods.shop.businessId(), goods.shop.userId(), goods.shop.branchId(), receiptNo}
            .join(QLatin1Char('|')));
    QJsonArray lines;
    for (const QJsonObject& line : goods.lines) lines.append(line);
    env.insert(QString::fromLatin1(kLinesVariable),
               QString::fromUtf8(QJsonDocument(lines).toJson(QJsonDocument::Compact)));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {});
    if (!child.waitForStarted(10000)) return -1;
    const bool signedIn =
        QTest::qWaitFor([&] { return child.canReadLine() || child.state() == QProcess::NotRunning; },
                        60000) &&
        child.readLine().trimmed() == kSellingMark;
    const int before = proxy.requestCount();
    // The count itself is the answer: a till that ended first passed fewer on.
    if (signedIn)
        (void)QTest::qWaitFor(
            [&] {
                return proxy.requestCount() - before >= requests || child.state() == QProcess::NotRunning;
            },
            60000);
    if (child.state() != QProcess::NotRunning) ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    child.waitForFinished(10000);
    return signedIn ? proxy.requestCount() - before : -1;
}

int SaleKillTest::requestsOf(TillWork work) {
    const Goods goods = stockedShop(m_fx);
    QTemporaryDir storeDir;
    const QString receiptNo =
        work == TillWork::Sync ? queueSale(goods, storeDir.path()) : PocketBaseService::generateReceiptNo();
    FaultProxy proxy(m_fx.server.port());
    const int requests = runTillUntilKilled(work, goods, storeDir.path(), receiptNo, proxy, 1000);
    return m_fx.sales(goods.shop, receiptNo).size() == 1 ? requests : -1;
}

void SaleKillTest::initTestCase() {
    m_fx.start();
    for (const TillWork work : {TillWork::Sync, TillWork::Sell}) {
        m_requests[work] = requestsOf(work);
        QVERIFY(m_requests[work] >= 2);
    }
}

void SaleKillTest::killedWhileSending_data() {
    QTest::addColumn<bool>("atCheckout");
    QTest::addColumn<int>("requests");
    for (int n = 0; n < m_requests[TillWork::Sync]; ++n)
        QTest::addRow("queued sale, killed after request %d", n) << false << n;
    // From the first request on: the sale is in the till's queue before its first request leaves.
    for (int n = 1; n < m_requests[TillWork::Sell]; ++n)
        QTest::addRow("checkout sale, killed after request %d", n) << true << n;
}

void SaleKillTest::killedWhileSending() {
    QFETCH(bool, atCheckout);
    QFETCH(int, requests);
    const TillWork work = atCheckout ? TillWork::Sell : TillWork::Sync;
    const Goods goods = stockedShop(m_fx);
    QTemporaryDir storeDir;
    const QString receiptNo =
        work == TillWork::Sync ? queueSale(goods, storeDir.path()) : PocketBaseService::generateReceiptNo();

    FaultProxy slow(m_fx.server.port());
    // Slow enough that the kill lands while the next request is on its way.
    slow.setLatency(300);
    QVERIFY(runTillUntilKilled(work, goods, storeDir.path(), receiptNo, slow, requests) >= requests);

    // The till starts again and sends what its store still holds.
    FaultProxy direct(m_fx.server.port());
    QVERIFY(runTillUntilKilled(TillWork::Sync, goods, storeDir.path(), receiptNo, direct, 1000) >= 0);
    {
        BoxStore store(storeDir.path());
        store.openBox(PocketBaseService::kPendingSalesBox);
        const std::unique_ptr<PocketBaseService> till = m_fx.makeService(&store);
        QCOMPARE(till->pendingSales(goods.shop.businessId()).count, 0);
    }
    QCOMPARE(m_fx.sales(goods.shop).size(), 1);
    const QList<qint64> left{9, 8, 7};
    for (int i = 0; i < goods.itemIds.size(); ++i)
        QCOMPARE(m_fx.branchStock(goods.shop, goods.itemIds[i]), left[i]);
    QCOMPARE(m_fx.ledger(goods.shop, receiptNo).size(), 3);
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet(kChildVariable)) return runTill(argc, argv);
    QCoreApplication app(argc, argv);
    SaleKillTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "sale_kill_test.moc"
