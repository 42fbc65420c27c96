/*
 * Runs the stock period and stock repair calls of the service against a real server and checks
 * what they leave in its collections. A test that needs the server makes its own shop first, and
 * the queries filter on that shop's business id, so what other tests left behind does not count.
 * The calls under test go through a service signed in for the shop, while the admin client seeds
 * records and reads them back past that service. mustRun is used where a call has to succeed,
 * runTask where the refusal itself is examined.
 */
#include "models/stock_period_comparison.h"
#include "shop_fixture.h"

#include <QtTest>

#include <vector>

// Stock periods, snapshots, the ledger view and the two stock repairs against a real server.
class StockPeriodsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once, before the first test function, so one started server serves the
    // whole class.
    void initTestCase() { m_fx.start(); }

    void periodAroundSalesKeepsSnapshotsAndNamesTheLedger();
    void twoOpensAtOnceLeaveOneOpenPeriod();
    void openingAgainWithTheSameIdGivesTheSamePeriod();
    void forceCloseClosesEveryOpenPeriod();
    void comparisonOfSnapshots_data();
    void comparisonOfSnapshots();
    void enhancedLedgerFallsBackToIds();

    void consolidationMovesTotalsToTheTarget();
    void largeBusinessIsCountedAndConsolidatedWhole();
    void syncGivesEveryItemARecordOnce();

private:
    // Goes through the admin client, so a second branch does not depend on the service being
    // tested.
    BackendRecord newBranch(const Shop& shop, const QString& name) {
        return mustRun(m_fx.admin->create(
            "branches", {{"business_id", shop.businessId()}, {"branch_name", name}, {"is_active", true}}));
    }
    // Sends the stock record alone and no item total. The caller keeps the two in step: Spread is
    // made with 10 and then gets 4 and 6.
    BackendRecord stockAt(const Shop& shop, const QString& itemId, const QString& branchId, qint64 quantity) {
        return mustRun(m_fx.admin->create("stock", {{"business_id", shop.businessId()},
                                                    {"item_id", itemId},
                                                    {"branch_id", branchId},
                                                    {"quantity_on_hand", quantity},
                                                    {"minimum_stock_level", 0}}));
    }
    // Covers all branches of the business, so a record left behind in the wrong branch shows up as
    // surely as a missing one.
    QList<BackendRecord> allStock(const Shop& shop) {
        return mustRun(m_fx.admin->getFullList("stock", "business_id = \"" + shop.businessId() + '"'));
    }
    // Not limited to one branch: with two branches the result can hold a period of each.
    QList<BackendRecord> openPeriods(const Shop& shop) {
        return mustRun(m_fx.admin->getFullList(
            "stock_periods", "business_id = \"" + shop.businessId() + "\" && status = \"open\""));
    }

    ShopFixture m_fx;
};

// The order of steps is the test: snapshot, open, sell 3 Rice, snapshot, close, sell 1 Salt. Only
// the first sale falls inside the period, so the ledger has to name the period for that one and
// not for the other.
void StockPeriodsTest::periodAroundSalesKeepsSnapshotsAndNamesTheLedger() {
    const Shop shop = m_fx.newShop();
    const BackendRecord rice = m_fx.newItem(shop, "Rice", 0);
    const BackendRecord salt = m_fx.newItem(shop, "Salt", 0);
    // The ledger is expected to hold just the two sales at the end, so setting up stock this way
    // must not add entries of its own.
    m_fx.setBranchStock(shop, rice.id(), 10);
    m_fx.setBranchStock(shop, salt.id(), 4);
    PocketBaseService& service = *m_fx.service;

    const QJsonObject before = mustRun(service.getStockSnapshot(shop.businessId(), shop.branchId()));
    QCOMPARE(before.value("count").toInt(), 2);
    const BackendRecord period =
        mustRun(service.createStockPeriod(shop.branchId(), shop.businessId(), shop.userId(),
                                          "Period - 2026-03-05 14:07", before.value("snapshot").toArray()));
    QCOMPARE(period.getString("status"), QString("open"));
    QCOMPARE(period.getString("opened_by"), shop.userId());
    // Date, separator and time with milliseconds take 10 + 1 + 12 = 23 characters. Cutting there
    // drops a trailing zone mark, which the parse does not need; an empty or malformed start date
    // gives an invalid QDateTime.
    QVERIFY(QDateTime::fromString(period.getString("start_date").left(23), Qt::ISODateWithMs).isValid());

    QVERIFY(mustRun(service.deductStockForSale(shop.branchId(), shop.businessId(), rice.id(), 3, "RCPT-in",
                                               shop.userId())));
    // Has to be read after the Rice sale and before the Salt sale, because it becomes the ending
    // snapshot: Rice 7, Salt 4.
    const QJsonObject after = mustRun(service.getStockSnapshot(shop.businessId(), shop.branchId()));
    const BackendRecord closed =
        mustRun(service.closeStockPeriod(shop.userId(), after.value("snapshot").toArray(), period.id()));
    QCOMPARE(closed.getString("status"), QString("closed"));
    QCOMPARE(closed.getString("closed_by"), shop.userId());
    QVERIFY(!closed.getString("end_date").isEmpty());
    QVERIFY(mustRun(service.deductStockForSale(shop.branchId(), shop.businessId(), salt.id(), 1, "RCPT-out",
                                               shop.userId())));

    // The stored snapshots are the entries as read, with names.
    const QJsonArray starting = closed.getList("starting_stock_snapshot");
    QCOMPARE(starting.size(), 2);
    for (const QJsonValue& value : starting) {
        const QJsonObject entry = value.toObject();
        // Pins the shape of a stored entry. Adding or dropping a field in the snapshot fails here,
        // even if the names are still right.
        QCOMPARE(entry.keys().size(), 6);
        QVERIFY(entry.value("item_name") == "Rice" || entry.value("item_name") == "Salt");
    }
    const StockPeriodComparison comparison =
        StockPeriodComparison::of(starting, closed.getList("ending_stock_snapshot"));
    // Rice goes from 10 to 7 and Salt stays at 4, so the change is -3 units. itemsSold counts
    // items whose quantity fell, not units, and is therefore 1.
    QCOMPARE(comparison.stockChange, -3);
    QCOMPARE(comparison.itemsSold, 1);
    QCOMPARE(comparison.itemsAdded, 0);

    const QList<QJsonObject> ledger = mustRun(service.getEnhancedStockLedger(shop.businessId()));
    QCOMPARE(ledger.size(), 2);
    // Newest first: the sale after closing has no period.
    QCOMPARE(ledger.at(0).value("reference_id").toString(), QString("RCPT-out"));
    // An entry that belongs to no period still gets a period name, the fixed text N/A, instead of
    // an empty field.
    QCOMPARE(ledger.at(0).value("stock_period_name").toString(), QString("N/A"));
    QCOMPARE(ledger.at(1).value("reference_id").toString(), QString("RCPT-in"));
    QCOMPARE(ledger.at(1).value("stock_period_name").toString(), QString("Period - 2026-03-05 14:07"));
    QCOMPARE(ledger.at(1).value("item_name").toString(), QString("Rice"));
    QCOMPARE(ledger.at(1).value("branch_name").toString(), QString("Main Store"));
    QCOMPARE(ledger.at(1).value("quantity_delta").toInteger(), -3);
}

// Several devices open a period for one branch at the same moment: one of them opens it.
void StockPeriodsTest::twoOpensAtOnceLeaveOneOpenPeriod() {
    const Shop shop = m_fx.newShop();
    std::vector<std::unique_ptr<PocketBaseService>> devices;
    // Each device is a service of its own with its own sign-in, so nothing held in one service can
    // settle the race for the others.
    for (int i = 0; i < 4; ++i) devices.push_back(m_fx.makeService());
    // Signed in before the race, so that the requests meet at the server.
    for (auto& device : devices) m_fx.signIn(*device, shop);

    // A QCoro task starts running as soon as it is created, so all four calls are under way before
    // the loop below waits for the first. Waiting inside this loop would open the periods one
    // after another and there would be no race.
    std::vector<QCoro::Task<BackendRecord>> opens;
    for (auto& device : devices)
        opens.push_back(device->createStockPeriod(shop.branchId(), shop.businessId(), shop.userId(),
                                                  "Period - race", QJsonArray()));
    int opened = 0;
    for (auto& open : opens) {
        const Outcome<BackendRecord> outcome = runTask(std::move(open));
        if (outcome) {
            ++opened;
            continue;
        }
        // A losing device must get this very refusal, naming the open period. A timeout or some
        // other server error fails the test instead of passing as a lost race.
        QVERIFY2(
            outcome.errorText().contains("A stock period is already open for this branch (Period - race)"),
            qPrintable(outcome.errorText()));
    }
    QCOMPARE(opened, 1);
    // The answers alone are not enough: the server must also hold a single open period, so a
    // device that was refused has left no record behind.
    QCOMPARE(openPeriods(shop).size(), 1);
}

// The caller chooses the record id, which makes opening repeatable: a second call with the same id
// returns the first period instead of the refusal, as a caller needs that never saw the first
// answer.
void StockPeriodsTest::openingAgainWithTheSameIdGivesTheSamePeriod() {
    const Shop shop = m_fx.newShop();
    const QString id = m_fx.service->newRecordId();
    const BackendRecord first = mustRun(
        m_fx.service->createStockPeriod(shop.branchId(), shop.businessId(), shop.userId(), "P1", {}, id));
    const BackendRecord again = mustRun(
        m_fx.service->createStockPeriod(shop.branchId(), shop.businessId(), shop.userId(), "P1", {}, id));
    QCOMPARE(again.id(), first.id());

    // No id is passed here, so this counts as a new period and is refused. The message names P1,
    // the period that is open, not P2, the one asked for.
    const Outcome<BackendRecord> other =
        runTask(m_fx.service->createStockPeriod(shop.branchId(), shop.businessId(), shop.userId(), "P2", {}));
    QCOMPARE(other.errorText(), QString("A stock period is already open for this branch (P1). Close it "
                                        "before opening a new one."));
    QCOMPARE(openPeriods(shop).size(), 1);
}

// Every open period here means those of the given branch. Main Store and Annex each have one, and
// closing for the first must leave the second open.
void StockPeriodsTest::forceCloseClosesEveryOpenPeriod() {
    const Shop shop = m_fx.newShop();
    const BackendRecord other = newBranch(shop, "Annex");
    mustRun(m_fx.service->createStockPeriod(shop.branchId(), shop.businessId(), shop.userId(), "Main", {}));
    mustRun(m_fx.service->createStockPeriod(other.id(), shop.businessId(), shop.userId(), "Annex", {}));

    // The result is the number of periods closed. The second call finds nothing open and returns
    // 0, which is not an error.
    QCOMPARE(mustRun(m_fx.service->forceCloseStockPeriods(shop.businessId(), shop.branchId(), {}, {})), 1);
    QCOMPARE(mustRun(m_fx.service->forceCloseStockPeriods(shop.businessId(), shop.branchId(), {}, {})), 0);
    const QList<BackendRecord> open = openPeriods(shop);
    QCOMPARE(open.size(), 1);
    QCOMPARE(open.first().getString("branch_id"), other.id());
    // Closed by nobody known: the field stays out.
    const BackendRecord closed =
        mustRun(m_fx.admin->getFirstListItem("stock_periods", "branch_id = \"" + shop.branchId() + '"'));
    QCOMPARE(closed.getString("closed_by"), QString());
    // Having no open period is an ordinary answer, an empty optional, and not a failed call.
    QVERIFY(mustRun(m_fx.service->getOpenStockPeriod(shop.businessId(), shop.branchId())) == std::nullopt);
}

// Qt Test runs the test once for each row below. The column names and types must match the QFETCH
// lines there.
void StockPeriodsTest::comparisonOfSnapshots_data() {
    QTest::addColumn<QString>("starting");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("sold");
    QTest::addColumn<int>("added");
    QTest::newRow("equal") << R"([{"item_id":"a","quantity_on_hand":5}])"
                           << R"([{"item_id":"a","quantity_on_hand":5}])" << 0 << 0 << 0;
    // Items missing at the end count as 0, so item a gives 0 - 5 = -5 and one item sold. Item b
    // has no quantity and reads as 0 on both sides, so it is neither sold nor added.
    QTest::newRow("no ending snapshot") << R"([{"item_id":"a","quantity_on_hand":5},{"item_id":"b"}])"
                                        << "[]" << -5 << 1 << 0;
    // Item a falls by 3 and item b rises by 3. The net change is 0, yet one item is sold and one
    // added: the counts go by item and do not cancel out.
    QTest::newRow("sold and added")
        << R"([{"item_id":"a","quantity_on_hand":5},{"item_id":"b","quantity_on_hand":1}])"
        << R"([{"item_id":"a","quantity_on_hand":2},{"item_id":"b","quantity_on_hand":4}])" << 0 << 1 << 1;
    // The 7 units raise the change, but an item that the starting snapshot lacks is not counted as
    // added.
    QTest::newRow("new item only at the end") << "[]"
                                              << R"([{"item_id":"c","quantity_on_hand":7}])" << 7 << 0 << 0;
}

void StockPeriodsTest::comparisonOfSnapshots() {
    QFETCH(QString, starting);
    QFETCH(QString, ending);
    QFETCH(int, change);
    QFETCH(int, sold);
    QFETCH(int, added);
    // QJsonDocument turns text it cannot parse into an empty array, so a typing slip in a row acts
    // like an empty snapshot and shows only through the numbers.
    const StockPeriodComparison comparison = StockPeriodComparison::of(
        QJsonDocument::fromJson(starting.toUtf8()).array(), QJsonDocument::fromJson(ending.toUtf8()).array());
    QCOMPARE(comparison.stockChange, change);
    QCOMPARE(comparison.itemsSold, sold);
    QCOMPARE(comparison.itemsAdded, added);
}

// The entry has an empty item name and points to a branch and a period that do not exist. Both ids
// have the 15 characters of a PocketBase id. The item name is then looked up from the item, while
// the other two names fall back to the ids themselves.
void StockPeriodsTest::enhancedLedgerFallsBackToIds() {
    const Shop shop = m_fx.newShop();
    const BackendRecord item = m_fx.newItem(shop, "Tea", 0);
    mustRun(m_fx.admin->create("stock_ledger", {{"business_id", shop.businessId()},
                                                {"item_id", item.id()},
                                                {"item_name", ""},
                                                {"branch_id", "gonebranch00001"},
                                                {"quantity_delta", 2.5},
                                                {"action_type", "restock"},
                                                {"stock_period_id", "goneperiod00001"}}));
    const QList<QJsonObject> ledger = mustRun(m_fx.service->getEnhancedStockLedger(shop.businessId()));
    QCOMPARE(ledger.size(), 1);
    QCOMPARE(ledger.first().value("item_name").toString(), QString("Tea"));
    QCOMPARE(ledger.first().value("branch_name").toString(), QString("gonebranch00001"));
    QCOMPARE(ledger.first().value("stock_period_name").toString(), QString("goneperiod00001"));
    // QJsonValue::toInteger does not round: for a number with a fraction such as 2.5 it returns
    // its default, 0.
    QCOMPARE(ledger.first().value("quantity_delta").toInteger(), 0);
}

// Three items cover the cases: Spread has records in two branches, Unstocked has a total of 5 but
// no record, and Empty has neither.
void StockPeriodsTest::consolidationMovesTotalsToTheTarget() {
    const Shop shop = m_fx.newShop();
    const BackendRecord annex = newBranch(shop, "Annex");
    const BackendRecord spread = m_fx.newItem(shop, "Spread", 10);
    const BackendRecord unstocked = m_fx.newItem(shop, "Unstocked", 5);
    const BackendRecord empty = m_fx.newItem(shop, "Empty", 0);
    stockAt(shop, spread.id(), shop.branchId(), 4);
    stockAt(shop, spread.id(), annex.id(), 6);
    // No negative record: the server keeps quantity_on_hand at zero or above.

    const QJsonObject totals = mustRun(m_fx.service->getTotalStockSnapshot(shop.businessId()));
    // Only Spread has stock records, 4 + 6 = 10 units. The 5 of Unstocked exist on the item alone
    // and are not part of this snapshot.
    QCOMPARE(totals.value("total_items").toInt(), 1);
    QCOMPARE(totals.value("total_units").toInt(), 10);
    QCOMPARE(totals.value("branches").toArray().size(), 2);

    const QJsonObject result = mustRun(m_fx.service->consolidateStockToBranch(shop.businessId(), annex.id()));
    // Spread brings 10 from its records and Unstocked 5 from its item total, so two items and 15
    // units. Empty has nothing to move and is not counted.
    QCOMPARE(result.value("items_consolidated").toInt(), 2);
    QCOMPARE(result.value("total_units").toInt(), 15);
    QCOMPARE(result.value("target_branch_id").toString(), annex.id());

    QMap<QString, qint64> byItem;
    for (const BackendRecord& record : allStock(shop)) {
        QCOMPARE(record.getString("branch_id"), annex.id());
        byItem.insert(record.getString("item_id"), record.getInt("quantity_on_hand"));
    }
    // Comparing the whole map also shows that Empty was given no record at zero.
    QCOMPARE(byItem, (QMap<QString, qint64>{{spread.id(), 10}, {unstocked.id(), 5}}));
    // Moving stock between branches must leave the item's total as it was.
    QCOMPARE(m_fx.itemStock(spread.id()), 10);
    QCOMPARE(m_fx.itemStock(empty.id()), 0);
}

// More stock records than one page of 1000 and more items than one page of 500: every record is
// counted, deleted and gathered.
void StockPeriodsTest::largeBusinessIsCountedAndConsolidatedWhole() {
    const Shop shop = m_fx.newShop();
    const BackendRecord annex = newBranch(shop, "Annex");
    // 503 items in two branches make 1006 stock records, just past both page sizes. With 500 items
    // neither list would reach a second page.
    constexpr int kItems = 503;
    QStringList itemIds;
    // The tasks of one batch run together and are all awaited before the next starts, which keeps
    // at most 50 requests open. The last batch holds only items 500 to 502.
    for (int start = 0; start < kItems; start += 50) {
        std::vector<QCoro::Task<BackendRecord>> batch;
        for (int i = start; i < std::min(start + 50, kItems); ++i)
            batch.push_back(m_fx.admin->create(
                "items",
                {{"business_id", shop.businessId()}, {"name", QString("Item %1").arg(i)}, {"stock_qty", 0}}));
        // Awaited in the order of creation, so itemIds.at(i) is the id of Item i whatever order
        // the server answers in.
        for (auto& task : batch) itemIds.append(mustRun(std::move(task)).id());
    }
    for (int start = 0; start < kItems; start += 25) {
        std::vector<QCoro::Task<BackendRecord>> batch;
        // 25 items times two branches is again 50 requests in a batch.
        for (int i = start; i < std::min(start + 25, kItems); ++i)
            for (const QString& branchId : {shop.branchId(), annex.id()})
                batch.push_back(m_fx.admin->create("stock", {{"business_id", shop.businessId()},
                                                             {"item_id", itemIds.at(i)},
                                                             {"branch_id", branchId},
                                                             {"quantity_on_hand", 2}}));
        for (auto& task : batch) mustRun(std::move(task));
    }

    // No branch is given, so the records of both branches are counted.
    const QJsonObject snapshot = mustRun(m_fx.service->getStockSnapshot(shop.businessId(), QString()));
    QCOMPARE(snapshot.value("count").toInt(), 2 * kItems);
    // The names come from the items, so an entry whose item lies beyond the first page of 500
    // would fail here if only that page were read.
    for (const QJsonValue& entry : snapshot.value("snapshot").toArray())
        QVERIFY(entry.toObject().value("item_name").toString().startsWith("Item "));
    const QJsonObject totals = mustRun(m_fx.service->getTotalStockSnapshot(shop.businessId()));
    // An item counts once although it has two records, while the units add up over both: 2 + 2 for
    // each of 503 items, 2012 in all.
    QCOMPARE(totals.value("total_items").toInt(), kItems);
    QCOMPARE(totals.value("total_units").toInt(), 4 * kItems);

    const QJsonObject result = mustRun(m_fx.service->consolidateStockToBranch(shop.businessId(), annex.id()));
    QCOMPARE(result.value("items_consolidated").toInt(), kItems);
    QCOMPARE(result.value("total_units").toInt(), 4 * kItems);
    const QList<BackendRecord> stock = allStock(shop);
    // One record for each item, each at the annex with 4 units: together these rule out leftover
    // source records and quantities gathered from only one page.
    QCOMPARE(stock.size(), kItems);
    for (const BackendRecord& record : stock) {
        QCOMPARE(record.getString("branch_id"), annex.id());
        QCOMPARE(record.getInt("quantity_on_hand"), 4);
    }
}

void StockPeriodsTest::syncGivesEveryItemARecordOnce() {
    const Shop shop = m_fx.newShop();
    // Seeded without a branch, which is the case the sync has to repair.
    const BackendRecord homeless =
        seedItem(*m_fx.admin, shop.businessId(), {{"name", "Homeless"}, {"stock_qty", 3}});
    // Checks the starting point. If the item already had a branch, the check after the sync would
    // prove nothing.
    QCOMPARE(homeless.getString("branch_id"), QString());

    mustRun(m_fx.service->syncStockFromItems(shop.businessId()));
    QCOMPARE(mustRun(m_fx.admin->getOne("items", homeless.id())).getString("branch_id"), shop.branchId());
    const QList<BackendRecord> first = allStock(shop);
    QCOMPARE(first.size(), 1);
    mustRun(m_fx.service->syncStockFromItems(shop.businessId()));
    // Compares the records themselves, not just their number, so a repeated sync may neither add a
    // record nor replace the one it made.
    QCOMPARE(allStock(shop), first);
}

// Runs under a QCoreApplication and needs no display. The .moc include has to follow because the
// Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(StockPeriodsTest)
#include "stock_periods_test.moc"
