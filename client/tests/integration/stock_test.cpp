#include "fault_proxy.h"
#include "log_capture.h"
#include "shop_fixture.h"

#include <QtTest>

#include <vector>

class StockTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_fx.start(); }

    void branchStockWithItemFallback_data();
    void branchStockWithItemFallback();
    void branchStockWhenNothingIsReadable();
    void newRecordTakesOverWhateverItsTimestamps();
    void concurrentCreationsEndInOneRecord();

    void deductionWritesStockItemAndLedger();
    void deductionAboveStockWritesNothing();
    void ledgerWithoutOpenPeriodHasNoPeriod_data();
    void ledgerWithoutOpenPeriodHasNoPeriod();
    void ledgerOfDeletedItemHasEmptyName();
    void itemStockFollowsTheBranch();
    void concurrentDeductionsFromTwoDevicesAreExact();

    void resolvesItems_data();
    void resolvesItems();
    void unresolvableItemNamesNameAndId();
    void validationRefusesTheFirstBadLine_data();
    void validationRefusesTheFirstBadLine();

private:
    ShopFixture m_fx;
};

// Branch record quantity (-1: none yet), item stock_qty, how the record came to hold that quantity
// (created so, sold down to it, edited to it, created with a movement in the ledger), what
// getStockForBranch answers and what the record holds afterwards. A record the call did not create
// takes over the item's number only while it never changed and the ledger holds nothing for the
// item at the branch.
void StockTest::branchStockWithItemFallback_data() {
    QTest::addColumn<int>("recordQuantity");
    QTest::addColumn<int>("itemStock");
    QTest::addColumn<QString>("history");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("recordAfter");

    QTest::newRow("empty record takes over item stock") << 0 << 7 << "created" << 7 << 7;
    QTest::newRow("record below zero takes over item stock") << -2 << 4 << "created" << 4 << 4;
    QTest::newRow("record with stock keeps it") << 3 << 10 << "created" << 3 << 3;
    QTest::newRow("no record: created, then synchronised") << -1 << 5 << "created" << 5 << 5;
    QTest::newRow("empty record, empty item") << 0 << 0 << "created" << 0 << 0;
    QTest::newRow("sold-out record keeps its zero") << 0 << 6 << "sold" << 0 << 0;
    QTest::newRow("record edited to zero keeps it") << 0 << 6 << "edited" << 0 << 0;
    QTest::newRow("record never changed but with a movement keeps its zero") << 0 << 6 << "moved" << 0 << 0;
}

void StockTest::branchStockWithItemFallback() {
    QFETCH(int, recordQuantity);
    QFETCH(int, itemStock);
    QFETCH(QString, history);
    QFETCH(int, expected);
    QFETCH(int, recordAfter);

    const Shop shop = m_fx.newShop();
    const BackendRecord item = m_fx.newItem(shop, "Soap", itemStock);
    // Timestamps have millisecond resolution: a change in the same millisecond would look untouched.
    if (history == "sold") {
        m_fx.setBranchStock(shop, item.id(), 2);
        QTest::qWait(3);
        QVERIFY(mustRun(m_fx.service->deductStockForSale(shop.branchId(), shop.businessId(), item.id(), 2,
                                                         "RCPT-old", shop.userId())));
        // The item-wide number lags behind, as it does after concurrent sales.
        mustRun(m_fx.admin->update("items", item.id(), {{"stock_qty", itemStock}}));
    } else if (history == "edited") {
        m_fx.setBranchStock(shop, item.id(), 5);
        QTest::qWait(3);
        m_fx.setBranchStock(shop, item.id(), recordQuantity);
    } else if (history == "moved") {
        m_fx.setBranchStock(shop, item.id(), recordQuantity);
        mustRun(m_fx.service->_writeLedger("sale", shop.branchId(), shop.businessId(), -3, item.id(),
                                           "RCPT-3-3", std::nullopt, shop.userId()));
    } else if (recordQuantity >= 0) {
        m_fx.setBranchStock(shop, item.id(), recordQuantity);
    }

    QCOMPARE(mustRun(m_fx.service->getStockForBranch(shop.businessId(), item.id(), shop.branchId())),
             expected);
    QCOMPARE(m_fx.branchStock(shop, item.id()), recordAfter);
}

void StockTest::branchStockWhenNothingIsReadable() {
    PocketBaseService unreachable(m_fx.config(ZanoServerProcess::unreachableUrl()), m_fx.connectivity,
                                  nullptr);
    const auto outcome = runTask(unreachable.getStockForBranch("b", "i", "br"));
    QVERIFY(outcome.ok());
    QCOMPARE(*outcome.value, 0);
}

// The server reads its clock twice for a new record's `created` and `updated`, and the two may
// differ. A record this call created has still never moved and takes over the item's number.
void StockTest::newRecordTakesOverWhateverItsTimestamps() {
    const Shop shop = m_fx.newShop();
    const BackendRecord item = m_fx.newItem(shop, "Salt", 7);
    FaultProxy proxy(m_fx.server.port());
    PocketBaseService device(m_fx.config(proxy.baseUrl()), m_fx.connectivity, nullptr);
    proxy.rewriteNextAnswer("POST", "/api/collections/stock/records", [](const QByteArray& body) {
        QJsonObject record = QJsonDocument::fromJson(body).object();
        const QString format = "yyyy-MM-dd HH:mm:ss.zzz'Z'";
        const QDateTime created = QDateTime::fromString(record.value("created").toString(), format);
        record.insert("updated", created.addMSecs(1).toString(format));
        return QJsonDocument(record).toJson(QJsonDocument::Compact);
    });

    QCOMPARE(mustRun(device.getStockForBranch(shop.businessId(), item.id(), shop.branchId())), 7);
    QVERIFY(proxy.requests().contains("POST /api/collections/stock/records"));
    QCOMPARE(m_fx.branchStock(shop, item.id()), 7);
}

void StockTest::concurrentCreationsEndInOneRecord() {
    const Shop shop = m_fx.newShop();
    const BackendRecord item = m_fx.newItem(shop, "Rice", 0);
    const auto other = m_fx.makeService();

    std::vector<QCoro::Task<BackendRecord>> creations;
    for (int i = 0; i < 6; ++i) {
        PocketBaseService& device = i % 2 ? *other : *m_fx.service;
        creations.push_back(device._getOrCreateStockRecord(shop.businessId(), item.id(), shop.branchId()));
    }
    QSet<QString> ids;
    for (auto& creation : creations) ids.insert(mustRun(std::move(creation)).id());

    const QList<BackendRecord> records = m_fx.stockRecords(shop, item.id());
    QCOMPARE(records.size(), 1);
    QCOMPARE(ids, QSet<QString>{records.first().id()});
}

void StockTest::deductionWritesStockItemAndLedger() {
    const Shop shop = m_fx.newShop();
    const BackendRecord item = m_fx.newItem(shop, "Bread", 40);
    m_fx.setBranchStock(shop, item.id(), 5);
    const BackendRecord period = m_fx.openPeriod(shop);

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
    mustRun(m_fx.admin->deleteRecord("items", item.id()));
    mustRun(m_fx.service->_writeLedger("restock", shop.branchId(), shop.businessId(), 4, item.id(),
                                       "po_x_receive", std::nullopt, shop.userId()));
    const QList<BackendRecord> entries = m_fx.ledger(shop);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().getString("item_name"), QString());
    QCOMPARE(entries.first().getInt("quantity_delta"), 4);
    QCOMPARE(entries.first().getString("action_type"), QStringLiteral("restock"));
}

void StockTest::itemStockFollowsTheBranch() {
    // The item-wide number becomes what is left at the branch, not the item number minus the sale.
    const Shop shop = m_fx.newShop();
    const BackendRecord item = m_fx.newItem(shop, "Chalk", 3);
    m_fx.setBranchStock(shop, item.id(), 9);
    QVERIFY(mustRun(m_fx.service->deductStockForSale(shop.branchId(), shop.businessId(), item.id(), 4,
                                                     "RCPT-4", shop.userId())));
    QCOMPARE(m_fx.branchStock(shop, item.id()), 5);
    QCOMPARE(m_fx.itemStock(item.id()), 5);
}

void StockTest::concurrentDeductionsFromTwoDevicesAreExact() {
    const Shop shop = m_fx.newShop();
    const BackendRecord item = m_fx.newItem(shop, "Sugar", 10);
    m_fx.setBranchStock(shop, item.id(), 10);
    const auto other = m_fx.makeService();

    constexpr int kAttempts = 16;
    std::vector<QCoro::Task<bool>> deductions;
    for (int i = 0; i < kAttempts; ++i) {
        PocketBaseService& device = i % 2 ? *other : *m_fx.service;
        deductions.push_back(device.deductStockForSale(shop.branchId(), shop.businessId(), item.id(), 1,
                                                       QStringLiteral("RCPT-c-%1").arg(i), shop.userId()));
    }
    int taken = 0;
    for (auto& deduction : deductions) taken += mustRun(std::move(deduction)) ? 1 : 0;

    QCOMPARE(taken, 10);
    QCOMPARE(m_fx.branchStock(shop, item.id()), 0);
    const QList<BackendRecord> entries = m_fx.ledger(shop);
    QCOMPARE(entries.size(), 10);
    qint64 sum = 0;
    for (const BackendRecord& entry : entries) sum += entry.getInt("quantity_delta");
    QCOMPARE(sum, -10);
    // Sold out now: no stale item number brings stock back.
    QCOMPARE(mustRun(m_fx.service->getStockForBranch(shop.businessId(), item.id(), shop.branchId())), 0);
}

// How the line names its item, and which item it must resolve to.
void StockTest::resolvesItems_data() {
    QTest::addColumn<QString>("itemId");
    QTest::addColumn<QString>("itemName");
    QTest::addColumn<QString>("expectedName");

    QTest::newRow("by id, name ignored") << "@gin"
                                         << "Whatever"
                                         << "Gin";
    QTest::newRow("stale id, name on the server") << "missingid000001"
                                                  << "Gin"
                                                  << "Gin";
    QTest::newRow("blank id, name with blanks") << "  "
                                                << "  Gin  "
                                                << "Gin";
    QTest::newRow("name with quote and backslash") << ""
                                                   << "A\"B\\C"
                                                   << "A\"B\\C";
    QTest::newRow("only in the cache, exact pass first") << ""
                                                         << "Cached Tonic"
                                                         << "Cached Tonic";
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
        mustRun(m_fx.admin->deleteRecord("items", record.id()));
        cached.append(record);
    }
    m_fx.service->_cacheItems(shop.businessId(), cached);

    if (itemId == "@gin") itemId = gin.id();
    const BackendRecord found =
        mustRun(m_fx.service->_resolveItemRecord(shop.businessId(), itemId, itemName));
    QCOMPARE(found.getString("name").trimmed(), expectedName);
    QCOMPARE(found.getString("business_id"), shop.businessId());
}

void StockTest::unresolvableItemNamesNameAndId() {
    const Shop shop = m_fx.newShop();
    m_fx.service->_cacheItems(shop.businessId(), {});
    const auto outcome = runTask(m_fx.service->_resolveItemRecord(shop.businessId(), " nope ", " Ghost "));
    QCOMPARE(outcome.errorText(),
             QStringLiteral("Exception: Could not resolve item record for \" Ghost \" ( nope )"));
}

// Sale lines as maps; the first refused line names the message.
void StockTest::validationRefusesTheFirstBadLine_data() {
    QTest::addColumn<QJsonArray>("lines");
    QTest::addColumn<QString>("expected");

    const QJsonObject ok{{"item_id", "@a"}, {"name", "Apple"}, {"quantity", 2}};
    QTest::newRow("zero quantity") << QJsonArray{ok,
                                                 QJsonObject{
                                                     {"item_id", "@a"}, {"name", "Apple"}, {"quantity", 0}}}
                                   << "Invalid quantity for Apple";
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
        line["item_id"] = id == "@a" ? apple.id() : pear.id();
        saleLines.append(line);
    }
    expected.replace("@branch", shop.branchId());

    const auto outcome =
        runTask(m_fx.service->_validateBranchStockForItems(shop.businessId(), shop.branchId(), saleLines));
    QCOMPARE(outcome.errorText(), expected.isEmpty() ? QString() : "Exception: " + expected);
    QCOMPARE(m_fx.branchStock(shop, apple.id()), 3);
    QVERIFY(m_fx.ledger(shop).isEmpty());
}

QTEST_GUILESS_MAIN(StockTest)
#include "stock_test.moc"
