/*
 * Puts sales into the local pending-sales box, lets the service sync them to a test server, and
 * then compares what is left in the box with the server's sales, stock, ledger and audit entries.
 * States that queueSale would not produce, such as an old date or a missing field, are made by
 * rewriting the entry in the box before the sync. Each test uses a new shop, but the box is
 * shared, and some tests look at the whole box or take its last key. A test must therefore end
 * with its own entries sent, discarded or deleted.
 */
#include "core/services/report_dates.h"
#include "log_capture.h"
#include "shop_fixture.h"

#include <QDate>
#include <QRegularExpression>
#include <QtTest>

// Qt Test runs the slots in the order they are declared, on one object and one fixture, so
// whatever a test leaves in the box is still there for the next.
class PendingSalesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { m_fx.start(); }
    // Qt Test calls this after each test and each data row, failed ones included.
    void cleanup();

    void queuedSaleIsStoredAsAMap();
    void syncSendsEverySellersSalesInQueueOrder();
    void syncGoesByTheServersAnswerNotTheNetworkReport();
    void pharmacyExpiry_data();
    void pharmacyExpiry();
    void refusedSaleKeepsItsReason();
    void saleCountsOnTheDayItWasMade();
    void malformedEntryStays_data();
    void malformedEntryStays();
    void overlappingSyncsSendEachSaleOnce();
    void retryAfterCutDoesNotDeductAgain();
    void alreadyRecordedEntryIsRemovedWithoutSecondSale();
    void saleOfAnEndedSessionStaysQueued();

private:
    // The same box the service writes to, so changes made here are what the next sync reads. The
    // pointer is followed without a check, so this may be used only once the fixture has started.
    Box& queue() { return *m_fx.store->box(PocketBaseService::kPendingSalesBox); }
    // Holds the signed-in business's details on the device; pharmacyExpiry puts the category
    // there.
    Box& authBox() { return *m_fx.store->box("auth"); }
    // The queued entries of a receipt number.
    QList<QVariantMap> queued(const QString& receiptNo);
    // Leaving userId empty queues the sale under the shop's own user.
    void queue(const Shop& shop, const BackendRecord& item, qint64 quantity, const QString& receiptNo,
               const QString& userId = {});

    ShopFixture m_fx;
};

void PendingSalesTest::cleanup() {
    // Needed when a test fails between setOffline and its own setOnline; the next one would
    // otherwise start offline.
    m_fx.connectivity.setOnline();
    // Removes the business category, so a pharmacy row does not make later tests check expiry
    // dates. The sales queue is not cleared here.
    authBox().clear();
}

QList<QVariantMap> PendingSalesTest::queued(const QString& receiptNo) {
    QList<QVariantMap> found;
    // Searches the whole box, whatever the shop, and returns copies in box order. Changing a
    // returned map does not change the queue; that takes a put under the entry's key.
    for (const QVariant& value : queue().values())
        if (value.toMap().value("receiptNo").toString() == receiptNo) found.append(value.toMap());
    return found;
}

void PendingSalesTest::queue(const Shop& shop, const BackendRecord& item, qint64 quantity,
                             const QString& receiptNo, const QString& userId) {
    // Each unit costs 10, so the total follows the quantity: 3 units give 30.
    SaleRequest sale = m_fx.sale(shop, {makeSaleLine(item.id(), item.getString("name"), quantity, 10)},
                                 10.0 * double(quantity), receiptNo);
    // Replaces the seller's id only; the e-mail in the request stays as the fixture set it.
    if (!userId.isEmpty()) sale.userId = userId;
    mustRun(m_fx.service->queueSale(sale));
}

void PendingSalesTest::queuedSaleIsStoredAsAMap() {
    const Shop shop = m_fx.newShop();
    // Taken before queueing as the lower bound for the entry's id, which is checked as a
    // millisecond time.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // The item "i1" need not exist, as this test never syncs. The total is 2 x 1250.5 = 2501.
    mustRun(
        m_fx.service->queueSale(m_fx.sale(shop, {makeSaleLine("i1", "Gin", 2, 1250.5)}, 2501.0, "RCPT-q-1")));
    const QList<QVariantMap> entries = queued("RCPT-q-1");
    QCOMPARE(entries.size(), 1);
    const QVariantMap& value = entries.first();

    // Compares the full set of keys, so a missing key and an additional one both fail. A fresh
    // entry has no sync_error yet.
    QCOMPARE(QSet<QString>(value.keyBegin(), value.keyEnd()),
             (QSet<QString>{"id", "businessId", "branchId", "userId", "userEmail", "items", "totalAmount",
                            "paymentMethod", "paymentReference", "receiptNo", "createdAt"}));
    QVERIFY(value.value("id").toLongLong() >= before);
    QCOMPARE(value.value("businessId").toString(), shop.businessId());
    QCOMPARE(value.value("branchId").toString(), shop.branchId());
    QCOMPARE(value.value("userId").toString(), shop.userId());
    QCOMPARE(value.value("userEmail").toString(), shop.userEmail());
    QCOMPARE(value.value("totalAmount").typeId(), int(QMetaType::Double));
    QCOMPARE(value.value("totalAmount").toDouble(), 2501.0);
    QCOMPARE(value.value("paymentMethod").toString(), QStringLiteral("Cash"));
    // A sale without a reference keeps the key and stores an explicit null, not empty text.
    QCOMPARE(value.value("paymentReference").typeId(), int(QMetaType::Nullptr));
    // Milliseconds or microseconds are accepted, but no trailing Z or offset: the time is written
    // without a zone.
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(\\d{3})?$")
                .match(value.value("createdAt").toString())
                .hasMatch());
    const QVariantMap line = value.value("items").toList().first().toMap();
    QCOMPARE(line.value("item_id").toString(), QStringLiteral("i1"));
    QCOMPARE(line.value("name").toString(), QStringLiteral("Gin"));
    // Checked as a 64-bit integer for the same reason as the total: toLongLong() would accept a
    // decimal or text as well.
    QCOMPARE(line.value("quantity").typeId(), int(QMetaType::LongLong));
    QCOMPARE(line.value("quantity").toLongLong(), 2);
    QCOMPARE(line.value("price").toDouble(), 1250.5);
    // Nothing sent this entry, so it has to be deleted by hand before the next test.
    queue().deleteAll(queue().keys());
}

// Whoever is signed in, every seller's queued sale goes, in queue order, each under its own seller
// with its own audit entry.
void PendingSalesTest::syncSendsEverySellersSalesInQueueOrder() {
    const Shop shop = m_fx.newShop();
    const BackendRecord other = seedUser(*m_fx.admin, shop.businessId());
    const BackendRecord item = m_fx.newItem(shop, "Rice", 0);
    m_fx.setBranchStock(shop, item.id(), 20);
    // The other seller's sale stands between two of the first seller's, so a sync that grouped by
    // seller would show a different order in the log.
    queue(shop, item, 1, "RCPT-A1");
    queue(shop, item, 2, "RCPT-B1", other.id());
    queue(shop, item, 3, "RCPT-A2");

    // Has to exist before the sync starts; the order of the success lines shows the order of
    // sending.
    LogCapture log;
    mustRun(m_fx.service->syncPendingSales(shop.businessId()));
    QCOMPARE(log.linesStartingWith("✅ Sale created successfully: "),
             (QStringList{"✅ Sale created successfully: RCPT-A1", "✅ Sale created successfully: RCPT-B1",
                          "✅ Sale created successfully: RCPT-A2"}));
    // Looks at the whole box, which holds only if earlier tests left nothing behind.
    QVERIFY(queue().keys().isEmpty());
    QCOMPARE(m_fx.sales(shop).size(), 3);
    QCOMPARE(m_fx.sales(shop, "RCPT-B1").first().getString("user"), other.id());
    const QList<BackendRecord> audit = mustRun(m_fx.admin->getFullList(
        "audit_logs", "business_id = \"" + shop.businessId() + "\" && action = \"sale_completed\""));
    QCOMPARE(audit.size(), 3);
    // Picks the expected seller by the receipt number in the details, so the order in which the
    // entries come back does not matter.
    for (const BackendRecord& entry : audit)
        QCOMPARE(entry.getString("user"), entry.getMap("details").value("receipt_no").toString() == "RCPT-B1"
                                              ? other.id()
                                              : shop.userId());
    // 20 less the 1, 2 and 3 units sold leaves 14.
    QCOMPARE(m_fx.branchStock(shop, item.id()), 14);
    // The ledger carries the queued receipt numbers.
    QCOMPARE(m_fx.ledger(shop, "RCPT-A2").first().getInt("quantity_delta"), -3);
}

// What the device says about its network does not hold the queue back: the server's answer does.
void PendingSalesTest::syncGoesByTheServersAnswerNotTheNetworkReport() {
    const Shop shop = m_fx.newShop();
    const BackendRecord item = m_fx.newItem(shop, "Rice", 0);
    m_fx.setBranchStock(shop, item.id(), 5);
    queue(shop, item, 1, "RCPT-off");
    m_fx.connectivity.setOffline();
    // The device reports no network here, yet the server can be reached, so the sale must go.
    mustRun(m_fx.service->syncPendingSales(shop.businessId()));
    m_fx.connectivity.setOnline();
    QVERIFY(queued("RCPT-off").isEmpty());
    QCOMPARE(m_fx.sales(shop, "RCPT-off").size(), 1);

    // A server that does not answer leaves the sale queued, with no reason recorded.
    PocketBaseService unreachable(m_fx.config(ZanoServerProcess::unreachableUrl()), m_fx.connectivity,
                                  m_fx.store.get());
    // Queued through the fixture's service but read by the unreachable one: both were given the
    // same store.
    queue(shop, item, 1, "RCPT-far");
    // The sync itself must end without an error even though it could send nothing.
    mustRun(unreachable.syncPendingSales(shop.businessId()));
    QCOMPARE(queued("RCPT-far").size(), 1);
    // The key must be absent altogether. A recorded reason would present a missing connection as a
    // refusal by the server.
    QVERIFY(!queued("RCPT-far").first().contains("sync_error"));
    queue().deleteAll(queue().keys());
}

// The business category in the auth box and the item's expiry date, days from today (none: no date).
void PendingSalesTest::pharmacyExpiry_data() {
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("expiry");
    QTest::addColumn<bool>("skipped");

    // The dates are counted from the day of the run, so the rows keep their meaning whenever the
    // test is run.
    const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const QString tomorrow = QDate::currentDate().addDays(1).toString(Qt::ISODate);
    // The next row spells the category with a capital P and is skipped as well, so the comparison
    // must ignore case.
    QTest::newRow("expired yesterday") << "pharmacy" << yesterday << true;
    // Read as local midnight, an expiry date of today already lies in the past.
    QTest::newRow("expires today") << "Pharmacy" << today << true;
    // Midnight at the start of tomorrow is still ahead, so the sale goes. Together with the row
    // for today this fixes the limit from both sides.
    QTest::newRow("expires tomorrow") << "pharmacy" << tomorrow << false;
    QTest::newRow("no expiry date") << "pharmacy" << QString() << false;
    // A text that is no date counts as no expiry date and does not hold the sale back.
    QTest::newRow("unreadable date") << "pharmacy"
                                     << "soon" << false;
    // The same expired date as in the first row, but outside a pharmacy it is not looked at.
    QTest::newRow("not a pharmacy") << "general_store" << yesterday << false;
}

void PendingSalesTest::pharmacyExpiry() {
    QFETCH(QString, category);
    QFETCH(QString, expiry);
    QFETCH(bool, skipped);

    // The shop is created with the lower-case category, while the auth box gets the row's own
    // spelling.
    const Shop shop = m_fx.newShop(category.toLower());
    authBox().put("businessCategory", category);
    QJsonObject customData;
    // With an empty expiry the key is left out of custom_data, rather than stored as empty text.
    if (!expiry.isEmpty()) customData.insert("expiry_date", expiry);
    const BackendRecord item = m_fx.newItem(shop, "Syrup", 0, 100, {{"custom_data", customData}});
    m_fx.setBranchStock(shop, item.id(), 5);
    // The rows share one box and one server, so each takes a receipt number of its own.
    const QString receipt = PocketBaseService::generateReceiptNo();
    queue(shop, item, 1, receipt);

    LogCapture log;
    mustRun(m_fx.service->syncPendingSales(shop.businessId()));
    const QList<QVariantMap> left = queued(receipt);
    if (skipped) {
        // A skipped sale stays queued with its reason, and neither a sale nor a deduction reaches
        // the server: the stock remains 5.
        QCOMPARE(left.size(), 1);
        QCOMPARE(left.first().value("sync_error").toString(), QStringLiteral("Expired items detected"));
        QCOMPARE(log.countStartingWith("⚠️ Expired item detected during sync: Syrup"), 1);
        QCOMPARE(log.countStartingWith("⚠️ Sync skipped for sale " + receipt + ": expired items"), 1);
        QVERIFY(m_fx.sales(shop).isEmpty());
        QCOMPARE(m_fx.branchStock(shop, item.id()), 5);
        // The entry stays expired, so no later sync would clear it; the test has to.
        queue().deleteAll(queue().keys());
    } else {
        QVERIFY(left.isEmpty());
        QCOMPARE(m_fx.sales(shop, receipt).size(), 1);
    }
}

// A sale the server refuses stays queued with the server's reason for the owner, is sent again at
// the next sync (it goes once the stock is there), or is discarded by the owner with an audit entry.
void PendingSalesTest::refusedSaleKeepsItsReason() {
    const Shop shop = m_fx.newShop();
    const BackendRecord item = m_fx.newItem(shop, "Oil", 0);
    // One unit in stock is too little for either sale, 2 or 3 units, so the first sync refuses
    // both.
    m_fx.setBranchStock(shop, item.id(), 1);
    queue(shop, item, 2, "RCPT-short");
    queue(shop, item, 3, "RCPT-never");
    const QString reason = "Insufficient stock for Oil at branch Main Store (available: 1, required: 2)";

    mustRun(m_fx.service->syncPendingSales(shop.businessId()));
    QCOMPARE(queued("RCPT-short").first().value("sync_error").toString(), reason);
    // The service lists the waiting sales in queue order, so the first is RCPT-short, whose reason
    // was just read from the box.
    const QList<PocketBaseService::QueuedSale> waiting = m_fx.service->queuedSales(shop.businessId());
    QCOMPARE(waiting.size(), 2);
    QCOMPARE(waiting.first().refusal, reason);
    QVERIFY(m_fx.sales(shop).isEmpty());

    // Two units cover RCPT-short exactly. RCPT-never needs three and is refused again, which
    // leaves it to be discarded.
    m_fx.setBranchStock(shop, item.id(), 2);
    mustRun(m_fx.service->syncPendingSales(shop.businessId()));
    QVERIFY(queued("RCPT-short").isEmpty());
    QCOMPARE(m_fx.sales(shop, "RCPT-short").size(), 1);

    mustRun(
        m_fx.service->discardQueuedSale(shop.businessId(), "RCPT-never", shop.userEmail(), shop.userId()));
    QVERIFY(queue().keys().isEmpty());
    const QList<BackendRecord> discarded = mustRun(m_fx.admin->getFullList(
        "audit_logs", "business_id = \"" + shop.businessId() + "\" && action = \"queued_sale_discarded\""));
    QCOMPARE(discarded.size(), 1);
    // This entry spells the key receiptNo, while the details of a completed sale use receipt_no.
    QCOMPARE(discarded.first().getMap("details").value("receiptNo").toString(), QStringLiteral("RCPT-never"));
    QVERIFY(m_fx.sales(shop, "RCPT-never").isEmpty());
}

// A sale made at 23:55 and sent after midnight belongs to the day it was made, in every report.
void PendingSalesTest::saleCountsOnTheDayItWasMade() {
    const Shop shop = m_fx.newShop();
    const BackendRecord item = m_fx.newItem(shop, "Rice", 0);
    m_fx.setBranchStock(shop, item.id(), 5);
    queue(shop, item, 2, "RCPT-late");
    const QDate yesterday = QDate::currentDate().addDays(-1);
    // The entry queued last has the last key, so this is the sale just added.
    const BoxKey key = queue().keys().last();
    QVariantMap entry = queue().get(key).toMap();
    // Written in the form queueSale uses, local time without a zone, so the sync reads it like an
    // untouched entry.
    entry.insert("createdAt", QDateTime(yesterday, QTime(23, 55)).toString("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Putting under the same key replaces the entry instead of adding a second one.
    queue().put(key, entry);

    mustRun(m_fx.service->syncPendingSales(shop.businessId()));
    QVERIFY(queued("RCPT-late").isEmpty());
    const BackendRecord sale = m_fx.sales(shop, "RCPT-late").first();
    // The stored time is turned into local time before comparing, as the expected 23:55 is local.
    QCOMPARE(ReportDates::parseServerDate(sale.getString("sold_at")).toLocalTime(),
             QDateTime(yesterday, QTime(23, 55)));
    // The sale must count once for yesterday and, in the next check, not at all for today.
    QCOMPARE(mustRun(m_fx.service->getDailySalesTotals(shop.businessId(), yesterday, yesterday)).count, 1);
    QCOMPARE(mustRun(m_fx.service->getTodaySalesData(shop.businessId())).count, 0);
    // Year and month come from yesterday, so on the first of a month the report asked for is the
    // previous month's.
    const MonthlySalesReport month =
        mustRun(m_fx.service->getMonthlySalesData(shop.businessId(), yesterday.year(), yesterday.month()));
    QCOMPARE(month.dailySales.value(0).first, yesterday.toString(Qt::ISODate));
}

// A queued value as another version could have left it: the key changed and what it holds.
void PendingSalesTest::malformedEntryStays_data() {
    // An invalid QVariant means that the key is removed; a valid one replaces its value. That is
    // what separates the "missing branch" row from the "empty branch" row.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("message");

    QTest::newRow("empty branch") << "branchId" << QVariant(QString())
                                  << "Missing branchId for pending sale RCPT-bad";
    QTest::newRow("missing branch") << "branchId" << QVariant()
                                    << "Missing branchId for pending sale RCPT-bad";
    // The text "10" could be converted to a number, but the sync must refuse it rather than guess
    // an amount.
    QTest::newRow("total as text") << "totalAmount" << QVariant("10")
                                   << "Pending sale RCPT-bad has no valid totalAmount";
    QTest::newRow("missing e-mail") << "userEmail" << QVariant()
                                    << "Pending sale RCPT-bad has no valid userEmail";
}

void PendingSalesTest::malformedEntryStays() {
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(QString, message);

    const Shop shop = m_fx.newShop();
    const BackendRecord item = m_fx.newItem(shop, "Salt", 0);
    m_fx.setBranchStock(shop, item.id(), 5);
    queue(shop, item, 1, "RCPT-bad");
    const BoxKey boxKey = queue().keys().last();
    QVariantMap entry = queue().get(boxKey).toMap();
    // An empty QString inside a QVariant is still valid, so that row keeps the key with empty
    // text.
    if (value.isValid())
        entry.insert(key, value);
    else
        entry.remove(key);
    queue().put(boxKey, entry);

    LogCapture log;
    // A malformed entry is logged and passed over; the sync as a whole still ends without an
    // error.
    mustRun(m_fx.service->syncPendingSales(shop.businessId()));
    QCOMPARE(log.countStartingWith("❌ Failed to sync pending sale RCPT-bad: " + message), 1);
    // The entry must be unchanged in full, so not even a sync_error may have been added to it.
    QCOMPARE(queue().get(boxKey).toMap(), entry);
    QVERIFY(m_fx.sales(shop).isEmpty());
    QCOMPARE(m_fx.branchStock(shop, item.id()), 5);
    // The entry can never be sent as it stands, so the test removes it.
    queue().deleteKey(boxKey);
}

void PendingSalesTest::overlappingSyncsSendEachSaleOnce() {
    const Shop shop = m_fx.newShop();
    const BackendRecord item = m_fx.newItem(shop, "Flour", 0);
    m_fx.setBranchStock(shop, item.id(), 30);
    const QStringList receipts{"RCPT-o1", "RCPT-o2", "RCPT-o3"};
    for (const QString& receipt : receipts) queue(shop, item, 2, receipt);

    LogCapture log;
    // Login and a connectivity change each start a sync before the other has finished.
    QCoro::Task<void> fromLogin = m_fx.service->syncPendingSales(shop.businessId());
    // A QCoro task starts running when it is called and stops at its first wait. The first sync is
    // therefore already under way when this second call is made.
    QCoro::Task<void> fromConnectivity = m_fx.service->syncPendingSales(shop.businessId());
    mustRun(std::move(fromConnectivity));
    // The joined call ends only once the sync it joined has ended.
    for (const QString& receipt : receipts) QVERIFY(queued(receipt).isEmpty());
    // Run as well, so that an error in the first sync fails the test instead of being dropped with
    // the task.
    mustRun(std::move(fromLogin));

    // Exactly one of the two calls may find a sync running and join it.
    QCOMPARE(log.countStartingWith("🔄 Pending sales sync already under way"), 1);
    for (const QString& receipt : receipts) {
        QCOMPARE(m_fx.sales(shop, receipt).size(), 1);
        QCOMPARE(m_fx.ledger(shop, receipt).size(), 1);
    }
    // Three sales of 2 units take 6 from 30; a sale sent twice would leave less than 24.
    QCOMPARE(m_fx.branchStock(shop, item.id()), 24);
}

void PendingSalesTest::retryAfterCutDoesNotDeductAgain() {
    const Shop shop = m_fx.newShop();
    const BackendRecord rice = m_fx.newItem(shop, "Rice", 0);
    const BackendRecord beans = m_fx.newItem(shop, "Beans", 0);
    // Rice has just the 4 units the sale needs, so once they are deducted a second deduction could
    // not succeed.
    m_fx.setBranchStock(shop, rice.id(), 4);
    m_fx.setBranchStock(shop, beans.id(), 4);
    mustRun(m_fx.service->queueSale(
        m_fx.sale(shop, {makeSaleLine(rice.id(), "Rice", 4, 10), makeSaleLine(beans.id(), "Beans", 1, 10)},
                  50, "RCPT-cut")));
    // An earlier sync deducted the rice line, then the connection went.
    QVERIFY(mustRun(m_fx.service->deductStockForSale(shop.branchId(), shop.businessId(), rice.id(), 4,
                                                     "RCPT-cut", shop.userId())));

    // The earlier deduction carries the same receipt number, by which the sync can tell that the
    // rice line is already done.
    mustRun(m_fx.service->syncPendingSales(shop.businessId()));
    QVERIFY(queued("RCPT-cut").isEmpty());
    // Rice stays at 4 - 4 = 0 and beans go to 4 - 1 = 3. The ledger has one row for each item, the
    // rice row being the earlier one.
    QCOMPARE(m_fx.branchStock(shop, rice.id()), 0);
    QCOMPARE(m_fx.branchStock(shop, beans.id()), 3);
    QCOMPARE(m_fx.ledger(shop, "RCPT-cut").size(), 2);
    QCOMPARE(m_fx.sales(shop, "RCPT-cut").size(), 1);
}

void PendingSalesTest::alreadyRecordedEntryIsRemovedWithoutSecondSale() {
    const Shop shop = m_fx.newShop();
    const BackendRecord item = m_fx.newItem(shop, "Tea", 0);
    m_fx.setBranchStock(shop, item.id(), 5);
    queue(shop, item, 2, "RCPT-done");
    // The sale went through, but the application stopped before the entry was removed.
    mustRun(m_fx.service->createSale(
        m_fx.sale(shop, {makeSaleLine(item.id(), "Tea", 2, 10)}, 20.0, "RCPT-done")));

    // The server already has a sale with this receipt number, so the entry is removed as done
    // rather than refused.
    mustRun(m_fx.service->syncPendingSales(shop.businessId()));
    QVERIFY(queued("RCPT-done").isEmpty());
    QCOMPARE(m_fx.sales(shop, "RCPT-done").size(), 1);
    QCOMPARE(m_fx.ledger(shop, "RCPT-done").size(), 1);
    // 5 - 2 = 3: the units were taken once, by createSale.
    QCOMPARE(m_fx.branchStock(shop, item.id()), 3);
}

// The owner changed the cashier's password while the till was open: the till's token now reads as a
// guest's, whose sale the server refuses. That is no refusal of the sale: the till finds the session
// ended, keeps the sale queued without a reason, and sends it once the cashier signs in again.
void PendingSalesTest::saleOfAnEndedSessionStaysQueued() {
    const Shop shop = m_fx.newShop();
    const BackendRecord item = m_fx.newItem(shop, "Soap", 0);
    m_fx.setBranchStock(shop, item.id(), 5);
    const BackendRecord cashier = seedUser(*m_fx.admin, shop.businessId());
    // A second service on the fixture's store, so what it queues lands in the box that queued()
    // reads.
    const auto till = m_fx.makeService(m_fx.store.get());
    // Signs in before the password is changed; the token obtained here is the one that stops
    // counting.
    mustRun(till->login(shop.business.getString("unique_code"), cashier.getString("email"), kSeedPassword));
    const QString changed = QStringLiteral("changed-by-owner-1");
    mustRun(m_fx.admin->update("user", cashier.id(), {{"password", changed}, {"passwordConfirm", changed}}));
    // Attached before the sale, so the signal it sets off is caught.
    QSignalSpy lost(till.get(), &PocketBaseService::signInLost);

    SaleRequest sale = m_fx.sale(shop, {makeSaleLine(item.id(), "Soap", 2, 10)}, 20, "RCPT-ended");
    // The fixture fills in the shop's own user; the sale has to belong to the cashier who is
    // signed in.
    sale.userId = cashier.id();
    // Queueing is a result and not an error, so mustRun passes and the fate tells what became of
    // the sale.
    const PocketBaseService::SaleResult result = mustRun(till->sellOrQueue(sale, true));
    QCOMPARE(result.fate, PocketBaseService::SaleFate::Queued);
    // The lost session must be announced exactly once.
    QCOMPARE(lost.size(), 1);
    QCOMPARE(queued("RCPT-ended").size(), 1);
    // Holds both when the key is absent and when it is empty, as either reads as empty text.
    QCOMPARE(queued("RCPT-ended").first().value("sync_error").toString(), QString());
    QVERIFY(m_fx.sales(shop, "RCPT-ended").isEmpty());
    QCOMPARE(m_fx.branchStock(shop, item.id()), 5);

    // Signing in with the new password gives the till a valid session again, without which the
    // sync below would meet the same refusal.
    mustRun(till->login(shop.business.getString("unique_code"), cashier.getString("email"), changed));
    mustRun(till->syncPendingSales(shop.businessId()));
    QVERIFY(queued("RCPT-ended").isEmpty());
    QCOMPARE(m_fx.sales(shop, "RCPT-ended").size(), 1);
    // 5 - 2 = 3: the refused attempt took nothing and the later sync deducted once.
    QCOMPARE(m_fx.branchStock(shop, item.id()), 3);
}

// Supplies main() with an event loop but no window system; the moc file must be included because
// the Q_OBJECT class is defined in this source.
QTEST_GUILESS_MAIN(PendingSalesTest)
#include "pending_sales_test.moc"
