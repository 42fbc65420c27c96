/*
 * Runs the stock operations of PocketBaseService and checks what they leave behind: branch
 * records, the item's total, ledger entries and error texts. Apart from the one that uses an
 * unreachable server, the tests make a new shop through the shared fixture, seed items and branch
 * quantities, call the service and read the result back. The concurrency tests start several
 * coroutine tasks on two signed-in devices before waiting for the first. Functions ending in _data
 * supply the rows for the test of the same name, which Qt Test then runs once per row.
 */
#include "fault_proxy.h"
#include "log_capture.h"
#include "shop_fixture.h"

#include <QtTest>

#include <vector>

class StockTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this slot once, before the first test function, and runs no test if it fails.
    void initTestCase() { m_fx.start(); }

    void branchStockNeverInventsUnits_data();
    void branchStockNeverInventsUnits();
    void branchStockWhenNothingIsReadable();
    void concurrentCreationsEndInOneRecord();
    void concurrentFirstReadsSeedTheHomeBranchOnce();

    void deductionWritesStockItemAndLedger();
    void deductionAboveStockWritesNothing();
    void ledgerWithoutOpenPeriodHasNoPeriod_data();
    void ledgerWithoutOpenPeriodHasNoPeriod();
    void ledgerOfDeletedItemHasEmptyName();
    void itemStockIsTheTotalOverBranches();
    void concurrentDeductionsFromTwoDevicesAreExact();

    void resolvesItems_data();
    void resolvesItems();
    void unresolvableItemNamesNameAndId();
    void validationRefusesTheFirstBadLine_data();
    void validationRefusesTheFirstBadLine();

private:
    // One fixture serves the whole run, so records of earlier tests and rows may still exist. A
    // test therefore looks only at its own shop's records and never counts on an empty server.
    ShopFixture m_fx;
};

// Where the branch asked about stands to the item (its home branch or another), what its record
// holds (-1: none), the item's stock_qty and whether another branch holds a record already; what
// getStockForBranch answers, what the record holds afterwards (-1: none) and the opening entry
// written. Only an item with no record anywhere starts a record from its own figure, and only at
// its home branch: anywhere else a branch without a record holds nothing.
void StockTest::branchStockNeverInventsUnits_data() {
    // The columns must come in the order in which the rows stream their values, and with the same
    // types; QFETCH then finds them by name.
    QTest::addColumn<QString>("branch");
    QTest::addColumn<int>("recordQuantity");
    QTest::addColumn<int>("itemStock");
    QTest::addColumn<bool>("stockedElsewhere");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("recordAfter");
    QTest::addColumn<int>("openingEntry");

    // A record of 0 is still a record, so the item's figure of 7 must not replace it.
    QTest::newRow("record holding 0 keeps it") << "home" << 0 << 7 << false << 0 << 0 << 0;
    QTest::newRow("record with stock keeps it") << "home" << 3 << 10 << false << 3 << 3 << 0;
    QTest::newRow("no record anywhere: home starts with the item's figure")
        << "home" << -1 << 5 << false << 5 << 5 << 5;
    // With an item figure of 0 there is nothing to open with: the answer is 0, and neither a
    // record nor an opening entry is written.
    QTest::newRow("no record anywhere, item at 0") << "home" << -1 << 0 << false << 0 << -1 << 0;
    QTest::newRow("no record at another branch") << "other" << -1 << 10 << false << 0 << -1 << 0;
    // Once another branch holds a record, the item's figure of 10 may already be counted there.
    // Starting the home branch from it too would count the same units twice.
    QTest::newRow("no record at home, another branch stocked") << "home" << -1 << 10 << true << 0 << -1 << 0;
}

void StockTest::branchStockNeverInventsUnits() {
    QFETCH(QString, branch);
    QFETCH(int, recordQuantity);
    QFETCH(int, itemStock);
    QFETCH(bool, stockedElsewhere);
    QFETCH(int, expected);
    QFETCH(int, recordAfter);
    QFETCH(int, openingEntry);

    Shop shop = m_fx.newShop();
    // Kept apart because shop.branch may be switched further down, while the item's home must stay
    // the first branch.
    const BackendRecord home = shop.branch;
    const BackendRecord other = m_fx.newBranch(shop, "Westlands");
    const BackendRecord item = m_fx.newItem(shop, "Soap", itemStock, 100.0, {{"branch_id", home.id()}});
    if (stockedElsewhere) m_fx.setStockAt(shop, other.id(), item.id(), itemStock);
    // From here on shop stands for the branch asked about, so the record, the call and the checks
    // below all concern that branch.
    if (branch == "other") shop.branch = other;
    // Only a negative value means no record; 0 has to create one, or the first row would test the
    // wrong case.
    if (recordQuantity >= 0)
        mustRun(m_fx.admin->create("stock", {{"business_id", shop.businessId()},
                                             {"item_id", item.id()},
                                             {"branch_id", shop.branchId()},
                                             {"quantity_on_hand", recordQuantity}}));

    QCOMPARE(mustRun(m_fx.service->getStockForBranch(shop.businessId(), item.id(), shop.branchId())),
             expected);
    // The row with another branch stocked expects -1 here, so stockRecords has to give only the
    // records of shop.branch. A missing record is mapped to -1 to tell it from one that holds 0.
    const QList<BackendRecord> records = m_fx.stockRecords(shop, item.id());
    QCOMPARE(records.isEmpty() ? -1 : int(records.first().getInt("quantity_on_hand")), recordAfter);
    // Summing catches a repeated opening as well as a wrong one: two entries of 5 would give 10
    // instead of 5, and no entry at all gives 0.
    qint64 opening = 0;
    for (const BackendRecord& entry : m_fx.ledger(shop, PocketBaseService::kOpeningStockReference))
        opening += entry.getInt("quantity_delta");
    QCOMPARE(opening, qint64(openingEntry));
}

// A failed read must end as an ordinary answer of 0, so that no stock is claimed when none can be
// looked up. runTask keeps the outcome, which lets the test tell this answer from a task that
// failed.
void StockTest::branchStockWhenNothingIsReadable() {
    PocketBaseService unreachable(m_fx.config(ZanoServerProcess::unreachableUrl()), m_fx.connectivity,
                                  nullptr);
    const auto outcome = runTask(unreachable.getStockForBranch("b", "i", "br"));
    // QVERIFY leaves the function on failure, so the value below is read only when there is one.
    QVERIFY(outcome.ok());
    QCOMPARE(*outcome.value, 0);
}

void StockTest::concurrentCreationsEndInOneRecord() {
    const Shop shop = m_fx.newShop();
    const BackendRecord item = m_fx.newItem(shop, "Rice", 0);
    const auto other = m_fx.signedInDevice(shop);

    // QCoro tasks begin running when they are called, so all six are under way before the loop
    // below waits for the first. Waiting inside the first loop would run them one after another
    // and test no race.
    std::vector<QCoro::Task<BackendRecord>> creations;
    for (int i = 0; i < 6; ++i) {
        // Even numbers go through the fixture's service and odd ones through the second device,
        // three each, so the race is between clients as well as within one.
        PocketBaseService& device = i % 2 ? *other : *m_fx.service;
        creations.push_back(device._getOrCreateStockRecord(shop.businessId(), item.id(), shop.branchId()));
    }
    QSet<QString> ids;
    // Equal ids collapse in the set, so comparing it with the one surviving record shows that all
    // six callers were given that record, including those that lost the race.
    for (auto& creation : creations) ids.insert(mustRun(std::move(creation)).id());

    const QList<BackendRecord> records = m_fx.stockRecords(shop, item.id());
    QCOMPARE(records.size(), 1);
    QCOMPARE(ids, QSet<QString>{records.first().id()});
}

// Two tills asking at once for an item that has no record yet: one record, one opening entry.
void StockTest::concurrentFirstReadsSeedTheHomeBranchOnce() {
    const Shop shop = m_fx.newShop();
    // The item belongs to this branch, has a figure of 9 and has no record yet, which is the one
    // case in which a read writes something.
    const BackendRecord item = m_fx.newItem(shop, "Paraffin", 9, 100.0, {{"branch_id", shop.branchId()}});
    const auto other = m_fx.signedInDevice(shop);
    std::vector<QCoro::Task<qint64>> reads;
    for (int i = 0; i < 6; ++i) {
        PocketBaseService& device = i % 2 ? *other : *m_fx.service;
        reads.push_back(device.getStockForBranch(shop.businessId(), item.id(), shop.branchId()));
    }
    // Readers that lose the race must also answer 9, not 0 and not an error.
    for (auto& read : reads) QCOMPARE(mustRun(std::move(read)), 9);
    QCOMPARE(m_fx.branchStock(shop, item.id()), 9);
    // A second opening entry would mean that the 9 units were booked twice, even if the record
    // itself looked right.
    QCOMPARE(m_fx.ledger(shop, PocketBaseService::kOpeningStockReference).size(), 1);
    QCOMPARE(m_fx.itemStock(item.id()), 9);
}

// The item is created with 40, but its branch holds 5. After a sale of 2 the branch has 5 - 2 = 3
// and so has the item, not 38: the item's number follows the branch records rather than its own
// old figure.
void StockTest::deductionWritesStockItemAndLedger() {
    const Shop shop = m_fx.newShop();
    const BackendRecord item = m_fx.newItem(shop, "Bread", 40);
    m_fx.setBranchStock(shop, item.id(), 5);
    // The period has to be open before the sale, because the ledger entry is checked for its id at
    // the end.
    const BackendRecord period = m_fx.openPeriod(shop);

    // Set up just before the call, so that the message of this deduction is captured.
    LogCapture log;
    QVERIFY(mustRun(m_fx.service->deductStockForSale(shop.branchId(), shop.businessId(), item.id(), 2,
                                                     "RCPT-1-1", shop.userId())));
    QCOMPARE(m_fx.branchStock(shop, item.id()), 3);
    QCOMPARE(m_fx.itemStock(item.id()), 3);
    QCOMPARE(log.countStartingWith("✅ Ledger entry created: sale, delta: -2"), 1);

    const QList<BackendRecord> entries = m_fx.ledger(shop);
    QCOMPARE(entries.size(), 1);
    const BackendRecord& entry = entries.first();
    QCOMPARE(entry.getString("action_type"), QStringLiteral("sale"));
    QCOMPARE(entry.getInt("quantity_delta"), -2);
    QCOMPARE(entry.getString("reference_id"), QStringLiteral("RCPT-1-1"));
    QCOMPARE(entry.getString("item_id"), item.id());
    QCOMPARE(entry.getString("item_name"), QStringLiteral("Bread"));
    QCOMPARE(entry.getString("branch_id"), shop.branchId());
    QCOMPARE(entry.getString("user_id"), shop.userId());
    QCOMPARE(entry.getString("stock_period_id"), period.id());
}

// Asking for 6 of 5 units is an answer, not an error: the task finishes normally with false. The
// branch, the item and the ledger must stay untouched, so nothing may be written before the
// quantity is checked.
void StockTest::deductionAboveStockWritesNothing() {
    const Shop shop = m_fx.newShop();
    const BackendRecord item = m_fx.newItem(shop, "Milk", 5);
    m_fx.setBranchStock(shop, item.id(), 5);

    LogCapture log;
    QVERIFY(!mustRun(m_fx.service->deductStockForSale(shop.branchId(), shop.businessId(), item.id(), 6,
                                                      "RCPT-2-2", shop.userId())));
    QCOMPARE(log.countStartingWith("❌ Insufficient stock: available=5, required=6"), 1);
    QCOMPARE(m_fx.branchStock(shop, item.id()), 5);
    QCOMPARE(m_fx.itemStock(item.id()), 5);
    QVERIFY(m_fx.ledger(shop).isEmpty());
}

// One shop never had a period and the other has only a closed one. The second row catches a lookup
// that accepts a period without regard to its status.
void StockTest::ledgerWithoutOpenPeriodHasNoPeriod_data() {
    QTest::addColumn<QString>("periodStatus");
    QTest::newRow("no period at all") << QString();
    QTest::newRow("only a closed period") << QStringLiteral("closed");
}

void StockTest::ledgerWithoutOpenPeriodHasNoPeriod() {
    QFETCH(QString, periodStatus);
    const Shop shop = m_fx.newShop();
    const BackendRecord item = m_fx.newItem(shop, "Tea", 0);
    m_fx.setBranchStock(shop, item.id(), 4);
    if (!periodStatus.isEmpty()) m_fx.openPeriod(shop, periodStatus);

    // A missing period is reported as an empty optional and does not block the sale: the deduction
    // still succeeds and its entry is written, only without a period id.
    QVERIFY(mustRun(m_fx.service->getOpenStockPeriod(shop.businessId(), shop.branchId())) == std::nullopt);
    QVERIFY(mustRun(m_fx.service->deductStockForSale(shop.branchId(), shop.businessId(), item.id(), 1,
                                                     "RCPT-3", shop.userId())));
    const QList<BackendRecord> entries = m_fx.ledger(shop);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().getString("stock_period_id"), QString());
}

void StockTest::ledgerOfDeletedItemHasEmptyName() {
    const Shop shop = m_fx.newShop();
    const BackendRecord item = m_fx.newItem(shop, "Gone", 1);
    // Deleting the item first leaves no name to look up when the entry is written. The movement
    // must still be recorded with its quantity and action, so a missing name may not stop the
    // write.
    mustRun(m_fx.admin->deleteRecord("items", item.id()));
    mustRun(m_fx.service->_writeLedger("restock", shop.branchId(), shop.businessId(), 4, item.id(),
                                       "po_x_receive", std::nullopt, shop.userId()));
    const QList<BackendRecord> entries = m_fx.ledger(shop);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().getString("item_name"), QString());
    QCOMPARE(entries.first().getInt("quantity_delta"), 4);
    QCOMPARE(entries.first().getString("action_type"), QStringLiteral("restock"));
}

void StockTest::itemStockIsTheTotalOverBranches() {
    // The item-wide number is the sum over the branches: a sale at one branch lowers it by the
    // quantity sold and leaves the other branch's units counted.
    const Shop shop = m_fx.newShop();
    const BackendRecord westlands = m_fx.newBranch(shop, "Westlands");
    const BackendRecord item = m_fx.newItem(shop, "Chalk", 0);
    m_fx.setBranchStock(shop, item.id(), 9);
    m_fx.setStockAt(shop, westlands.id(), item.id(), 4);
    // The item was made with 0, but its branches hold 9 and 4, so the total is 13. Selling 4 at
    // the first branch leaves 5 there and 5 + 4 = 9 in all.
    QCOMPARE(m_fx.itemStock(item.id()), 13);
    QVERIFY(mustRun(m_fx.service->deductStockForSale(shop.branchId(), shop.businessId(), item.id(), 4,
                                                     "RCPT-4", shop.userId())));
    QCOMPARE(m_fx.branchStock(shop, item.id()), 5);
    QCOMPARE(m_fx.itemStock(item.id()), 9);
}

void StockTest::concurrentDeductionsFromTwoDevicesAreExact() {
    const Shop shop = m_fx.newShop();
    const BackendRecord item = m_fx.newItem(shop, "Sugar", 10);
    m_fx.setBranchStock(shop, item.id(), 10);
    const auto other = m_fx.signedInDevice(shop);

    // More attempts than the 10 units in stock, so that 6 of the 16 have to be refused.
    constexpr int kAttempts = 16;
    std::vector<QCoro::Task<bool>> deductions;
    for (int i = 0; i < kAttempts; ++i) {
        PocketBaseService& device = i % 2 ? *other : *m_fx.service;
        // Each attempt has its own receipt number, so the ten successful ones are separate sales
        // and not repeats of one.
        deductions.push_back(device.deductStockForSale(shop.branchId(), shop.businessId(), item.id(), 1,
                                                       QStringLiteral("RCPT-c-%1").arg(i), shop.userId()));
    }
    int taken = 0;
    // mustRun fails the test if a task ends in an error, so an attempt that finds no stock must
    // come back as false even under contention.
    for (auto& deduction : deductions) taken += mustRun(std::move(deduction)) ? 1 : 0;

    QCOMPARE(taken, 10);
    QCOMPARE(m_fx.branchStock(shop, item.id()), 0);
    const QList<BackendRecord> entries = m_fx.ledger(shop);
    QCOMPARE(entries.size(), 10);
    qint64 sum = 0;
    for (const BackendRecord& entry : entries) sum += entry.getInt("quantity_delta");
    // Ten entries that add up to -10 match the ten units taken: no sale went unrecorded and no
    // refused attempt left an entry.
    QCOMPARE(sum, -10);
    // Sold out now: no stale item number brings stock back.
    QCOMPARE(mustRun(m_fx.service->getStockForBranch(shop.businessId(), item.id(), shop.branchId())), 0);
}

// How the line names its item, and which item it must resolve to.
void StockTest::resolvesItems_data() {
    // Real ids exist only once the items are seeded, so "@gin" stands for one here and
    // resolvesItems puts the id in its place.
    QTest::addColumn<QString>("itemId");
    QTest::addColumn<QString>("itemName");
    QTest::addColumn<QString>("expectedName");

    QTest::newRow("by id, name ignored") << "@gin"
                                         << "Whatever"
                                         << "Gin";
    // An id that matches no item must not end the search; the name is tried next.
    QTest::newRow("stale id, name on the server") << "missingid000001"
                                                  << "Gin"
                                                  << "Gin";
    // An id made of blanks counts as no id, and the blanks around the name are ignored.
    QTest::newRow("blank id, name with blanks") << "  "
                                                << "  Gin  "
                                                << "Gin";
    // A quote and a backslash have a meaning of their own inside quoted text, so the name must be
    // matched literally, whatever way it is looked up.
    QTest::newRow("name with quote and backslash") << ""
                                                   << "A\"B\\C"
                                                   << "A\"B\\C";
    QTest::newRow("only in the cache, exact pass first") << ""
                                                         << "Cached Tonic"
                                                         << "Cached Tonic";
    // The cached name differs in case and has blanks around it, so it matches only when both are
    // ignored.
    QTest::newRow("only in the cache, case-blind pass") << ""
                                                        << "cached SODA"
                                                        << "Cached Soda";
}

void StockTest::resolvesItems() {
    QFETCH(QString, itemId);
    QFETCH(QString, itemName);
    QFETCH(QString, expectedName);

    const Shop shop = m_fx.newShop();
    const BackendRecord gin = m_fx.newItem(shop, "Gin", 3);
    m_fx.newItem(shop, "A\"B\\C", 3);
    // Cached only: the records are cached, then deleted on the server. The lower-case "cached
    // tonic" comes first, so only an exact first pass picks "Cached Tonic".
    QList<BackendRecord> cached;
    for (const QString& name :
         {QStringLiteral("cached tonic"), QStringLiteral("Cached Tonic"), QStringLiteral(" Cached Soda ")}) {
        const BackendRecord record = m_fx.newItem(shop, name, 1);
        // Without the deletion the server could answer, and the rows meant for the cache would
        // pass without using it.
        mustRun(m_fx.admin->deleteRecord("items", record.id()));
        cached.append(record);
    }
    m_fx.service->_cacheItems(shop.businessId(), cached);

    if (itemId == "@gin") itemId = gin.id();
    const BackendRecord found =
        mustRun(m_fx.service->_resolveItemRecord(shop.businessId(), itemId, itemName));
    // Trimmed because a cached name may carry blanks, as " Cached Soda " does.
    QCOMPARE(found.getString("name").trimmed(), expectedName);
    // Each row seeds its own "Gin" in a new shop, so this check catches a match taken from the
    // shop of another row.
    QCOMPARE(found.getString("business_id"), shop.businessId());
}

void StockTest::unresolvableItemNamesNameAndId() {
    const Shop shop = m_fx.newShop();
    // An empty list is cached for this shop, so the cache offers no match either.
    m_fx.service->_cacheItems(shop.businessId(), {});
    const auto outcome = runTask(m_fx.service->_resolveItemRecord(shop.businessId(), " nope ", " Ghost "));
    // Both values appear in the message as they were given, blanks included.
    QCOMPARE(outcome.errorText(), QStringLiteral("Could not resolve item record for \" Ghost \" ( nope )"));
}

// Sale lines as maps; the first refused line names the message.
void StockTest::validationRefusesTheFirstBadLine_data() {
    QTest::addColumn<QJsonArray>("lines");
    QTest::addColumn<QString>("expected");

    // A good line that asks for 2 of the 3 units in stock. "@a" and "@b" are replaced by real ids
    // in the test, and "@branch" in the expected text by the branch's name.
    const QJsonObject ok{{"item_id", "@a"}, {"name", "Apple"}, {"quantity", 2}};
    // The good line comes first, which shows that checking goes on past lines that pass.
    QTest::newRow("zero quantity") << QJsonArray{ok,
                                                 QJsonObject{
                                                     {"item_id", "@a"}, {"name", "Apple"}, {"quantity", 0}}}
                                   << "Invalid quantity for Apple";
    // A missing quantity is refused just as 0 is, and a line without a name is called "Unknown".
    QTest::newRow("missing quantity and name")
        << QJsonArray{QJsonObject{{"item_id", "@a"}}} << "Invalid quantity for Unknown";
    QTest::newRow("second line short")
        << QJsonArray{ok, QJsonObject{{"item_id", "@b"}, {"name", "Pear"}, {"quantity", 4}}}
        << "Insufficient stock for Pear at branch @branch (available: 3, required: 4)";
    // Each line is checked against the whole quantity; two lines of one item are not added up.
    QTest::newRow("same item twice passes") << QJsonArray{ok, ok} << QString();
}

void StockTest::validationRefusesTheFirstBadLine() {
    QFETCH(QJsonArray, lines);
    QFETCH(QString, expected);

    const Shop shop = m_fx.newShop();
    const BackendRecord apple = m_fx.newItem(shop, "Apple", 0);
    const BackendRecord pear = m_fx.newItem(shop, "Pear", 0);
    m_fx.setBranchStock(shop, apple.id(), 3);
    m_fx.setBranchStock(shop, pear.id(), 3);

    SaleLines saleLines;
    for (const QJsonValue& value : lines) {
        QJsonObject line = value.toObject();
        const QString id = line.value("item_id").toString();
        // Whatever is not "@a" becomes the pear, so a row that needs a third item needs a new case
        // here.
        line["item_id"] = id == "@a" ? apple.id() : pear.id();
        saleLines.append(line);
    }
    expected.replace("@branch", shop.branch.getString("branch_name"));

    const auto outcome =
        runTask(m_fx.service->_validateBranchStockForItems(shop.businessId(), shop.branchId(), saleLines));
    // An empty expectation means that validation must finish without an error.
    QCOMPARE(outcome.errorText(), expected.isEmpty() ? QString() : expected);
    // Validation only looks: even after lines that pass, the stock is still 3 and the ledger is
    // empty.
    QCOMPARE(m_fx.branchStock(shop, apple.id()), 3);
    QVERIFY(m_fx.ledger(shop).isEmpty());
}

// Makes a main function with a QCoreApplication but no GUI. The moc output is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(StockTest)
#include "stock_test.moc"
