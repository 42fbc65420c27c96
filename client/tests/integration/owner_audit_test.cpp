/*
 * Drives PocketBaseService against a test server and reads the audit_logs records back through the
 * fixture's admin client. In the first test a row's step performs one action in a new shop and
 * returns the details it expects, which checkEntry then compares with the stored entry. In the
 * second a step prepares its data and returns a repeatable attempt, which is sent through a proxy
 * that drops one answer and then sent again. Entries are found by the shop's business id, so rows
 * can share one server without seeing each other's records.
 */
#include "fault_proxy.h"
#include "shop_fixture.h"

#include <QJsonDocument>
#include <QtTest>

#include <functional>

// Every change the owner makes through the service leaves one audit entry naming the person signed
// in, with details that read without lookups; a change sent again after a lost answer leaves one.

namespace {

// Does the action through the service, as the shop's user, and gives the details its entry must
// hold (the entry may hold more).
using OwnerStep = std::function<QJsonObject(ShopFixture&, const Shop&, PocketBaseService&)>;
// Prepares what the action needs and gives one attempt at it, repeatable with the same ids.
using RepeatableStep = std::function<std::function<bool(PocketBaseService&)>(ShopFixture&, const Shop&)>;

// One element of an entry's "changes" array. Elements are compared whole, so a change recorded
// with a further key, such as a branch name, needs that key inserted here too.
QJsonObject change(const QString& field, const QJsonValue& before, const QJsonValue& after) {
    return QJsonObject{{"field", field}, {"old", before}, {"new", after}};
}

// Numbers compare as the server writes them, whether typed as whole or decimal.
QString jsonText(const QJsonValue& value) {
    // QJsonDocument takes only an array or an object at its top, hence the wrapping array. 120 and
    // 120.0 both become [120], and an absent key becomes [null], so a missing detail fails against
    // an expected number or text.
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact));
}

// The edit rows send these fields in full, so the name goes along unchanged and must not show up
// among the recorded changes.
QJsonObject sugar(double price) {
    return QJsonObject{{"name", "Sugar"}, {"price", price}};
}

}  // namespace

// addColumn and QFETCH need a metatype for the column's type. The macro specialises a Qt template,
// so it has to stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(OwnerStep)
Q_DECLARE_METATYPE(RepeatableStep)

class OwnerAuditTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test; the rows of both tests then use the same started fixture.
    void initTestCase() { m_fx.start(); }
    // Qt Test pairs a slot with its _data slot by name and runs the test once for each row, so the
    // two must be renamed together.
    void eachOwnerActionLeavesOneEntry_data();
    void eachOwnerActionLeavesOneEntry();
    void aChangeSentAgainLeavesOneEntry_data();
    void aChangeSentAgainLeavesOneEntry();

private:
    // Reads as admin, so the result does not hang on what the shop's user may see. The id and
    // action go into the filter unescaped and must hold no double quote. Filtering by action
    // leaves out entries of other kinds that a step's preparation may cause.
    QList<BackendRecord> entriesOf(const Shop& shop, const QString& action) {
        return mustRun(m_fx.admin->getFullList(
            "audit_logs", "business_id = \"" + shop.businessId() + "\" && action = \"" + action + '"'));
    }
    // A failed QCOMPARE returns from this function only, not from the test that called it. The
    // check must therefore stay the caller's last statement, or be followed by a test for failure.
    void checkEntry(const Shop& shop, const QString& action, const QJsonObject& expected) {
        const QList<BackendRecord> entries = entriesOf(shop, action);
        QCOMPARE(entries.size(), 1);
        // The size check above has already returned if the list was empty, so first() has an
        // element to give.
        const BackendRecord& entry = entries.first();
        QCOMPARE(entry.getString("user"), shop.userId());
        QCOMPARE(entry.getString("user_email"), shop.userEmail());
        const QJsonObject details = entry.getMap("details");
        // Walks the expected keys only, so further keys at the top level pass. Nested arrays and
        // objects are compared as whole texts: there an additional key or another order of
        // elements fails.
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(jsonText(details.value(it.key())) == jsonText(it.value()),
                     qPrintable(it.key() + ": " + jsonText(details.value(it.key())) + " in " +
                                QString::fromUtf8(QJsonDocument(details).toJson(QJsonDocument::Compact))));
    }

    // Holds the server, the admin client and the service the steps use; it lives as long as the
    // test object.
    ShopFixture m_fx;
};

// Each lambda is wrapped in OwnerStep before it is streamed, because the row checks the streamed
// type against the column's type and a bare lambda has a type of its own.
void OwnerAuditTest::eachOwnerActionLeavesOneEntry_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<OwnerStep>("step");

    // The quantity goes in as stock_qty and is expected back as opening_stock, together with the
    // name of a branch the call never mentions.
    QTest::newRow("item created") << "item_created" << OwnerStep([](ShopFixture&, const Shop& shop, auto& s) {
        QJsonObject fields = sugar(120);
        fields.insert("stock_qty", 5);
        mustRun(s.createItem(shop.businessId(), fields, s.newRecordId(), shop.userId()));
        return QJsonObject{
            {"item_name", "Sugar"}, {"price", 120}, {"opening_stock", 5}, {"branch_name", "Main Store"}};
    });
    // The item starts at price 100 with no barcode; the edit sets both, so two changes are
    // expected in one entry.
    QTest::newRow("item edited") << "item_edited"
                                 << OwnerStep([](ShopFixture& fx, const Shop& shop, auto& s) {
                                        const BackendRecord item = fx.newItem(shop, "Sugar", 0, 100);
                                        QJsonObject fields = sugar(120);
                                        fields.insert("barcode", "600123");
                                        mustRun(s.updateItem(item.id(), fields));
                                        // The order matters here: barcode comes before price. The
                                        // old barcode is expected as empty text, not as null.
                                        return QJsonObject{
                                            {"item_id", item.id()},
                                            {"item_name", "Sugar"},
                                            {"changes", QJsonArray{change("barcode", "", "600123"),
                                                                   change("price", 100, 120)}}};
                                    });
    // Name and price are sent with their present values, so the stock is the only thing that
    // differs and the only change expected.
    QTest::newRow("item's stock edited, in its batch")
        << "item_edited" << OwnerStep([](ShopFixture& fx, const Shop& shop, auto& s) {
               const BackendRecord item = fx.newItem(shop, "Sugar", 0, 100);
               fx.setBranchStock(shop, item.id(), 5);
               // The 5 repeats the quantity just set for the branch and the 8 is the new one; they
               // come back below as "old" and "new".
               const PocketBaseService::StockEdit edit{shop.branchId(), 5, 8, s.newRecordId(), shop.userId()};
               mustRun(s.updateItem(item.id(), sugar(100), edit));
               QJsonObject stock = change("quantity_on_hand", 5, 8);
               // Unlike a changed field of the item, a stock change also has to say at which
               // branch it happened, by id and by name.
               stock.insert("branch_id", shop.branchId());
               stock.insert("branch_name", "Main Store");
               return QJsonObject{{"item_name", "Sugar"}, {"changes", QJsonArray{stock}}};
           });
    QTest::newRow("item deleted") << "item_deleted"
                                  << OwnerStep([](ShopFixture& fx, const Shop& shop, auto& s) {
                                         const BackendRecord item = fx.newItem(shop, "Sugar", 0);
                                         // The name is expected beside the id, so that the entry
                                         // can be read without the item's record.
                                         mustRun(s.deleteItem(item.id()));
                                         return QJsonObject{{"item_id", item.id()}, {"item_name", "Sugar"}};
                                     });
    QTest::newRow("staff added") << "staff_added" << OwnerStep([](ShopFixture&, const Shop& shop, auto& s) {
        // The tag keeps the address from clashing with accounts made by other rows or runs on the
        // same server.
        const QString email = uniqueTag("jane") + "@shop.test";
        const CreatedStaff made =
            mustRun(s.createStaff(shop.businessId(), email, "Jane", "", s.newRecordId()));
        // Expects the address the call returned rather than the one passed in, so the row follows
        // what the account really got.
        return QJsonObject{{"staff_name", "Jane"}, {"staff_email", made.email}};
    });
    QTest::newRow("staff password set")
        << "staff_password_set" << OwnerStep([](ShopFixture& fx, const Shop& shop, auto& s) {
               // Jane is seeded through the admin client, not through createStaff, so this row
               // depends on one staff call only.
               const BackendRecord jane =
                   seedUser(*fx.admin, shop.businessId(), {{"role", "staff"}, {"name", "Jane"}});
               mustRun(s.setStaffPassword(shop.businessId(), jane.id(), "another-secret-1"));
               return QJsonObject{{"staff_id", jane.id()}, {"staff_name", "Jane"}};
           });
    QTest::newRow("staff removed")
        << "staff_removed" << OwnerStep([](ShopFixture& fx, const Shop& shop, auto& s) {
               const BackendRecord jane =
                   seedUser(*fx.admin, shop.businessId(), {{"role", "staff"}, {"name", "Jane"}});
               mustRun(s.deleteStaff(shop.businessId(), jane.id()));
               // The record was copied into jane before the removal, so her address can still be
               // read from it afterwards.
               return QJsonObject{{"staff_id", jane.id()}, {"staff_email", jane.getString("email")}};
           });
    QTest::newRow("branch added") << "branch_added" << OwnerStep([](ShopFixture&, const Shop& shop, auto& s) {
        // The branch's name is the second argument: the entry must say Town, not Moi Avenue.
        const BackendRecord town =
            mustRun(s.createBranch("Moi Avenue", "Town", shop.businessId(), "0700", s.newRecordId()));
        return QJsonObject{{"branch_id", town.id()}, {"branch_name", "Town"}};
    });
    QTest::newRow("branch changed") << "branch_changed"
                                    << OwnerStep([](ShopFixture& fx, const Shop& shop, auto& s) {
                                           // A new branch starts active, which is why the old
                                           // value is true and switching it off counts as a
                                           // change.
                                           const BackendRecord town = fx.newBranch(shop, "Town");
                                           mustRun(s.setBranchActive(town.id(), false));
                                           return QJsonObject{
                                               {"branch_name", "Town"},
                                               {"changes", QJsonArray{change("is_active", true, false)}}};
                                       });
    QTest::newRow("branch deleted")
        << "branch_deleted" << OwnerStep([](ShopFixture& fx, const Shop& shop, auto& s) {
               const BackendRecord town = fx.newBranch(shop, "Town");
               mustRun(s.deleteBranch(shop.businessId(), town.id()));
               return QJsonObject{{"branch_id", town.id()}, {"branch_name", "Town"}};
           });
    QTest::newRow("stock period opened")
        << "stock_period_opened" << OwnerStep([](ShopFixture&, const Shop& shop, auto& s) {
               mustRun(s.createStockPeriod(shop.branchId(), shop.businessId(), shop.userId(), "Week 1", {},
                                           s.newRecordId()));
               return QJsonObject{{"period_name", "Week 1"}, {"branch_name", "Main Store"}};
           });
    QTest::newRow("stock period closed")
        << "stock_period_closed" << OwnerStep([](ShopFixture& fx, const Shop& shop, auto& s) {
               // The fixture names the period "Period - test"; the expected text here and in the
               // stock take row must follow if openPeriod changes it.
               const BackendRecord period = fx.openPeriod(shop);
               mustRun(s.closeStockPeriod(shop.userId(), {}, period.id()));
               return QJsonObject{{"period_id", period.id()},
                                  {"period_name", "Period - test"},
                                  {"branch_name", "Main Store"}};
           });
    QTest::newRow("stock period force-closed")
        << "stock_period_force_closed" << OwnerStep([](ShopFixture& fx, const Shop& shop, auto& s) {
               const BackendRecord period = fx.openPeriod(shop);
               // The call is given a branch and no period, yet the entry must carry the id of the
               // period it closed. One period is open, so one entry is expected.
               mustRun(s.forceCloseStockPeriods(shop.businessId(), shop.branchId(), shop.userId(), {}));
               return QJsonObject{{"period_id", period.id()}, {"branch_name", "Main Store"}};
           });
    QTest::newRow("stock consolidated")
        << "stock_consolidated" << OwnerStep([](ShopFixture& fx, const Shop& shop, auto& s) {
               const BackendRecord item = fx.newItem(shop, "Sugar", 0);
               // Only Town is given stock: three units of a single item. Moving them to the main
               // branch therefore gives 1 item and 3 units.
               fx.setStockAt(shop, fx.newBranch(shop, "Town").id(), item.id(), 3);
               mustRun(s.consolidateStockToBranch(shop.businessId(), shop.branchId(), shop.userId()));
               return QJsonObject{
                   {"target_branch_name", "Main Store"}, {"items_consolidated", 1}, {"total_units", 3}};
           });
    QTest::newRow("stock transferred")
        << "stock_transferred" << OwnerStep([](ShopFixture& fx, const Shop& shop, auto& s) {
               const BackendRecord item = fx.newItem(shop, "Sugar", 0);
               fx.setBranchStock(shop, item.id(), 5);
               const BackendRecord town = fx.newBranch(shop, "Town");
               // Two of the five units move, so the stock suffices. The call passes branch ids,
               // while the entry must hold both names.
               mustRun(s.createStockTransfer(shop.businessId(), shop.branchId(), item.id(), 2, town.id(),
                                             shop.userId(), s.newRecordId()));
               return QJsonObject{{"item_name", "Sugar"},
                                  {"quantity", 2},
                                  {"from_branch_name", "Main Store"},
                                  {"to_branch_name", "Town"}};
           });
    QTest::newRow("purchase order created")
        << "purchase_order_created" << OwnerStep([](ShopFixture& fx, const Shop& shop, auto& s) {
               const BackendRecord item = fx.newItem(shop, "Sugar", 0);
               const QString acme = mustRun(s.supplierIdFor(shop.businessId(), "Acme"));
               // Four units at 50 give the total_cost of 200 expected below.
               const QJsonArray lines{QJsonObject{{"item_id", item.id()}, {"quantity", 4}, {"unitCost", 50}}};
               const QDateTime now = QDateTime::currentDateTime();
               mustRun(s.createPurchaseOrder(shop.branchId(), shop.businessId(), now.addDays(3), lines, now,
                                             acme, s.newRecordId()));
               // Lines are compared whole, so each must hold exactly the item's id, its name and
               // the quantity; a unit cost left in the line would fail the row.
               return QJsonObject{
                   {"supplier_name", "Acme"},
                   {"total_cost", 200},
                   {"branch_name", "Main Store"},
                   {"lines", QJsonArray{QJsonObject{
                                 {"item_id", item.id()}, {"item_name", "Sugar"}, {"quantity", 4}}}}};
           });
    QTest::newRow("purchase order received, in its batch")
        << "purchase_order_received" << OwnerStep([](ShopFixture& fx, const Shop& shop, auto& s) {
               const BackendRecord item = fx.newItem(shop, "Sugar", 0);
               // The order is written directly by the admin client and its line carries no item
               // name. The name Sugar in the entry must therefore come from somewhere other than
               // the order.
               const BackendRecord order = mustRun(fx.admin->create(
                   "purchase_orders",
                   {{"business_id", shop.businessId()},
                    {"items", QJsonArray{QJsonObject{{"item_id", item.id()}, {"quantity", 4}}}},
                    {"status", "pending"}}));
               mustRun(s.receivePurchaseOrder(shop.branchId(), order.id(), shop.userId()));
               return QJsonObject{
                   {"order_id", order.id()},
                   {"branch_name", "Main Store"},
                   {"lines", QJsonArray{QJsonObject{
                                 {"item_id", item.id()}, {"item_name", "Sugar"}, {"quantity", 4}}}}};
           });
    QTest::newRow("stock take, in its batch")
        << "stock_take_completed" << OwnerStep([](ShopFixture& fx, const Shop& shop, auto& s) {
               const BackendRecord item = fx.newItem(shop, "Sugar", 0);
               fx.setBranchStock(shop, item.id(), 5);
               const BackendRecord period = fx.openPeriod(shop);
               mustRun(s.closePeriodWithStockCount(period.id(), shop.userId(), {{item.id(), 3}}));
               // The variance is counted minus expected, 3 - 5 = -2, so a shortage is negative.
               return QJsonObject{{"period_name", "Period - test"},
                                  {"items_counted", 1},
                                  {"differences", QJsonArray{QJsonObject{{"item_id", item.id()},
                                                                         {"item_name", "Sugar"},
                                                                         {"expected", 5},
                                                                         {"counted", 3},
                                                                         {"variance", -2}}}}};
           });
    QTest::newRow("expense recorded")
        << "transaction_recorded" << OwnerStep([](ShopFixture&, const Shop& shop, auto& s) {
               const QJsonObject fields{{"business_id", shop.businessId()},
                                        {"type", "expense"},
                                        {"amount", 500},
                                        {"category", "Rent"},
                                        {"description", "March"},
                                        {"created_by", shop.userId()}};
               // The record returned gives the transaction's id, which ties the entry to that one
               // transaction.
               const BackendRecord made = mustRun(s.createTransaction(fields, s.newRecordId()));
               return QJsonObject{{"transaction_id", made.id()},
                                  {"type", "expense"},
                                  {"amount", 500},
                                  {"category", "Rent"},
                                  {"description", "March"}};
           });
    QTest::newRow("business profile changed")
        << "business_profile_changed" << OwnerStep([](ShopFixture&, const Shop& shop, auto& s) {
               mustRun(s.updateBusinessProfile(shop.businessId(), {{"phone", "0711 000 111"}}));
               // shop was filled before the update and is not refreshed, so it still gives the old
               // phone number.
               return QJsonObject{
                   {"changes", QJsonArray{change("phone", shop.business.value("phone"), "0711 000 111")}}};
           });
    // Shares its action name with the row above. Both can expect exactly one entry because each
    // row has its own shop.
    QTest::newRow("staff stock takes allowed")
        << "business_profile_changed" << OwnerStep([](ShopFixture&, const Shop& shop, auto& s) {
               mustRun(s.setStaffMayTakeStock(shop.businessId(), true));
               return QJsonObject{{"changes", QJsonArray{change("staff_stock_take", false, true)}}};
           });
}

// The step runs first and its result is the expectation, since ids made by the server are known
// only after the action.
void OwnerAuditTest::eachOwnerActionLeavesOneEntry() {
    QFETCH(QString, action);
    QFETCH(OwnerStep, step);
    const Shop shop = m_fx.newShop();
    const QJsonObject expected = step(m_fx, shop, *m_fx.service);
    checkEntry(shop, action, expected);
}

// The rows cover two actions, each by two routes: as one batch, and as single writes when the
// server offers no batch.
void OwnerAuditTest::aChangeSentAgainLeavesOneEntry_data() {
    QTest::addColumn<bool>("batches");
    QTest::addColumn<QString>("lostPath");  // the POST whose answer is lost once
    QTest::addColumn<QString>("action");
    QTest::addColumn<RepeatableStep>("step");

    const RepeatableStep createItem = [](ShopFixture& fx, const Shop& shop) {
        // The id is drawn once, outside the attempt, and copied into it. Drawn inside, it would
        // differ on every send and the repeats would be new items rather than the same one.
        const QString id = fx.service->newRecordId();
        return std::function<bool(PocketBaseService&)>([=](PocketBaseService& s) {
            QJsonObject fields = sugar(120);
            fields.insert("stock_qty", 5);
            // Reports failure instead of ending the test, because an attempt whose answer is lost
            // may rightly fail and the caller decides what follows.
            return runTask(s.createItem(shop.businessId(), fields, id, shop.userId())).ok();
        });
    };
    const RepeatableStep transfer = [](ShopFixture& fx, const Shop& shop) {
        // Item, stock and branch are made once here, so repeating the attempt repeats the transfer
        // alone.
        const QString itemId = fx.newItem(shop, "Sugar", 0).id();
        fx.setBranchStock(shop, itemId, 5);
        const QString town = fx.newBranch(shop, "Town").id();
        const QString id = fx.service->newRecordId();
        return std::function<bool(PocketBaseService&)>([=](PocketBaseService& s) {
            return runTask(s.createStockTransfer(shop.businessId(), shop.branchId(), itemId, 2, town,
                                                 shop.userId(), id))
                .ok();
        });
    };
    // With batches true the proxy passes the batch on, and the answer to that one POST is what
    // gets lost.
    QTest::newRow("item created: its batch's answer lost") << true << "/api/batch"
                                                           << "item_created" << createItem;
    QTest::newRow("transfer: its batch's answer lost") << true << "/api/batch"
                                                       << "stock_transferred" << transfer;
    // Here the write that loses its answer is the audit entry itself, so a resend could most
    // easily add a second one.
    QTest::newRow("item created step by step: the entry's answer lost")
        << false << "/api/collections/audit_logs/records"
        << "item_created" << createItem;
    // Here the record of the transfer loses its answer, so the resend has to cope with a transfer
    // that may already be stored.
    QTest::newRow("transfer step by step: the transfer's answer lost")
        << false << "/api/collections/stock_transfers/records"
        << "stock_transferred" << transfer;
}

void OwnerAuditTest::aChangeSentAgainLeavesOneEntry() {
    QFETCH(bool, batches);
    QFETCH(QString, lostPath);
    QFETCH(QString, action);
    QFETCH(RepeatableStep, step);
    const Shop shop = m_fx.newShop();
    FaultProxy proxy(m_fx.server.port());
    // The proxy gives the 404 without asking the server, so no batch arrives there and the service
    // has to write record by record.
    if (!batches) proxy.answerItself("POST", "/api/batch", 404);
    // Only this service talks through the proxy; the fixture's own service and admin client do
    // not, so preparation and checks are untouched by the fault. It gets no local store.
    PocketBaseService till(m_fx.config(proxy.baseUrl()), m_fx.connectivity, nullptr);
    mustRun(till.login(shop.business.getString("unique_code"), shop.userEmail(), kSeedPassword));
    // Preparation runs now, through the fixture, before the fault is armed.
    const std::function<bool(PocketBaseService&)> once = step(m_fx, shop);

    // Armed after login and preparation, so that the answer lost belongs to the attempt.
    proxy.loseNextAnswer("POST", lostPath);
    bool done = once(till);
    // Proves the fault took place. Without this a wrong lostPath would let the test pass on an
    // undisturbed send.
    QCOMPARE(proxy.lostAnswers(), 1);
    // The screen keeps the submission's id and sends it again until it succeeds, then once more
    // (a double click).
    if (!done) done = once(till);
    // True if the service recovered within the first call or if the second send succeeded.
    QVERIFY(done);
    // A repeat of a finished change must be reported as success, not refused as a duplicate.
    QVERIFY(once(till));
    // Up to three sends have gone out by now; the count looks at what the server holds, whichever
    // of them wrote it.
    QCOMPARE(entriesOf(shop, action).size(), 1);
    QCOMPARE(entriesOf(shop, action).first().getString("user"), shop.userId());
}

// Runs under a QCoreApplication, which gives the network calls an event loop without needing a
// display.
QTEST_GUILESS_MAIN(OwnerAuditTest)
#include "owner_audit_test.moc"
