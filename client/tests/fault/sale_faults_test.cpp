#include "core/backend/backend_error.h"
#include "fault_proxy.h"
#include "stocked_shop.h"
#include "task_runner.h"

#include <QtTest>

Q_DECLARE_METATYPE(FaultProxy::Cut)

// A three-line sale whose every request, one at a time, is cut on its way to the server or on the
// way back (the server did the work, the device never heard). What the device then does is what
// checkout does: a sale the server did not answer is queued and sent by the next sync. Whatever
// was cut, the sale ends up recorded exactly once: each branch's stock taken off once, one ledger
// entry per line, one sale record and one "sale_completed" audit entry.
class SaleFaultsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void everyRequestCut_data();
    void everyRequestCut();
    void serverWithoutBatchesRecordsStepByStep();

private:
    struct Device {
        std::unique_ptr<FaultProxy> proxy;
        std::unique_ptr<PocketBaseService> service;
    };
    using Goods = StockedShop;
    Device device(const Shop& shop);
    SaleRequest sale(const Goods& goods, const QString& receiptNo) {
        return m_fx.sale(goods.shop, goods.lines, 140, receiptNo);
    }

    ShopFixture m_fx;
    int m_requestsPerSale = 0;
};

SaleFaultsTest::Device SaleFaultsTest::device(const Shop& shop) {
    Device device;
    device.proxy = std::make_unique<FaultProxy>(m_fx.server.port());
    device.service = std::make_unique<PocketBaseService>(m_fx.config(device.proxy->baseUrl()),
                                                         m_fx.connectivity, m_fx.store.get());
    device.service->pb()->setRequestTimeout(2000);
    mustRun(device.service->login(shop.business.getString("unique_code"), shop.userEmail(), kSeedPassword));
    return device;
}

void SaleFaultsTest::initTestCase() {
    m_fx.start();
    // How many requests a sale takes, counted on a sale without faults.
    const Goods goods = stockedShop(m_fx);
    const Device clean = device(goods.shop);
    const int before = clean.proxy->requestCount();
    mustRun(clean.service->createSale(sale(goods, PocketBaseService::generateReceiptNo())));
    m_requestsPerSale = clean.proxy->requestCount() - before;
    QVERIFY(m_requestsPerSale >= 2);
    // The sale ends with its one batch, which carries the items' totals as well.
    const QStringList sent = clean.proxy->requests();
    QCOMPARE(sent.last(), QStringLiteral("POST /api/batch"));
    QCOMPARE(sent.count("POST /api/batch"), 1);
}

void SaleFaultsTest::everyRequestCut_data() {
    QTest::addColumn<int>("request");
    QTest::addColumn<FaultProxy::Cut>("cut");
    for (int n = 1; n <= m_requestsPerSale; ++n) {
        QTest::addRow("request %d, before the server", n) << n << FaultProxy::Cut::BeforeServer;
        QTest::addRow("request %d, answer lost", n) << n << FaultProxy::Cut::AfterAnswer;
    }
}

void SaleFaultsTest::everyRequestCut() {
    QFETCH(int, request);
    QFETCH(FaultProxy::Cut, cut);
    const Goods goods = stockedShop(m_fx);
    const Device cashier = device(goods.shop);
    const SaleRequest made = sale(goods, PocketBaseService::generateReceiptNo());

    cashier.proxy->cutRequest(request, cut);
    const Outcome<BackendRecord> first = runTask(cashier.service->createSale(made));
    if (!first.ok()) {
        // Only a sale the server never answered may be queued; a refusal would be a fault here.
        const std::optional<BackendError> error = first.errorAs<BackendError>();
        QVERIFY2(error && error->status() == 0, qPrintable(first.errorText()));
        mustRun(cashier.service->queueSale(made));
        mustRun(cashier.service->syncPendingSales(goods.shop.businessId()));
    }

    QCOMPARE(cashier.service->pendingSales(goods.shop.businessId()).count, 0);
    const QList<qint64> left{9, 8, 7};
    for (int i = 0; i < goods.itemIds.size(); ++i)
        QCOMPARE(m_fx.branchStock(goods.shop, goods.itemIds[i]), left[i]);
    // The items' totals move in the sale's own batch: right after every cut.
    for (int i = 0; i < goods.itemIds.size(); ++i) QCOMPARE(m_fx.itemStock(goods.itemIds[i]), left[i]);
    QCOMPARE(m_fx.ledger(goods.shop, made.receiptNo).size(), 3);
    QCOMPARE(m_fx.sales(goods.shop).size(), 1);
    int completed = 0;
    for (const BackendRecord& entry : m_fx.auditEntries(goods.shop))
        completed += entry.getString("action") == QStringLiteral("sale_completed");
    QCOMPARE(completed, 1);
}

// A server without the batch endpoint gets the request sequence of servers before it, once, and is
// remembered: the next sale does not ask for a batch again. Each sale has its audit entry for its
// own seller, also a queued one sent by a till where nobody has signed in yet.
void SaleFaultsTest::serverWithoutBatchesRecordsStepByStep() {
    const Goods goods = stockedShop(m_fx);
    const Device cashier = device(goods.shop);
    cashier.proxy->answerItself("POST", "/api/batch", 404);

    const QList<QString> receipts{PocketBaseService::generateReceiptNo(),
                                  PocketBaseService::generateReceiptNo(),
                                  PocketBaseService::generateReceiptNo()};
    for (const QString& receiptNo : receipts.first(2))
        mustRun(cashier.service->createSale(sale(goods, receiptNo)));
    QCOMPARE(cashier.proxy->requests().count("POST /api/collections/sales/records"), 2);
    QCOMPARE(cashier.proxy->requests().count("POST /api/batch"), 1);

    FaultProxy restarted(m_fx.server.port());
    restarted.answerItself("POST", "/api/batch", 404);
    PocketBaseService till(m_fx.config(restarted.baseUrl()), m_fx.connectivity, m_fx.store.get());
    mustRun(till.queueSale(sale(goods, receipts.last())));
    // Nobody is signed in on the restarted till: the sale waits. A staff member's sign-in sends it,
    // still as the owner's sale.
    mustRun(till.syncPendingSales(goods.shop.businessId()));
    QCOMPARE(till.pendingSales(goods.shop.businessId()).count, 1);
    QCOMPARE(m_fx.sales(goods.shop).size(), 2);
    const BackendRecord staff = seedUser(*m_fx.admin, goods.shop.businessId());
    mustRun(
        till.login(goods.shop.business.getString("unique_code"), staff.getString("email"), kSeedPassword));
    mustRun(till.syncPendingSales(goods.shop.businessId()));
    QCOMPARE(till.pendingSales(goods.shop.businessId()).count, 0);

    const QList<qint64> left{7, 4, 1};
    for (int i = 0; i < goods.itemIds.size(); ++i)
        QCOMPARE(m_fx.branchStock(goods.shop, goods.itemIds[i]), left[i]);
    QCOMPARE(m_fx.sales(goods.shop).size(), 3);
    for (const QString& receiptNo : receipts) QCOMPARE(m_fx.ledger(goods.shop, receiptNo).size(), 3);
    const QList<BackendRecord> audit = mustRun(m_fx.admin->getFullList(
        "audit_logs", "business_id = \"" + goods.shop.businessId() + "\" && action = \"sale_completed\""));
    QStringList audited;
    for (const BackendRecord& entry : audit) {
        QCOMPARE(entry.getString("user"), goods.shop.userId());
        audited.append(entry.getMap("details").value("receipt_no").toString());
    }
    audited.sort();
    QStringList expected = receipts;
    expected.sort();
    QCOMPARE(audited, expected);
}

QTEST_GUILESS_MAIN(SaleFaultsTest)
#include "sale_faults_test.moc"
