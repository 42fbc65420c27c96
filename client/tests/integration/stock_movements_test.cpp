/*
 * Drives transfers, restocks, purchase orders and supplier lookups through PocketBaseService, then
 * reads branch records, item totals and ledger entries back to see that they agree. Each test
 * makes its own shop, so its counts are not disturbed by the others, although the fixture and its
 * server are shared. Repeats are staged in three ways: the same call again with the same id,
 * several calls in flight together, and a proxy that loses an answer or refuses batches. The
 * ledger reference built from the transfer's or order's id shows how often a movement was applied.
 */
#include "fault_proxy.h"
#include "shop_fixture.h"

#include <QtTest>

#include <vector>

// Stock transfers and purchase orders against a real server: each moves stock once, however
// often it is asked to and by however many devices.
class StockMovementsTest : public QObject {
    Q_OBJECT

private slots:
    // Starts the shared fixture once. Qt Test calls this slot before the others, and they all rely
    // on it.
    void initTestCase() { m_fx.start(); }

    void transferMovesExactQuantitiesWithTwoEntries();
    void transferAboveSourceStockIsRefusedBeforeAnythingMoves();
    void transferStoppedPartWayIsFinishedOnceByItsRetry();
    void transferUnderConcurrentSalesNeverGoesBelowZero();
    // Qt Test pairs a `_data` slot with the slot of the same name and runs that one once for each
    // row.
    void transferIsAppliedOnceOverAnyServer_data();
    void transferIsAppliedOnceOverAnyServer();
    void transferWithTheServerUnreachableSaysSo();

    void restockAddsWithAnEntry();
    void purchaseOrderReceivedTwiceAddsOnce();
    void purchaseOrderIsReceivedOnceOverAnyServer_data();
    void purchaseOrderIsReceivedOnceOverAnyServer();
    void receivingFromTwoDevicesAddsOnce();
    void orderNamingAMissingItemIsNotCreated();
    void suppliersAreMadeOnFirstUse_data();
    void suppliersAreMadeOnFirstUse();

private:
    BackendRecord newBranch(const Shop& shop, const QString& name) { return m_fx.newBranch(shop, name); }
    // The quantity of the item at a branch; -1 when the branch has no record of it.
    qint64 stockAt(const Shop& shop, const QString& itemId, const QString& branchId) {
        // Read through the admin client, not the service under test, so the check does not rest on
        // the code it checks. Only the first match is looked at.
        const QList<BackendRecord> found = mustRun(
            m_fx.admin->getFullList("stock", "business_id = \"" + shop.businessId() + "\" && item_id = \"" +
                                                 itemId + "\" && branch_id = \"" + branchId + '"'));
        return found.isEmpty() ? -1 : found.first().getInt("quantity_on_hand");
    }
    // Creates an order without a branch; the branch is named only on receiving. The inner mustRun
    // finishes first, so the supplier has its id before the order is sent.
    BackendRecord order(const Shop& shop, const QJsonArray& lines) {
        const QDateTime now = QDateTime::currentDateTime();
        return mustRun(m_fx.service->createPurchaseOrder(
            std::nullopt, shop.businessId(), now.addDays(7), lines, now,
            mustRun(m_fx.service->supplierIdFor(shop.businessId(), "Acme"))));
    }
    // The tests unpack this with structured bindings, so the member order matters: annex and item
    // have the same type, and swapping them would compile without a word.
    struct TwoBranches {
        Shop shop;
        BackendRecord annex;
        BackendRecord item;
    };
    // A new shop with a second branch and `quantity` of one item at its main branch.
    TwoBranches flourAtTheMainBranch(qint64 quantity) {
        TwoBranches made{m_fx.newShop(), {}, {}};
        made.annex = newBranch(made.shop, "Annex");
        // The item's own figure starts at 0; the units come from the branch record set next.
        made.item = m_fx.newItem(made.shop, "Flour", 0);
        m_fx.setBranchStock(made.shop, made.item.id(), quantity);
        return made;
    }
    // The servers a movement must be right over: one that applies batches but whose answer to the
    // first is lost, one without them, one with them switched off. `stepByStepWrite` is a request
    // only the step-by-step way makes.
    static void serverRows(const QString& stepByStepWrite) {
        // Both columns are fetched by name in the tests that use these rows. `expectedWrite`
        // proves which way a row went, so a row cannot pass by taking the other one. A
        // `batchStatus` of 0 is no HTTP status but the mark for a lost answer.
        QTest::addColumn<int>("batchStatus");
        QTest::addColumn<QString>("expectedWrite");
        QTest::newRow("batch answer lost") << 0 << "POST /api/batch";
        QTest::newRow("server without batches") << 404 << stepByStepWrite;
        QTest::newRow("batches switched off") << 403 << stepByStepWrite;
    }
    // The proxy in front of `device` loses the first batch's answer (0) or answers batches itself.
    static void behindServer(FaultProxy& proxy, PocketBaseService& device, int batchStatus) {
        // Bounds the wait for an answer that the proxy never passes on.
        device.pb()->setRequestTimeout(2000);
        // With 0 the batch reaches the server, so the work can be done although the device sees a
        // failure. With 403 or 404 the proxy answers in the server's place and the batch changes
        // nothing.
        if (batchStatus == 0)
            proxy.loseNextAnswer("POST", "/api/batch");
        else
            proxy.answerItself("POST", "/api/batch", batchStatus);
    }
    // No test here checks the cost, so most callers leave it at its default.
    static QJsonObject line(const QString& itemId, qint64 quantity, double unitCost = 10.0) {
        return {{"item_id", itemId}, {"quantity", quantity}, {"unitCost", unitCost}};
    }

    ShopFixture m_fx;
};

void StockMovementsTest::transferMovesExactQuantitiesWithTwoEntries() {
    const Shop shop = m_fx.newShop();
    const BackendRecord annex = newBranch(shop, "Annex");
    const BackendRecord item = m_fx.newItem(shop, "Flour", 0);
    m_fx.setBranchStock(shop, item.id(), 10);
    // Opens a period at the annex alone, so the two entries can be told apart by whether they
    // carry a period id.
    mustRun(m_fx.service->createStockPeriod(annex.id(), shop.businessId(), shop.userId(), "Annex shift", {}));

    // Moves all 10 units, the largest transfer the source allows. The source must end with a
    // record of 0, which stockAt tells apart from no record (-1).
    const BackendRecord transfer = mustRun(m_fx.service->createStockTransfer(
        shop.businessId(), shop.branchId(), item.id(), 10, annex.id(), shop.userId()));
    QCOMPARE(transfer.getString("status"), QString("completed"));
    QCOMPARE(transfer.getString("item_name"), QString("Flour"));
    QCOMPARE(transfer.getInt("quantity"), 10);
    QCOMPARE(transfer.getString("completed_at"), transfer.getString("created_at"));

    QCOMPARE(stockAt(shop, item.id(), shop.branchId()), 0);
    QCOMPARE(stockAt(shop, item.id(), annex.id()), 10);
    const BackendRecord itemAfter = mustRun(m_fx.admin->getOne("items", item.id()));
    // The total is 0 + 10, unchanged by the move, while the item's own branch becomes the
    // destination.
    QCOMPARE(itemAfter.getInt("stock_qty"), 10);
    QCOMPARE(itemAfter.getString("branch_id"), annex.id());

    const QList<BackendRecord> entries = m_fx.ledger(shop, "transfer_" + transfer.id());
    QCOMPARE(entries.size(), 2);
    // Keyed by action, so two entries of the same kind would collapse into one and the lookup of
    // the other kind would fail.
    QMap<QString, QPair<QString, qint64>> byAction;
    for (const BackendRecord& entry : entries)
        byAction.insert(entry.getString("action_type"),
                        {entry.getString("branch_id"), entry.getInt("quantity_delta")});
    // The leaving side is entered as a "sale" and the arriving side as a "restock"; the two deltas
    // cancel out.
    QCOMPARE(byAction.value("sale"), qMakePair(shop.branchId(), qint64(-10)));
    QCOMPARE(byAction.value("restock"), qMakePair(annex.id(), qint64(10)));
    for (const BackendRecord& entry : entries) {
        // Only the destination has an open period.
        const bool atAnnex = entry.getString("branch_id") == annex.id();
        // The field may be absent or blank when no period is open, and both count as none.
        QCOMPARE(entry.has("stock_period_id") && !entry.getString("stock_period_id").isEmpty(), atAnnex);
        QCOMPARE(entry.getString("item_name"), QString("Flour"));
    }
}

void StockMovementsTest::transferAboveSourceStockIsRefusedBeforeAnythingMoves() {
    const Shop shop = m_fx.newShop();
    const BackendRecord annex = newBranch(shop, "Annex");
    const BackendRecord item = m_fx.newItem(shop, "Flour", 0);
    m_fx.setBranchStock(shop, item.id(), 3);

    // runTask keeps the error for inspection; mustRun is for calls that have to succeed.
    const Outcome<BackendRecord> refused = runTask(m_fx.service->createStockTransfer(
        shop.businessId(), shop.branchId(), item.id(), 5, annex.id(), shop.userId()));
    QCOMPARE(refused.errorText(), QString("Insufficient stock at source branch. Available: 3, Required: 5"));
    QCOMPARE(stockAt(shop, item.id(), shop.branchId()), 3);
    // Setting the opening stock writes no entry, so 0 here means that the refused transfer wrote
    // none. The next check shows that it was not recorded as pending either.
    QCOMPARE(m_fx.ledger(shop).size(), 0);
    QCOMPARE(mustRun(m_fx.admin->getFullList("stock_transfers", "business_id = \"" + shop.businessId() + '"'))
                 .size(),
             0);
}

// The first attempt recorded the transfer and stopped (its answer lost, the device switched off):
// the retry with the same id moves both ends once, and a further retry moves nothing.
void StockMovementsTest::transferStoppedPartWayIsFinishedOnceByItsRetry() {
    const Shop shop = m_fx.newShop();
    const BackendRecord annex = newBranch(shop, "Annex");
    const BackendRecord item = m_fx.newItem(shop, "Flour", 0);
    m_fx.setBranchStock(shop, item.id(), 8);
    // The id is chosen before anything is sent, which lets a retry name the transfer it continues.
    const QString id = m_fx.service->newRecordId();
    // Written by the admin client to stand for the interrupted attempt: the transfer is pending,
    // with no ledger entry and no stock moved.
    mustRun(m_fx.admin->create("stock_transfers", {{"id", id},
                                                   {"business_id", shop.businessId()},
                                                   {"item_id", item.id()},
                                                   {"from_branch_id", shop.branchId()},
                                                   {"to_branch_id", annex.id()},
                                                   {"quantity", 3},
                                                   {"status", "pending"},
                                                   {"requested_by", shop.userId()}}));

    // The first pass finishes the pending transfer; the other two find it completed and must
    // return the same record.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const BackendRecord transfer = mustRun(m_fx.service->createStockTransfer(
            shop.businessId(), shop.branchId(), item.id(), 3, annex.id(), shop.userId(), id));
        QCOMPARE(transfer.id(), id);
        QCOMPARE(transfer.getString("status"), QString("completed"));
    }
    // 8 - 3 = 5. Had all three passes moved stock, they would have needed 9 units from a branch
    // that held 8.
    QCOMPARE(stockAt(shop, item.id(), shop.branchId()), 5);
    QCOMPARE(stockAt(shop, item.id(), annex.id()), 3);
    QCOMPARE(m_fx.ledger(shop, "transfer_" + id).size(), 2);
}

// A transfer out of a branch while another device sells there: nothing is sold or moved twice,
// the branch never ends below zero, and every unit is accounted for.
void StockMovementsTest::transferUnderConcurrentSalesNeverGoesBelowZero() {
    const Shop shop = m_fx.newShop();
    const BackendRecord annex = newBranch(shop, "Annex");
    const BackendRecord item = m_fx.newItem(shop, "Flour", 0);
    m_fx.setBranchStock(shop, item.id(), 10);
    // A second signed-in device, so the sales and the transfer do not go through one service
    // object.
    const auto till = m_fx.signedInDevice(shop);

    std::vector<QCoro::Task<bool>> sales;
    // A QCoro task starts when it is called, not when it is awaited, so the transfer and all eight
    // sales are under way before the first runTask.
    auto transfer = m_fx.service->createStockTransfer(shop.businessId(), shop.branchId(), item.id(), 6,
                                                      annex.id(), shop.userId());
    // Eight single units plus the transfer's 6 ask for 14 out of 10, so not everything can
    // succeed.
    for (int i = 0; i < 8; ++i)
        sales.push_back(till->deductStockForSale(shop.branchId(), shop.businessId(), item.id(), 1,
                                                 QString("RCPT-t-%1").arg(i), shop.userId()));
    const Outcome<BackendRecord> transferred = runTask(std::move(transfer));
    int sold = 0;
    // A sale that finds no stock must answer false; one that throws fails the test.
    for (auto& sale : sales) sold += mustRun(std::move(sale)) ? 1 : 0;

    // The transfer may lose the race and be refused; the sums below hold either way.
    const qint64 moved = transferred ? 6 : 0;
    const qint64 source = stockAt(shop, item.id(), shop.branchId());
    QVERIFY(source >= 0);
    // If the transfer went through, at most 4 sales fit: 0 + 6 + 4 = 10. If it was refused, all 8
    // can: 2 + 0 + 8 = 10.
    QCOMPARE(source + moved + sold, 10);
    // After a refused transfer the annex has no record, and its -1 is counted as 0.
    QCOMPARE(std::max<qint64>(stockAt(shop, item.id(), annex.id()), 0), moved);
    qint64 ledgerAtSource = 0;
    for (const BackendRecord& entry : m_fx.ledger(shop))
        if (entry.getString("branch_id") == shop.branchId()) ledgerAtSource += entry.getInt("quantity_delta");
    // The opening 10 has no entry, so the ledger sums the movements alone: 6 moved and 4 sold give
    // -10.
    QCOMPARE(ledgerAtSource, -(moved + sold));
}

// However the first sending ends, asking again with the same id leaves exactly one transfer: on a
// server that applies batches (its answer lost), and on servers without them (404, or 403 when
// switched off), which take the step-by-step way.
void StockMovementsTest::transferIsAppliedOnceOverAnyServer_data() {
    // Creating the transfer record by itself is the request that marks the step-by-step way.
    serverRows("POST /api/collections/stock_transfers/records");
}

void StockMovementsTest::transferIsAppliedOnceOverAnyServer() {
    QFETCH(int, batchStatus);
    QFETCH(QString, expectedWrite);
    const auto [shop, annex, item] = flourAtTheMainBranch(9);
    FaultProxy proxy(m_fx.server.port());
    // Only this device goes through the proxy, so the checks below read the server without its
    // faults.
    PocketBaseService device(m_fx.config(proxy.baseUrl()), m_fx.connectivity, nullptr);
    m_fx.signIn(device, shop);
    // Armed after the sign-in, so that setting up the device is not affected by the fault.
    behindServer(proxy, device, batchStatus);

    // One id for all three attempts; with a new one each time, every attempt would be a transfer
    // of its own.
    const QString id = device.newRecordId();
    for (int attempt = 0; attempt < 3; ++attempt) {
        const Outcome<BackendRecord> sent = runTask(device.createStockTransfer(
            shop.businessId(), shop.branchId(), item.id(), 4, annex.id(), shop.userId(), id));
        if (attempt == 0 && batchStatus == 0) continue;  // may have failed with the lost answer
        QVERIFY2(sent.ok(), qPrintable(sent.errorText()));
        QCOMPARE(sent->id(), id);
        QCOMPARE(sent->getString("status"), QString("completed"));
    }
    QVERIFY(proxy.requests().contains(expectedWrite));
    // One transfer leaves 9 - 4 = 5. Two would leave 1, and three would need 12.
    QCOMPARE(stockAt(shop, item.id(), shop.branchId()), 5);
    QCOMPARE(stockAt(shop, item.id(), annex.id()), 4);
    QCOMPARE(m_fx.ledger(shop, "transfer_" + id).size(), 2);
    const BackendRecord itemAfter = mustRun(m_fx.admin->getOne("items", item.id()));
    // The item's own branch becomes the destination even though 5 of its 9 units stay behind.
    QCOMPARE(itemAfter.getString("branch_id"), annex.id());
    // A move between branches leaves the item's total as it was.
    QCOMPARE(itemAfter.getInt("stock_qty"), 9);
}

// Without an answer the screen must not be told that the source holds nothing; once the server is
// back, asking again moves the stock once.
void StockMovementsTest::transferWithTheServerUnreachableSaysSo() {
    const auto [shop, annex, item] = flourAtTheMainBranch(9);
    FaultProxy proxy(m_fx.server.port());
    PocketBaseService device(m_fx.config(proxy.baseUrl()), m_fx.connectivity, nullptr);
    m_fx.signIn(device, shop);
    const QString id = device.newRecordId();

    // Both calls are needed: the first turns new connections away, the second drops those the
    // sign-in may have left open, over which the request could still get through.
    proxy.setRefusing(true);
    proxy.cutAllConnections();
    const Outcome<BackendRecord> refused = runTask(device.createStockTransfer(
        shop.businessId(), shop.branchId(), item.id(), 4, annex.id(), shop.userId(), id));
    QVERIFY(!refused.ok());
    QVERIFY2(refused.errorText().contains("Cannot reach the server"), qPrintable(refused.errorText()));
    // Read past the proxy, so the figure is the server's own.
    QCOMPARE(stockAt(shop, item.id(), shop.branchId()), 9);

    proxy.setRefusing(false);
    // The same id as the failed attempt, as a user pressing the button again would send.
    mustRun(device.createStockTransfer(shop.businessId(), shop.branchId(), item.id(), 4, annex.id(),
                                       shop.userId(), id));
    QCOMPARE(stockAt(shop, item.id(), shop.branchId()), 5);
    QCOMPARE(stockAt(shop, item.id(), annex.id()), 4);
}

void StockMovementsTest::restockAddsWithAnEntry() {
    const Shop shop = m_fx.newShop();
    const BackendRecord item = m_fx.newItem(shop, "Oil", 9);
    // Both restocks carry the reference "manual" and both must count: 9 + 4 + 1 = 14. This
    // reference does not mark a repeat, unlike the one made from a transfer's or an order's id.
    mustRun(
        m_fx.service->restockItem(shop.branchId(), shop.businessId(), item.id(), 4, "manual", shop.userId()));
    mustRun(
        m_fx.service->restockItem(shop.branchId(), shop.businessId(), item.id(), 1, "manual", shop.userId()));
    // An item from before branch stock brings its 9 to its home branch's first record (with their
    // opening entry); deliveries add to them, and the item's total follows.
    QCOMPARE(m_fx.branchStock(shop, item.id()), 14);
    QCOMPARE(m_fx.itemStock(item.id()), 14);
    QCOMPARE(m_fx.ledger(shop, "manual").size(), 2);
    QCOMPARE(m_fx.ledger(shop, PocketBaseService::kOpeningStockReference).size(), 1);
}

void StockMovementsTest::purchaseOrderReceivedTwiceAddsOnce() {
    const Shop shop = m_fx.newShop();
    const BackendRecord a = m_fx.newItem(shop, "A", 2);
    const BackendRecord b = m_fx.newItem(shop, "B", 0);
    // A starts with a branch record of 2 that matches its own figure; B starts without a record,
    // so receiving has to create one.
    m_fx.setBranchStock(shop, a.id(), 2);
    // The last line has quantity 0 and must leave no ledger entry, hence 2 entries for three
    // lines.
    const BackendRecord po = order(shop, {line(a.id(), 5), line(b.id(), 3, 12.5), line(b.id(), 0)});
    QCOMPARE(po.getString("status"), QString("pending"));
    QVERIFY(!po.has("branch_id") || po.getString("branch_id").isEmpty());

    // Two presses of "Receive" before the first finished.
    auto first = m_fx.service->receivePurchaseOrder(shop.branchId(), po.id(), shop.userId());
    // Started while the first is still in flight, so both can see the order as pending.
    auto second = m_fx.service->receivePurchaseOrder(shop.branchId(), po.id(), shop.userId());
    const Outcome<BackendRecord> one = runTask(std::move(first));
    const Outcome<BackendRecord> two = runTask(std::move(second));
    // Either press may be refused because the other won, but the order must not end with both
    // failing.
    QVERIFY(one || two);

    // 2 + 5 = 7 for A and 0 + 3 = 3 for B; a double receipt would give 12 and 6.
    QCOMPARE(stockAt(shop, a.id(), shop.branchId()), 7);
    QCOMPARE(stockAt(shop, b.id(), shop.branchId()), 3);
    QCOMPARE(m_fx.itemStock(a.id()), 7);
    QCOMPARE(m_fx.itemStock(b.id()), 3);
    const QList<BackendRecord> entries = m_fx.ledger(shop, "po_" + po.id() + "_receive");
    QCOMPARE(entries.size(), 2);
    for (const BackendRecord& entry : entries) QCOMPARE(entry.getString("action_type"), QString("restock"));

    const BackendRecord stored = mustRun(m_fx.admin->getOne("purchase_orders", po.id()));
    QCOMPARE(stored.getString("status"), QString("received"));
    QCOMPARE(stored.getString("received_by"), shop.userId());
    // With the order stored as received, a later press is refused by name rather than quietly
    // accepted.
    const Outcome<BackendRecord> again =
        runTask(m_fx.service->receivePurchaseOrder(shop.branchId(), po.id(), shop.userId()));
    QCOMPARE(again.errorText(), QString("This purchase order has already been received"));
    QCOMPARE(stockAt(shop, a.id(), shop.branchId()), 7);
}

// However the first receiving ends, the order is received once: on a server that applies batches
// (its answer lost: the lines, the items' totals and "received" went through together, and the
// lookup afterwards finds the order received), and on servers without them, which take the
// claimed-line way. A second press is then refused and adds nothing.
void StockMovementsTest::purchaseOrderIsReceivedOnceOverAnyServer_data() {
    // On the step-by-step way each line's ledger entry is created by a request of its own.
    serverRows("POST /api/collections/stock_ledger/records");
}

void StockMovementsTest::purchaseOrderIsReceivedOnceOverAnyServer() {
    QFETCH(int, batchStatus);
    QFETCH(QString, expectedWrite);
    const auto [shop, annex, item] = flourAtTheMainBranch(2);
    // Brings the item's own figure level with its branch record, so that the total checked at the
    // end starts from 2.
    mustRun(m_fx.admin->update("items", item.id(), {{"stock_qty", 2}}));
    const BackendRecord rice = m_fx.newItem(shop, "Rice", 0);
    // The same item is on two lines, 5 and 1. Both must count, so repeats have to be told by line
    // and not by item.
    const BackendRecord po = order(shop, {line(item.id(), 5), line(rice.id(), 3), line(item.id(), 1)});
    FaultProxy proxy(m_fx.server.port());
    PocketBaseService device(m_fx.config(proxy.baseUrl()), m_fx.connectivity, nullptr);
    m_fx.signIn(device, shop);
    behindServer(proxy, device, batchStatus);

    // Unlike a transfer's first attempt, this call must succeed even when the batch's answer is
    // lost.
    const Outcome<BackendRecord> received =
        runTask(device.receivePurchaseOrder(annex.id(), po.id(), shop.userId()));
    QVERIFY2(received.ok(), qPrintable(received.errorText()));
    QCOMPARE(received->getString("status"), QString("received"));
    const Outcome<BackendRecord> again =
        runTask(device.receivePurchaseOrder(annex.id(), po.id(), shop.userId()));
    QCOMPARE(again.errorText(), QString("This purchase order has already been received"));
    QVERIFY(proxy.requests().contains(expectedWrite));

    // The goods go to the annex, 5 + 1 = 6, and the main branch keeps its 2.
    QCOMPARE(stockAt(shop, item.id(), shop.branchId()), 2);
    QCOMPARE(stockAt(shop, item.id(), annex.id()), 6);
    QCOMPARE(stockAt(shop, rice.id(), annex.id()), 3);
    const QList<BackendRecord> entries = m_fx.ledger(shop, "po_" + po.id() + "_receive");
    QCOMPARE(entries.size(), 3);
    for (const BackendRecord& entry : entries) {
        QCOMPARE(entry.getString("action_type"), QString("restock"));
        QCOMPARE(entry.getString("branch_id"), annex.id());
    }
    // The total is the main branch's 2 plus 5 and 1, so 8. The totals are compared only in the row
    // where batches are applied.
    if (batchStatus == 0) {
        // The items' totals moved in the same transaction as their branches.
        QCOMPARE(m_fx.itemStock(item.id()), 8);
        QCOMPARE(m_fx.itemStock(rice.id()), 3);
    }
}

void StockMovementsTest::receivingFromTwoDevicesAddsOnce() {
    const Shop shop = m_fx.newShop();
    const BackendRecord a = m_fx.newItem(shop, "A", 0);
    const BackendRecord po = order(shop, {line(a.id(), 2), line(a.id(), 3)});
    // Declared before the receipts, so the services outlive the tasks that run on them.
    std::vector<std::unique_ptr<PocketBaseService>> devices;
    for (int i = 0; i < 3; ++i) {
        devices.push_back(m_fx.makeService());
        m_fx.signIn(*devices.back(), shop);
    }
    std::vector<QCoro::Task<BackendRecord>> receipts;
    // All three receipts are started before any is waited for, so they compete for the same lines.
    for (auto& device : devices)
        receipts.push_back(device->receivePurchaseOrder(shop.branchId(), po.id(), shop.userId()));
    // The outcomes are dropped on purpose: a device may be refused, and only the stock and the
    // entries decide.
    for (auto& receipt : receipts) runTask(std::move(receipt));

    // One receipt adds 2 + 3 = 5, with an entry for each line; three full ones would add 15 with
    // six entries.
    QCOMPARE(stockAt(shop, a.id(), shop.branchId()), 5);
    QCOMPARE(m_fx.ledger(shop, "po_" + po.id() + "_receive").size(), 2);
}

void StockMovementsTest::orderNamingAMissingItemIsNotCreated() {
    const Shop shop = m_fx.newShop();
    const QDateTime now = QDateTime::currentDateTime();
    // The order is sent with an item id that matches no record, and the error must speak of the
    // item.
    const Outcome<BackendRecord> refused = runTask(m_fx.service->createPurchaseOrder(
        QString(), shop.businessId(), now.addDays(7), {line("missingitem0001", 1)}, now, "supplier"));
    QVERIFY2(refused.errorText().startsWith("Could not resolve item record for "),
             qPrintable(refused.errorText()));
    // The refusal comes before the order is stored, so the shop's list stays empty.
    QCOMPARE(mustRun(m_fx.service->getPurchaseOrders(shop.businessId())).size(), 0);
}

void StockMovementsTest::suppliersAreMadeOnFirstUse_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<bool>("same");
    QTest::newRow("same name") << "Supplier One"
                               << "Supplier One" << true;
    // Blanks around a name do not make another supplier; the comparison ignores them.
    QTest::newRow("blanks around") << "Supplier One"
                                   << "  Supplier One " << true;
    // Quotes and backslashes have a meaning inside a quoted filter, so such a name must still find
    // its own record the second time.
    QTest::newRow("quote and backslash") << "Ma \"Best\" \\ Co"
                                         << "Ma \"Best\" \\ Co" << true;
    QTest::newRow("other case is another supplier") << "Supplier One"
                                                    << "supplier one" << false;
}

void StockMovementsTest::suppliersAreMadeOnFirstUse() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, same);
    const Shop shop = m_fx.newShop();
    const QString firstId = mustRun(m_fx.service->supplierIdFor(shop.businessId(), first));
    const QString secondId = mustRun(m_fx.service->supplierIdFor(shop.businessId(), second));
    // Compares the outcome with the row's flag, so one body covers both reuse and a separate
    // supplier.
    QCOMPARE(firstId == secondId, same);
    const BackendRecord stored = mustRun(m_fx.admin->getOne("suppliers", firstId));
    // The record keeps the name from its first use; the second spelling, with its extra blanks,
    // does not change it.
    QCOMPARE(stored.getString("supplier_name"), first.trimmed());
}

QTEST_GUILESS_MAIN(StockMovementsTest)
#include "stock_movements_test.moc"
