/*
 * Closes stock periods with a hand count and compares the branch records, item totals, ledger and
 * stored period with worked numbers. The main test sends its device through a proxy that can lose
 * an answer or reply in the server's place, so one count is checked over different write paths.
 * Setting up and reading back go through the fixture directly and are not touched by those faults.
 * The remaining tests need no proxy and cover when a count is refused and who may take one.
 */
#include "fault_proxy.h"
#include "stock_books.h"

#include <QtTest>

// A stock take closes a period with a hand count: each difference from what the branch holds is an
// "adjustment" entry of the period, the branch records end equal to the count, the ledger still
// adds up to every record and each item's total follows, whichever way the server takes it.
class StockTakeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_fx.start(); }

    void countMakesEachRecordTheCount_data();
    void countMakesEachRecordTheCount();
    void aPeriodClosedWithoutACountIsNotCountedAfterwards();
    void staffCountOnlyWhenTheOwnerAllowsIt();

private:
    ShopFixture m_fx;
};

// batchStatus steers the proxy: 200 leaves it passing requests on, 0 loses the answer to the
// batch, and 400 or more is the status it replies with itself. expectedWrite is a request the
// proxy must have seen.
void StockTakeTest::countMakesEachRecordTheCount_data() {
    QTest::addColumn<int>("batchStatus");
    QTest::addColumn<QString>("expectedWrite");
    QTest::newRow("in one batch") << 200 << "POST /api/batch";
    QTest::newRow("batch answer lost") << 0 << "POST /api/batch";
    // With batches refused by a 404, the count has to be booked through single record requests.
    QTest::newRow("server without batches") << 404 << "POST /api/collections/stock_ledger/records";
}

void StockTakeTest::countMakesEachRecordTheCount() {
    QFETCH(int, batchStatus);
    QFETCH(QString, expectedWrite);
    const BookedShop books = bookedShop(m_fx, false);
    const Shop& shop = books.shop;
    const BackendRecord period = mustRun(
        m_fx.service->createStockPeriod(shop.branchId(), shop.businessId(), shop.userId(), "Week 1", {}));
    FaultProxy proxy(m_fx.server.port());
    PocketBaseService device(m_fx.config(proxy.baseUrl()), m_fx.connectivity, nullptr);
    // Limits how long the device waits in the row where the answer never arrives.
    device.pb()->setRequestTimeout(2000);
    m_fx.signIn(device, shop);
    // Set only after the sign-in, so the fault meets the batch that closes the period.
    if (batchStatus == 0) proxy.loseNextAnswer("POST", "/api/batch");
    if (batchStatus >= 400) proxy.answerItself("POST", "/api/batch", batchStatus);

    // Rice 4 -> 2, Beans as expected, Oil found at Main Store where it has no record.
    const QHash<QString, qint64> counts{
        {books.items.value("Rice"), 2}, {books.items.value("Beans"), 6}, {books.items.value("Oil"), 1}};
    // The same count is sent twice. The repeat finds the period closed by this count and must
    // return it as a success, without booking the differences again.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Outcome<BackendRecord> closed =
            runTask(device.closePeriodWithStockCount(period.id(), shop.userId(), counts));
        QVERIFY2(closed.ok(), qPrintable(closed.errorText()));
        QCOMPARE(closed->id(), period.id());
        QCOMPARE(closed->getString("status"), QString("closed"));
    }
    // Proves that the row took its intended path; the results below are the same for all rows and
    // could not tell.
    QVERIFY(proxy.requests().contains(expectedWrite));

    // Only Main Store was counted, so the annex keeps Rice 3 and Oil 5. The totals follow: Rice 2
    // + 3 = 5, Oil 1 + 5 = 6.
    const QMap<QString, qint64> expected{{"stock Rice@Main Store", 2}, {"stock Beans@Main Store", 6},
                                         {"stock Oil@Main Store", 1},  {"stock Rice@Annex", 3},
                                         {"stock Oil@Annex", 5},       {"total Rice", 5},
                                         {"total Beans", 6},           {"total Oil", 6}};
    QCOMPARE(stockState(m_fx, books), expected);
    QCOMPARE(booksDisagreement(m_fx, books), QString());

    QMap<QString, qint64> adjustments;
    for (const BackendRecord& entry : m_fx.ledger(shop, "stocktake_" + period.id())) {
        QCOMPARE(entry.getString("action_type"), QString("adjustment"));
        QCOMPARE(entry.getString("stock_period_id"), period.id());
        QCOMPARE(entry.getString("branch_id"), shop.branchId());
        adjustments.insert(entry.getString("item_name"), entry.getInt("quantity_delta"));
    }
    // Each entry is counted minus held: Rice 2 - 4 = -2, Oil 1 - 0 = 1. Beans match at 6 and get
    // no entry.
    QCOMPARE(adjustments, (QMap<QString, qint64>{{"Rice", -2}, {"Oil", 1}}));

    const BackendRecord stored = mustRun(m_fx.admin->getOne("stock_periods", period.id()));
    QCOMPARE(stored.getString("closed_by"), shop.userId());
    QStringList count;
    for (const QJsonValue& line : stored.getList("stock_count")) {
        const QJsonObject item = line.toObject();
        count << QString("%1 %2 %3 %4")
                     .arg(item.value("item_name").toString())
                     .arg(item.value("expected").toInteger())
                     .arg(item.value("counted").toInteger())
                     .arg(item.value("variance").toInteger());
    }
    // Unlike the ledger, the stored count keeps lines without a variance, such as Beans. The list
    // must be in name order, although the counts were handed over in a QHash, which has no fixed
    // order.
    QCOMPARE(count, QStringList({"Beans 6 6 0", "Oil 0 1 1", "Rice 4 2 -2"}));
    QMap<QString, qint64> ending;
    for (const QJsonValue& entry : stored.getList("ending_stock_snapshot"))
        ending.insert(entry.toObject().value("item_name").toString(),
                      entry.toObject().value("quantity_on_hand").toInteger());
    // The ending snapshot holds the counted quantities of this branch alone: Rice is 2, not the
    // total of 5.
    QCOMPARE(ending, (QMap<QString, qint64>{{"Rice", 2}, {"Beans", 6}, {"Oil", 1}}));
}

// Unlike a repeated count, a first count for a period that was closed without one is refused.
void StockTakeTest::aPeriodClosedWithoutACountIsNotCountedAfterwards() {
    const BookedShop books = bookedShop(m_fx, false);
    const Shop& shop = books.shop;
    const BackendRecord period = mustRun(
        m_fx.service->createStockPeriod(shop.branchId(), shop.businessId(), shop.userId(), "Week 1", {}));
    mustRun(m_fx.service->closeStockPeriod(shop.userId(), {}, period.id()));

    // Counting Rice as 0 would book -4 if it went through, so the unchanged 4 and the empty ledger
    // show that the refusal came before any write.
    const Outcome<BackendRecord> refused = runTask(m_fx.service->closePeriodWithStockCount(
        period.id(), shop.userId(), {{books.items.value("Rice"), 0}}));
    QCOMPARE(refused.errorText(), QString("This stock period is already closed"));
    QCOMPARE(stockState(m_fx, books).value("stock Rice@Main Store"), 4);
    QCOMPARE(m_fx.ledger(shop, "stocktake_" + period.id()).size(), 0);
}

// A new shop starts with the permission off. It is read back after each change, so both switching
// on and switching off must take effect.
void StockTakeTest::staffCountOnlyWhenTheOwnerAllowsIt() {
    const Shop shop = m_fx.newShop();
    QCOMPARE(mustRun(m_fx.service->staffMayTakeStock(shop.businessId())), false);
    mustRun(m_fx.service->setStaffMayTakeStock(shop.businessId(), true));
    QCOMPARE(mustRun(m_fx.service->staffMayTakeStock(shop.businessId())), true);
    mustRun(m_fx.service->setStaffMayTakeStock(shop.businessId(), false));
    QCOMPARE(mustRun(m_fx.service->staffMayTakeStock(shop.businessId())), false);
}

QTEST_GUILESS_MAIN(StockTakeTest)
#include "stock_take_test.moc"
