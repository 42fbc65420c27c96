#include "core/async/attempt.h"
#include "shop_fixture.h"

#include <QtTest>

#include <vector>

// A shop with two branches, replayed step by step against a real server: no unit is made from
// nothing or lost. After every step the branch records hold what the shop's movements say, the
// item's stock_qty is their total, and each branch's ledger adds up to its record.
class StockConservationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_fx.start(); }

    void everyUnitIsAccountedFor();
    void tillsAtTwoBranchesNeverBorrowEachOthersStock();
    void syncStockGivesOlderItemsTheirTotals();

private:
    enum class Action { Sale, Transfer, Receive };
    struct Step {
        const char* what;
        Action action;
        const char* branch;  // "main" or "west": where it sells or receives, or where a transfer leaves from
        qint64 quantity;
        bool accepted;
        qint64 mainAfter;  // -1: the branch has no record of the item
        qint64 westAfter;
    };

    SaleRequest saleAt(const BackendRecord& branch, qint64 quantity);
    QJsonArray delivery(qint64 quantity) const;
    QCoro::Task<bool> perform(const Step& step);
    void checkAccounts(const char* step, qint64 main, qint64 west);
    qint64 ledgerAt(const QString& branchId);
    qint64 recordAt(const QString& branchId);

    static constexpr qint64 kLegacyUnits = 10;
    ShopFixture m_fx;
    Shop m_shop;
    BackendRecord m_west;
    BackendRecord m_item;
    int m_receipts = 0;
    const QString m_supplierName = QStringLiteral("Bolt Textiles");
};

qint64 StockConservationTest::recordAt(const QString& branchId) {
    const QList<BackendRecord> found = mustRun(m_fx.admin->getFullList(
        "stock", "item_id = \"" + m_item.id() + "\" && branch_id = \"" + branchId + '"'));
    return found.isEmpty() ? -1 : found.first().getInt("quantity_on_hand");
}

qint64 StockConservationTest::ledgerAt(const QString& branchId) {
    qint64 sum = 0;
    for (const BackendRecord& entry : mustRun(m_fx.admin->getFullList(
             "stock_ledger", "item_id = \"" + m_item.id() + "\" && branch_id = \"" + branchId + '"')))
        sum += entry.getInt("quantity_delta");
    return sum;
}

void StockConservationTest::checkAccounts(const char* step, qint64 main, qint64 west) {
    const qint64 mainRecord = recordAt(m_shop.branchId());
    const qint64 westRecord = recordAt(m_west.id());
    QVERIFY2(mainRecord == main && westRecord == west,
             qPrintable(QStringLiteral("%1: main %2 west %3").arg(step).arg(mainRecord).arg(westRecord)));
    // Until a branch holds a record, the item's units are only in its own figure.
    const qint64 total =
        main < 0 && west < 0 ? kLegacyUnits : std::max<qint64>(main, 0) + std::max<qint64>(west, 0);
    QVERIFY2(m_fx.itemStock(m_item.id()) == total,
             qPrintable(QStringLiteral("%1: item total %2").arg(step).arg(m_fx.itemStock(m_item.id()))));
    QVERIFY2(ledgerAt(m_shop.branchId()) == std::max<qint64>(main, 0), step);
    QVERIFY2(ledgerAt(m_west.id()) == std::max<qint64>(west, 0), step);
}

SaleRequest StockConservationTest::saleAt(const BackendRecord& branch, qint64 quantity) {
    Shop at = m_shop;
    at.branch = branch;
    return m_fx.sale(at, {makeSaleLine(m_item.id(), "Kitenge", quantity, 800)}, 800.0 * double(quantity),
                     QStringLiteral("RCPT-c-%1").arg(++m_receipts));
}

QJsonArray StockConservationTest::delivery(qint64 quantity) const {
    return {QJsonObject{{"item_id", m_item.id()}, {"quantity", quantity}, {"unitCost", 300}}};
}

QCoro::Task<bool> StockConservationTest::perform(const Step& step) {
    const bool atMain = QByteArray(step.branch) == "main";
    const QString from = atMain ? m_shop.branchId() : m_west.id();
    const QString to = atMain ? m_west.id() : m_shop.branchId();
    PocketBaseService& service = *m_fx.service;
    if (step.action == Action::Sale) {
        const SaleRequest sale = saleAt(atMain ? m_shop.branch : m_west, step.quantity);
        const Outcome<BackendRecord> sold = co_await attempt(service.createSale(sale));
        co_return sold.ok();
    }
    if (step.action == Action::Transfer) {
        const Outcome<BackendRecord> moved = co_await attempt(service.createStockTransfer(
            m_shop.businessId(), from, m_item.id(), step.quantity, to, m_shop.userId()));
        co_return moved.ok();
    }
    const QJsonArray lines = delivery(step.quantity);
    const QString supplier = co_await service.supplierIdFor(m_shop.businessId(), m_supplierName);
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime expected = now.addDays(3);
    const BackendRecord order =
        co_await service.createPurchaseOrder(from, m_shop.businessId(), expected, lines, now, supplier);
    const Outcome<BackendRecord> received =
        co_await attempt(service.receivePurchaseOrder(from, order.id(), m_shop.userId()));
    co_return received.ok();
}

// The faults measured on a new two-branch shop, replayed: a first sale at the second branch made
// units from the item's own figure, and the item's figure followed whichever branch moved last.
void StockConservationTest::everyUnitIsAccountedFor() {
    m_shop = m_fx.newShop();
    m_west = m_fx.newBranch(m_shop, "Westlands");
    // An item from before branch stock: its 10 units are only in its own figure, homed at the main store.
    m_item = m_fx.newItem(m_shop, "Kitenge", kLegacyUnits, 800.0, {{"branch_id", m_shop.branchId()}});

    const std::vector<Step> steps{
        {"first sale at the second branch", Action::Sale, "west", 2, false, -1, -1},
        {"first sale at the home branch", Action::Sale, "main", 1, true, 9, -1},
        {"second branch still has none", Action::Sale, "west", 1, false, 9, -1},
        {"transfer to the second branch", Action::Transfer, "main", 5, true, 4, 5},
        {"sale at the second branch", Action::Sale, "west", 2, true, 4, 3},
        {"sale of the home branch's last units", Action::Sale, "main", 4, true, 0, 3},
        {"home branch sold out", Action::Sale, "main", 1, false, 0, 3},
        {"transfer above the source", Action::Transfer, "west", 4, false, 0, 3},
        {"delivery at the home branch", Action::Receive, "main", 6, true, 6, 3},
        {"transfer back", Action::Transfer, "west", 3, true, 9, 0},
        {"second branch sold out", Action::Sale, "west", 1, false, 9, 0},
    };
    for (const Step& step : steps) {
        QVERIFY2(mustRun(perform(step)) == step.accepted, step.what);
        checkAccounts(step.what, step.mainAfter, step.westAfter);
        if (QTest::currentTestFailed()) return;
    }
}

void StockConservationTest::tillsAtTwoBranchesNeverBorrowEachOthersStock() {
    const Shop shop = m_fx.newShop();
    const BackendRecord west = m_fx.newBranch(shop, "Westlands");
    const BackendRecord item = m_fx.newItem(shop, "Sufuria", 0);
    m_fx.setBranchStock(shop, item.id(), 5);
    m_fx.setStockAt(shop, west.id(), item.id(), 3);
    Shop atWest = shop;
    atWest.branch = west;
    const auto westTill = m_fx.signedInDevice(shop);

    constexpr int kAttempts = 8;
    std::vector<QCoro::Task<BackendRecord>> sales;
    for (int i = 0; i < kAttempts; ++i) {
        sales.push_back(m_fx.service->createSale(m_fx.sale(shop, {makeSaleLine(item.id(), "Sufuria", 1, 450)},
                                                           450, QStringLiteral("RCPT-m-%1").arg(i))));
        sales.push_back(westTill->createSale(m_fx.sale(atWest, {makeSaleLine(item.id(), "Sufuria", 1, 450)},
                                                       450, QStringLiteral("RCPT-w-%1").arg(i))));
    }
    QMap<QString, int> soldAt;
    for (auto& sale : sales) {
        const Outcome<BackendRecord> outcome = runTask(std::move(sale));
        if (outcome) ++soldAt[outcome->getString("branch_id")];
    }
    QCOMPARE(soldAt.value(shop.branchId()), 5);
    QCOMPARE(soldAt.value(west.id()), 3);
    QCOMPARE(m_fx.branchStock(shop, item.id()), 0);
    QCOMPARE(m_fx.branchStock(atWest, item.id()), 0);
    QCOMPARE(m_fx.itemStock(item.id()), 0);
}

// Data an older version left: one item's figure followed the branch that moved last, another never
// had a branch record. "Sync Stock" gives each its total over the branches, moving no branch's units.
void StockConservationTest::syncStockGivesOlderItemsTheirTotals() {
    const Shop shop = m_fx.newShop();
    const BackendRecord west = m_fx.newBranch(shop, "Westlands");
    const BackendRecord followed = m_fx.newItem(shop, "Followed", 0);
    m_fx.setBranchStock(shop, followed.id(), 9);
    m_fx.setStockAt(shop, west.id(), followed.id(), 4);
    mustRun(m_fx.admin->update("items", followed.id(), {{"stock_qty", 4}}));
    const BackendRecord unrecorded =
        m_fx.newItem(shop, "Unrecorded", 6, 100.0, {{"branch_id", shop.branchId()}});

    mustRun(m_fx.service->syncStockFromItems(shop.businessId()));
    QCOMPARE(m_fx.itemStock(followed.id()), 13);
    QCOMPARE(m_fx.branchStock(shop, followed.id()), 9);
    QCOMPARE(m_fx.itemStock(unrecorded.id()), 6);
    QCOMPARE(m_fx.branchStock(shop, unrecorded.id()), 6);
    QCOMPARE(m_fx.ledger(shop, PocketBaseService::kOpeningStockReference).size(), 1);
}

QTEST_GUILESS_MAIN(StockConservationTest)
#include "stock_conservation_test.moc"
