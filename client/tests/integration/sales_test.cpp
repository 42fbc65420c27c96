/*
 * Exercises createSale against a server and checks everything a sale touches: the sale record,
 * branch and item stock, the ledger and the audit trail. Each test makes its own shop with known
 * stock, sells through the service, then reads the records back through the fixture. The cases
 * cover a full sale, refusals that must leave nothing behind, the matching of lines to items, and
 * repeated receipts. The last test runs sales from two signed-in devices at once. The receipt
 * number ties the parts together, since ledger entries carry it and a repeated attempt is
 * recognised by it.
 */
#include "log_capture.h"
#include "shop_fixture.h"

#include <QtTest>

#include <vector>

class SalesTest : public QObject {
    Q_OBJECT

private slots:
    // One server start serves all tests. They don't disturb each other because stock, ledger,
    // sales and audit are looked up per shop.
    void initTestCase() { m_fx.start(); }

    void recordsSaleLedgerAndAudit();
    void shortSecondLineWritesNothing();
    void unresolvableLineWritesNothing();
    void resolvesLinesByNameAndCache();
    void paymentReference_data();
    void paymentReference();
    void sameReceiptIsRecordedOnce();
    void retryAfterCutDoesNotDeductAgain();
    void concurrentSalesFromTwoDevicesAreExact_data();
    void concurrentSalesFromTwoDevicesAreExact();

private:
    ShopFixture m_fx;
};

void SalesTest::recordsSaleLedgerAndAudit() {
    const Shop shop = m_fx.newShop();
    const BackendRecord bread = m_fx.newItem(shop, "Bread", 0, 60.0);
    const BackendRecord milk = m_fx.newItem(shop, "Milk", 0, 45.5);
    m_fx.setBranchStock(shop, bread.id(), 10);
    m_fx.setBranchStock(shop, milk.id(), 4);
    // Opened before the sale, because the ledger entries are expected to carry the id of the
    // period open at that time.
    const BackendRecord period = m_fx.openPeriod(shop);
    const QString receipt = PocketBaseService::generateReceiptNo();

    // Created after the setup, so that the message count below concerns this sale.
    LogCapture log;
    // The total is stored as given, not recomputed from the lines (2 x 60 + 1 x 45.5 = 165.5).
    const BackendRecord sale = mustRun(m_fx.service->createSale(m_fx.sale(
        shop, {makeSaleLine(bread.id(), "Bread", 2, 60.0), makeSaleLine(milk.id(), "Milk", 1, 45.5)}, 150.0,
        receipt)));
    QCOMPARE(log.countStartingWith("✅ Sale created successfully: " + receipt), 1);

    QCOMPARE(sale.getString("business_id"), shop.businessId());
    QCOMPARE(sale.getString("branch_id"), shop.branchId());
    QCOMPARE(sale.getString("user"), shop.userId());
    QCOMPARE(sale.getString("user_email"), shop.userEmail());
    QCOMPARE(sale.getDouble("total_amount"), 150.0);
    QCOMPARE(sale.getString("payment_method"), QStringLiteral("Cash"));
    QCOMPARE(sale.getString("receipt_no"), receipt);
    // With no reference given, the record holds an empty string while the audit entry below says
    // "N/A".
    QCOMPARE(sale.getString("payment_reference"), QString());
    const QJsonArray items = sale.getList("items");
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].toObject(), makeSaleLine(bread.id(), "Bread", 2, 60.0));
    QCOMPARE(items[1].toObject(), makeSaleLine(milk.id(), "Milk", 1, 45.5));

    QCOMPARE(m_fx.branchStock(shop, bread.id()), 8);
    QCOMPARE(m_fx.branchStock(shop, milk.id()), 3);
    // The item was made with a stock of 0, so 8 shows that the item's own figure is brought in
    // line with the stock of its only stocked branch.
    QCOMPARE(m_fx.itemStock(bread.id()), 8);

    const QList<BackendRecord> entries = m_fx.ledger(shop, receipt);
    QCOMPARE(entries.size(), 2);
    // Keyed by item, so the check doesn't depend on the order in which the ledger returns its
    // entries. Sales are negative: -2 for bread, -1 for milk.
    QMap<QString, qint64> deltas;
    for (const BackendRecord& entry : entries) {
        QCOMPARE(entry.getString("action_type"), QStringLiteral("sale"));
        QCOMPARE(entry.getString("stock_period_id"), period.id());
        deltas[entry.getString("item_id")] = entry.getInt("quantity_delta");
    }
    QCOMPARE(deltas, (QMap<QString, qint64>{{bread.id(), -2}, {milk.id(), -1}}));

    const QList<BackendRecord> audit = m_fx.auditEntries(shop);
    // One audit entry covers the whole sale, whereas the ledger has one for each line.
    QCOMPARE(audit.size(), 1);
    QCOMPARE(audit.first().getString("action"), QStringLiteral("sale_completed"));
    const QJsonObject details = audit.first().getMap("details");
    QCOMPARE(details.value("receipt_no").toString(), receipt);
    QCOMPARE(details.value("total_amount").toDouble(), 150.0);
    QCOMPARE(details.value("payment_method").toString(), QStringLiteral("Cash"));
    QCOMPARE(details.value("items_count").toInt(), 2);
    QCOMPARE(details.value("payment_reference").toString(), QStringLiteral("N/A"));
    QCOMPARE(details.value("items").toArray(), items);
}

void SalesTest::shortSecondLineWritesNothing() {
    const Shop shop = m_fx.newShop();
    const BackendRecord bread = m_fx.newItem(shop, "Bread", 0);
    const BackendRecord eggs = m_fx.newItem(shop, "Eggs", 0);
    m_fx.setBranchStock(shop, bread.id(), 10);
    m_fx.setBranchStock(shop, eggs.id(), 1);

    LogCapture log;
    // runTask keeps the error for inspection, where mustRun expects success. Bread comes first and
    // could be filled (10 against 3), and only eggs fall short (1 against 2), so the case shows
    // whether stock is checked for every line before any is taken.
    const auto outcome = runTask(m_fx.service->createSale(
        m_fx.sale(shop, {makeSaleLine(bread.id(), "Bread", 3, 60), makeSaleLine(eggs.id(), "Eggs", 2, 20)},
                  220, "RCPT-short")));
    const QString expected =
        "Insufficient stock for Eggs at branch Main Store"
        " (available: 1, required: 2)";
    QCOMPARE(outcome.errorText(), expected);
    QCOMPARE(log.countStartingWith("❌ Sale creation failed during branch stock validation: " + expected), 1);
    // Still 10: the bread line was not deducted ahead of the failing one. Taking it first would
    // have left 7.
    QCOMPARE(m_fx.branchStock(shop, bread.id()), 10);
    QCOMPARE(m_fx.branchStock(shop, eggs.id()), 1);
    QVERIFY(m_fx.ledger(shop).isEmpty());
    QVERIFY(m_fx.sales(shop).isEmpty());
    QVERIFY(m_fx.auditEntries(shop).isEmpty());
}

void SalesTest::unresolvableLineWritesNothing() {
    const Shop shop = m_fx.newShop();
    const BackendRecord bread = m_fx.newItem(shop, "Bread", 5);
    m_fx.setBranchStock(shop, bread.id(), 5);
    // The good line stands before the unknown one on purpose. Every line has to be matched to an
    // item before stock moves, or bread would drop to 4.
    const auto outcome = runTask(m_fx.service->createSale(
        m_fx.sale(shop, {makeSaleLine(bread.id(), "Bread", 1, 60), makeSaleLine("nope", "Ghost", 1, 1)}, 61,
                  "RCPT-ghost")));
    QCOMPARE(outcome.errorText(), QStringLiteral("Could not resolve item record for \"Ghost\" (nope)"));
    QCOMPARE(m_fx.branchStock(shop, bread.id()), 5);
    QVERIFY(m_fx.ledger(shop).isEmpty());
    QVERIFY(m_fx.sales(shop).isEmpty());
}

void SalesTest::resolvesLinesByNameAndCache() {
    const Shop shop = m_fx.newShop();
    const BackendRecord gin = m_fx.newItem(shop, "Gin", 0);
    m_fx.setBranchStock(shop, gin.id(), 5);
    // Deleted on the server since it was cached; its branch stock record is still there.
    const BackendRecord tonic = m_fx.newItem(shop, "Tonic ", 0);
    m_fx.setBranchStock(shop, tonic.id(), 5);
    // Puts the item in the service's cache before it is deleted through the admin client. The
    // cached copy is then what the second line can still be matched against.
    m_fx.service->_cacheItems(shop.businessId(), {tonic});
    mustRun(m_fx.admin->deleteRecord("items", tonic.id()));

    // An empty id leaves only the name to match by, and the blanks around it must not prevent the
    // match with "Gin".
    QJsonObject byName = makeSaleLine("", "  Gin ", 1, 900);
    byName.insert("note", "kept");  // every key of a line is carried into the record
    // The second line has an id that matches no item and a lower-case name. It still finds the
    // cached "Tonic ", so names are compared without regard to case or outer blanks.
    const BackendRecord sale = mustRun(m_fx.service->createSale(
        m_fx.sale(shop, {byName, makeSaleLine("deleted0000001", "tonic", 2, 150)}, 1200, "RCPT-resolve")));

    const QJsonArray items = sale.getList("items");
    // The stored lines carry the id and trimmed name of the item found, not what the request held:
    // the empty id becomes gin's, and "tonic" becomes "Tonic".
    QCOMPARE(items[0].toObject().value("item_id").toString(), gin.id());
    QCOMPARE(items[0].toObject().value("name").toString(), QStringLiteral("Gin"));
    QCOMPARE(items[0].toObject().value("note").toString(), QStringLiteral("kept"));
    QCOMPARE(items[1].toObject().value("item_id").toString(), tonic.id());
    QCOMPARE(items[1].toObject().value("name").toString(), QStringLiteral("Tonic"));
    // Stock comes off the matched items, 5 - 1 and 5 - 2, so the deleted item's branch record is
    // still deducted.
    QCOMPARE(m_fx.branchStock(shop, gin.id()), 4);
    QCOMPARE(m_fx.branchStock(shop, tonic.id()), 3);
    // The deleted item's ledger entry has no name to carry.
    for (const BackendRecord& entry : m_fx.ledger(shop, "RCPT-resolve"))
        QCOMPARE(entry.getString("item_name"), QString(entry.getString("item_id") == gin.id() ? "Gin" : ""));
}

// The reference as checkout passes it; what the sale record and the audit entry hold.
void SalesTest::paymentReference_data() {
    // `given` separates a reference that is absent from one that is present but blank, which a
    // string column alone could not express.
    QTest::addColumn<bool>("given");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("audited");

    QTest::newRow("none") << false << QString() << QString() << "N/A";
    // The two places differ here: the sale record ends up with an empty reference, while the audit
    // entry keeps the three blanks and not "N/A".
    QTest::newRow("only blanks") << true << "   " << QString() << "   ";
    // Outer blanks survive in both places, so nothing may trim a reference that has other text in
    // it.
    QTest::newRow("kept as given") << true << " QX12 "
                                   << " QX12 "
                                   << " QX12 ";
}

void SalesTest::paymentReference() {
    QFETCH(bool, given);
    QFETCH(QString, reference);
    QFETCH(QString, stored);
    QFETCH(QString, audited);

    const Shop shop = m_fx.newShop();
    const BackendRecord item = m_fx.newItem(shop, "Soap", 3);
    m_fx.setBranchStock(shop, item.id(), 3);
    // An absent reference is passed as nullopt, not as an empty string. That is the case in which
    // the audit entry reads "N/A".
    const BackendRecord sale = mustRun(m_fx.service->createSale(
        m_fx.sale(shop, {makeSaleLine(item.id(), "Soap", 1, 50)}, 50, PocketBaseService::generateReceiptNo(),
                  given ? std::optional<QString>(reference) : std::nullopt, "M-Pesa")));
    QCOMPARE(sale.getString("payment_reference"), stored);
    QCOMPARE(sale.getString("payment_method"), QStringLiteral("M-Pesa"));
    QCOMPARE(m_fx.auditEntries(shop).first().getMap("details").value("payment_reference").toString(),
             audited);
}

void SalesTest::sameReceiptIsRecordedOnce() {
    const Shop shop = m_fx.newShop();
    const BackendRecord item = m_fx.newItem(shop, "Rice", 0);
    m_fx.setBranchStock(shop, item.id(), 6);
    // The same request object is sent twice, as a repeated checkout would do, so both calls share
    // the receipt number.
    const SaleRequest request = m_fx.sale(shop, {makeSaleLine(item.id(), "Rice", 2, 10)}, 20, "RCPT-once");

    const BackendRecord first = mustRun(m_fx.service->createSale(request));
    LogCapture log;
    const BackendRecord second = mustRun(m_fx.service->createSale(request));
    // The second call succeeds and hands back the first record, so a caller can treat a repeat
    // like a normal sale.
    QCOMPARE(second.id(), first.id());
    QCOMPARE(log.countStartingWith("⚠️ Sale already recorded: RCPT-once"), 1);
    QCOMPARE(m_fx.sales(shop).size(), 1);
    // 6 - 2 = 4. A second deduction would leave 2, and the ledger would hold two entries.
    QCOMPARE(m_fx.branchStock(shop, item.id()), 4);
    QCOMPARE(m_fx.ledger(shop).size(), 1);
}

void SalesTest::retryAfterCutDoesNotDeductAgain() {
    const Shop shop = m_fx.newShop();
    const BackendRecord rice = m_fx.newItem(shop, "Rice", 0);
    const BackendRecord oil = m_fx.newItem(shop, "Oil", 0);
    // The stock equals the quantity sold, so the first attempt leaves 0. The retry then asks for 3
    // with none left, and passes only if the line already taken under this receipt is neither
    // checked nor deducted again.
    m_fx.setBranchStock(shop, rice.id(), 3);
    m_fx.setBranchStock(shop, oil.id(), 5);
    // The earlier attempt took all the rice off (and wrote its ledger entry), then the connection
    // went before the oil line.
    QVERIFY(mustRun(m_fx.service->deductStockForSale(shop.branchId(), shop.businessId(), rice.id(), 3,
                                                     "RCPT-cut", shop.userId())));

    // It has the same receipt as the deduction above, which is how the finished rice line is
    // recognised. Only oil is still to be taken: 5 - 2 = 3.
    const BackendRecord sale = mustRun(m_fx.service->createSale(
        m_fx.sale(shop, {makeSaleLine(rice.id(), "Rice", 3, 10), makeSaleLine(oil.id(), "Oil", 2, 30)}, 90,
                  "RCPT-cut")));
    QCOMPARE(sale.getString("receipt_no"), QStringLiteral("RCPT-cut"));
    QCOMPARE(m_fx.branchStock(shop, rice.id()), 0);
    QCOMPARE(m_fx.branchStock(shop, oil.id()), 3);
    // One entry is left from the first attempt for rice and one comes from the retry for oil.
    // Three would mean that rice was booked twice.
    QCOMPARE(m_fx.ledger(shop, "RCPT-cut").size(), 2);
    QCOMPARE(m_fx.sales(shop).size(), 1);
}

void SalesTest::concurrentSalesFromTwoDevicesAreExact_data() {
    QTest::addColumn<bool>("branchRecordExists");
    QTest::newRow("branch stock record in place") << true;
    // The first stock check makes the branch's record from the item's stock figure.
    QTest::newRow("no branch stock record yet") << false;
}

void SalesTest::concurrentSalesFromTwoDevicesAreExact() {
    QFETCH(bool, branchRecordExists);
    const Shop shop = m_fx.newShop();
    const BackendRecord item = m_fx.newItem(shop, "Sugar", 8);
    // Either way 8 units are for sale, held in the branch's record or only in the item's own
    // figure.
    if (branchRecordExists) m_fx.setBranchStock(shop, item.id(), 8);
    const auto other = m_fx.signedInDevice(shop);

    // Twelve sales of one unit compete for 8, so exactly 8 must succeed and 4 must be refused.
    constexpr int kSales = 12;
    // A QCoro task starts running when its coroutine is called. Holding all of them here before
    // waiting for any lets the sales overlap; running each to its end inside the loop would remove
    // the race under test.
    std::vector<QCoro::Task<BackendRecord>> sales;
    for (int i = 0; i < kSales; ++i) {
        // Odd numbers go to the second device and even ones to the first, six sales each.
        PocketBaseService& device = i % 2 ? *other : *m_fx.service;
        sales.push_back(device.createSale(m_fx.sale(shop, {makeSaleLine(item.id(), "Sugar", 1, 5)}, 5,
                                                    QStringLiteral("RCPT-par-%1").arg(i))));
    }
    QSet<QString> recorded;
    for (auto& sale : sales) {
        // Tasks can be moved but not copied. Waiting for them in list order says nothing about
        // which sale got its unit first.
        const auto outcome = runTask(std::move(sale));
        if (outcome.ok()) {
            recorded.insert(outcome.value->getString("receipt_no"));
        } else {
            // A sale may lose at the stock check or later, at the deduction, when another took the
            // last unit in between. Both are proper refusals, and any other error fails the test.
            const bool refused = outcome.errorText().startsWith("Insufficient stock for Sugar") ||
                                 outcome.errorText().startsWith("Stock deduction failed for Sugar");
            QVERIFY2(refused, qPrintable(outcome.errorText()));
        }
    }
    // Which receipts win is left open; only their number is fixed.
    QCOMPARE(recorded.size(), 8);
    QCOMPARE(m_fx.branchStock(shop, item.id()), 0);
    QCOMPARE(m_fx.sales(shop).size(), 8);
    QList<BackendRecord> entries = m_fx.ledger(shop);
    // Without a record the item's own 8 started the branch's record once, with their entry.
    const qsizetype opening = entries.removeIf([](const BackendRecord& entry) {
        return entry.getString("reference_id") == PocketBaseService::kOpeningStockReference &&
               entry.getInt("quantity_delta") == 8;
    });
    QCOMPARE(opening, branchRecordExists ? 0 : 1);
    QCOMPARE(entries.size(), 8);
    // With 8 entries for 8 recorded sales, this shows that no refused sale left a deduction in the
    // ledger.
    for (const BackendRecord& entry : entries) QVERIFY(recorded.contains(entry.getString("reference_id")));
    QCOMPARE(m_fx.itemStock(item.id()), 0);
}

// No GUI is needed, since the test talks to the service directly. The event loop of the core
// application drives the coroutines and their network replies.
QTEST_GUILESS_MAIN(SalesTest)
#include "sales_test.moc"
