/*
 * Runs saves of the item form's stock figure through PocketBaseService and checks what the server
 * then holds. A case seeds its own shop with the admin client, sends the save from a service whose
 * requests pass through a FaultProxy, and reads the result back as admin, past that proxy. The
 * proxy can refuse the batch route or lose an answer, so the batch path and the step-by-step path
 * are held to the same expectations. The cases share the running server in m_fx, which has to be
 * started first. unreconciled closes each case by comparing stock records, ledger entries and the
 * item's total.
 */
#include "core/backend/backend_error.h"
#include "fault_proxy.h"
#include "models/item_payload.h"
#include "shop_fixture.h"

#include <QtTest>

// Qt Test keeps column values by meta type, so the enum needs one for the "loss" column. The macro
// belongs at global scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(FaultProxy::Loss)

namespace {

// Both stocked branches start from this figure. The data rows, the refusal text "taking off 10"
// and the expected entry of -3 are written for 10, so they have to change along with it.
constexpr qint64 kStocked = 10;

// The item form's payload for "Sugar" at `price` with the stock figure typed, homed at `branchId`.
QJsonObject sugarAsTyped(const Shop& shop, const QString& price, qint64 typed, const QString& branchId) {
    // The price goes in beside the stock: the item is seeded at 100 and the edits send 150, so the
    // price read back tells whether the item's fields were written.
    return itemPayload(shop.businessId(), "general_store",
                       ItemFormInput{"Sugar", price, QString::number(typed), "", "", "", branchId}, {});
}

}  // namespace

// The stock figure of the item form against a real server, with and without batches: an edit
// moves only the difference at its branch, with its "adjustment" entry, once; a new item's opening
// stock has its entry. After every case each branch's record holds what its ledger entries add up
// to, and the item's total is what its records hold.
class ItemStockTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this once before the first case, so the server port that device() asks for is
    // known by then.
    void initTestCase() { m_fx.start(); }
    // Qt Test calls the _data slot first and then runs the slot of the same name once for each row
    // it added.
    void editMovesTheDifferenceAtItsBranch_data();
    void editMovesTheDifferenceAtItsBranch();
    void editRepeatedAfterLostAnswerMovesOnce_data();
    void editRepeatedAfterLostAnswerMovesOnce();
    void openingStockIsTheFirstEntry_data();
    void openingStockIsTheFirstEntry();

private:
    // Main Store and Westlands hold 10 "Sugar" each (price 100), Airport none; the item's total is 20.
    struct TwoBranchShop {
        Shop shop;
        // Holds 10 like Main Store, so an edit that lands at the wrong branch shows up in one of
        // the two.
        BackendRecord westlands;
        // Has no stock record to begin with; an edit here has to create one.
        BackendRecord airport;
        QString itemId;

        // Any name other than these two gives the shop's own branch, Main Store.
        QString branchNamed(const QString& name) const {
            if (name == "Westlands") return westlands.id();
            if (name == "Airport") return airport.id();
            return shop.branchId();
        }
    };
    TwoBranchShop twoBranchShop();
    // The service of a till talking through a proxy; without batches the proxy answers /api/batch as
    // a server that has none.
    struct Device {
        // Declared before the service because members are destroyed in reverse order: the service
        // goes while the proxy it talks to is still there.
        std::unique_ptr<FaultProxy> proxy;
        std::unique_ptr<PocketBaseService> service;
    };
    Device device(const Shop& shop, bool batches);
    // A movement as sales and receipts make it: the record, its entry and the item's total.
    void move(const Shop& shop, const QString& itemId, const QString& branchId, qint64 delta,
              const QString& actionType);
    std::optional<BackendRecord> stockRecord(const QString& itemId, const QString& branchId);
    qint64 held(const QString& itemId, const QString& branchId);
    QList<BackendRecord> entriesOf(const QString& itemId);
    // Empty when every record of the item holds what its branch's entries add up to, no entry lies
    // at a branch without a record, and the item's total is what the records hold; else what differs.
    QString unreconciled(const QString& itemId);

    // One server serves all the rows. Each row makes its own shop and item, and the checks filter
    // by their ids, so rows don't see each other's records.
    ShopFixture m_fx;
};

// Builds the starting position through move(), so the seed already satisfies unreconciled():
// records 10 and 10, entries +10 and +10, total 0 + 10 + 10 = 20.
ItemStockTest::TwoBranchShop ItemStockTest::twoBranchShop() {
    // The shop comes first because the branches and the item need its business id; the other
    // members are filled in below.
    TwoBranchShop goods{m_fx.newShop(), {}, {}, {}};
    const auto branch = [&](const char* name) {
        return mustRun(m_fx.admin->create(
            "branches",
            {{"business_id", goods.shop.businessId()}, {"branch_name", name}, {"is_active", true}}));
    };
    goods.westlands = branch("Westlands");
    goods.airport = branch("Airport");
    // The item starts with a total of 0, as the moves below add to it. Seeding a total here as
    // well would count the goods twice.
    goods.itemId = m_fx.newItem(goods.shop, "Sugar", 0).id();
    // Airport is left out on purpose of the "a branch without a record" rows, which need it empty.
    for (const QString& branchId : {goods.shop.branchId(), goods.westlands.id()})
        move(goods.shop, goods.itemId, branchId, kStocked, "restock");
    return goods;
}

// Sets up the proxy, then the service on top of it, then the login. Tests add their rules for lost
// answers after this returns, so the login isn't the request that loses its answer.
ItemStockTest::Device ItemStockTest::device(const Shop& shop, bool batches) {
    Device till;
    till.proxy = std::make_unique<FaultProxy>(m_fx.server.port());
    // Set before the service exists, so none of its requests can reach the server's real batch
    // route.
    if (!batches) till.proxy->answerItself("POST", "/api/batch", 404);
    till.service =
        std::make_unique<PocketBaseService>(m_fx.config(till.proxy->baseUrl()), m_fx.connectivity, nullptr);
    // An answer lost in silence is given up on quickly here.
    till.service->pb()->setRequestTimeout(700);
    // Goes through the proxy like the later saves, with the short timeout already in force.
    mustRun(till.service->login(shop.business.getString("unique_code"), shop.userEmail(), kSeedPassword));
    return till;
}

// Writes the record, the entry and the total by the same delta, which keeps the three in step. A
// sale of 8 at Westlands takes its record from 10 to 2, books -8 and takes the total from 20 to
// 12. Nothing here checks for a result below zero.
void ItemStockTest::move(const Shop& shop, const QString& itemId, const QString& branchId, qint64 delta,
                         const QString& actionType) {
    const std::optional<BackendRecord> record = stockRecord(itemId, branchId);
    // The "+" after the field name makes the server add to the stored figure; without it the delta
    // would replace the figure. A branch with no record gets one that starts at the delta.
    if (record)
        mustRun(m_fx.admin->update("stock", record->id(), {{"quantity_on_hand+", delta}}));
    else
        mustRun(m_fx.admin->create("stock", {{"business_id", shop.businessId()},
                                             {"item_id", itemId},
                                             {"branch_id", branchId},
                                             {"quantity_on_hand", delta}}));
    // The reference "seed" keeps these entries out of the "adjust_" filter with which the tests
    // pick out an edit's own entry.
    mustRun(m_fx.admin->create("stock_ledger", {{"business_id", shop.businessId()},
                                                {"item_id", itemId},
                                                {"branch_id", branchId},
                                                {"quantity_delta", delta},
                                                {"action_type", actionType},
                                                {"reference_id", "seed"}}));
    mustRun(m_fx.admin->update("items", itemId, {{"stock_qty+", delta}}));
}

// Gives no value when the branch has no record, which move() needs to know apart from a record
// holding 0.
std::optional<BackendRecord> ItemStockTest::stockRecord(const QString& itemId, const QString& branchId) {
    const QList<BackendRecord> found = mustRun(
        m_fx.admin->getFullList("stock", "item_id = \"" + itemId + "\" && branch_id = \"" + branchId + '"'));
    // With two records there would be no telling which one holds the branch's stock, so this stops
    // the case instead of picking one.
    if (found.size() > 1) throw std::runtime_error("more than one stock record at a branch");
    if (found.isEmpty()) return std::nullopt;
    return found.first();
}

// A missing record and a record of 0 both give 0. Where the difference matters, count the records,
// as openingStockIsTheFirstEntry does.
qint64 ItemStockTest::held(const QString& itemId, const QString& branchId) {
    const std::optional<BackendRecord> record = stockRecord(itemId, branchId);
    return record ? record->getInt("quantity_on_hand") : 0;
}

// Sorted by creation time, oldest first.
QList<BackendRecord> ItemStockTest::entriesOf(const QString& itemId) {
    return mustRun(m_fx.admin->getFullList("stock_ledger", "item_id = \"" + itemId + '"', "created"));
}

// Sums the entries by branch, sets each record against its sum, then looks at what is left over
// and at the total. After an edit from 10 to 7 at Westlands the sums are 10 and 10 - 3 = 7, the
// records hold 10 and 7, and the item's total must be 17.
QString ItemStockTest::unreconciled(const QString& itemId) {
    // A branch seen for the first time starts at 0, so the entries can simply be added up.
    QMap<QString, qint64> booked;
    for (const BackendRecord& entry : entriesOf(itemId))
        booked[entry.getString("branch_id")] += entry.getInt("quantity_delta");
    qint64 total = 0;
    QStringList problems;
    for (const BackendRecord& record :
         mustRun(m_fx.admin->getFullList("stock", "item_id = \"" + itemId + '"'))) {
        const QString branchId = record.getString("branch_id");
        const qint64 quantity = record.getInt("quantity_on_hand");
        total += quantity;
        // value() gives 0 for a branch without entries, so a record of 0 with no entry passes, as
        // for an item opened with no stock.
        if (booked.value(branchId) != quantity)
            problems << QString("branch %1 holds %2, its entries add up to %3")
                            .arg(branchId)
                            .arg(quantity)
                            .arg(booked.value(branchId));
        // What remains after the loop belongs to branches without a record. A second record at the
        // same branch would be measured against 0, and so reported unless it holds 0.
        booked.remove(branchId);
    }
    // Leftover entries that cancel out, such as +4 and -4, are accepted: no goods are unaccounted
    // for.
    for (auto it = booked.cbegin(); it != booked.cend(); ++it)
        if (it.value() != 0)
            problems << QString("entries of %1 at %2, which has no record").arg(it.value()).arg(it.key());
    // Compares the total stored on the item with the sum of the records. The entries were matched
    // branch by branch above, so this ties the third figure to the other two.
    if (m_fx.itemStock(itemId) != total)
        problems
            << QString("the item's total is %1, its records hold %2").arg(m_fx.itemStock(itemId)).arg(total);
    // Joining an empty list gives an empty string, which the callers take as "no problem".
    return problems.join("; ");
}

// The edited branch and the expected outcome stand in the row, so a new case needs no new code as
// long as its branch is one that branchNamed() knows.
void ItemStockTest::editMovesTheDifferenceAtItsBranch_data() {
    QTest::addColumn<bool>("batches");
    QTest::addColumn<QString>("branch");
    QTest::addColumn<qint64>("soldMeanwhile");  // after the form read the figure, before the save
    QTest::addColumn<qint64>("typed");
    // The figure at the edited branch; that Main Store keeps its 10 is checked for each row.
    QTest::addColumn<qint64>("heldAfter");
    QTest::addColumn<QString>("refusal");  // empty when the save succeeds
    // Both ways of saving get identical rows, refusal texts included.
    for (const bool batches : {true, false}) {
        const char* mode = batches ? "batch" : "step by step";
        // The typed figure equals the one shown, so the save changes the price and books no entry.
        QTest::addRow("%s: price only", mode)
            << batches << "Westlands" << qint64(0) << qint64(10) << qint64(10) << "";
        QTest::addRow("%s: 10 to 7", mode)
            << batches << "Westlands" << qint64(0) << qint64(7) << qint64(7) << "";
        QTest::addRow("%s: 10 to 12", mode)
            << batches << "Westlands" << qint64(0) << qint64(12) << qint64(12) << "";
        // Shown as 0 and typed as 4: the difference is +4 and the record has to be created.
        QTest::addRow("%s: a branch without a record", mode)
            << batches << "Airport" << qint64(0) << qint64(4) << qint64(4) << "";
        // A negative figure is refused whatever the branch holds, so the 10 stays.
        QTest::addRow("%s: typed below zero", mode)
            << batches << "Westlands" << qint64(0) << qint64(-1) << qint64(10)
            << "The stock at Westlands cannot be below zero";
        // The form showed 10, a sale of 8 leaves 2, and typing 0 asks for a difference of -10. As
        // 2 - 10 = -8, the save is refused and the 2 stays.
        QTest::addRow("%s: below zero after a sale meanwhile", mode)
            << batches << "Westlands" << qint64(8) << qint64(0) << qint64(2)
            << "Only 2 in stock at Westlands: taking off 10 would leave it below zero";
    }
}

// Reads the figure, lets a sale happen if the row has one, saves, and then checks the item, the
// branches and the ledger in turn.
void ItemStockTest::editMovesTheDifferenceAtItsBranch() {
    // The names and types fetched here must match the columns of the _data slot.
    QFETCH(bool, batches);
    QFETCH(QString, branch);
    QFETCH(qint64, soldMeanwhile);
    QFETCH(qint64, typed);
    QFETCH(qint64, heldAfter);
    QFETCH(QString, refusal);
    const TwoBranchShop goods = twoBranchShop();
    const Device till = device(goods.shop, batches);
    const QString branchId = goods.branchNamed(branch);

    // As the form does: show the branch's own figure, then save what was typed.
    const qint64 shown =
        mustRun(till.service->branchQuantity(goods.shop.businessId(), goods.itemId, branchId));
    // The form must start from the branch's own 10 (0 at Airport), not from the item's total of
    // 20.
    QCOMPARE(shown, held(goods.itemId, branchId));
    // Has to come after `shown` was read and before the save, so that the edit carries a figure
    // that is out of date.
    if (soldMeanwhile > 0) move(goods.shop, goods.itemId, branchId, -soldMeanwhile, "sale");
    // Counted after the sale, or the sale's own entry would pass for one made by the edit.
    const int entriesBefore = entriesOf(goods.itemId).size();
    const PocketBaseService::StockEdit edit{branchId, shown, typed, till.service->newRecordId(),
                                            goods.shop.userId()};
    const Outcome<BackendRecord> saved = runTask(
        till.service->updateItem(goods.itemId, sugarAsTyped(goods.shop, "150", typed, branchId), edit));

    // Read afresh as admin, so the checks rest on what is stored and not on what the service
    // returned.
    const BackendRecord item = mustRun(m_fx.admin->getOne("items", goods.itemId));
    if (refusal.isEmpty()) {
        QVERIFY2(saved.ok(), qPrintable(saved.errorText()));
        // The returned record must carry the total as it stands after the move, not one from
        // before it.
        QCOMPARE(saved.value->getInt("stock_qty"), item.getInt("stock_qty"));
        QCOMPARE(item.getDouble("price"), 150.0);
    } else {
        QCOMPARE(saved.errorText(), refusal);
        QCOMPARE(item.getDouble("price"), 100.0);  // a refused save changes nothing at all
    }
    QCOMPARE(held(goods.itemId, branchId), heldAfter);
    // Main Store isn't edited in any row, so a change here means the difference went to the wrong
    // branch.
    QCOMPARE(held(goods.itemId, goods.shop.branchId()), kStocked);

    const QList<BackendRecord> adjustments = mustRun(m_fx.admin->getFullList(
        "stock_ledger",
        "item_id = \"" + goods.itemId + "\" && reference_id = \"adjust_" + goods.itemId + '"'));
    // A refused save and an unchanged figure both leave the ledger as it was.
    const bool moved = refusal.isEmpty() && typed != shown;
    // Counts entries under any reference, so an extra one that the "adjust_" filter would miss is
    // caught too.
    QCOMPARE(entriesOf(goods.itemId).size(), entriesBefore + (moved ? 1 : 0));
    QCOMPARE(adjustments.size(), moved ? 1 : 0);
    if (moved) {
        // first() needs an entry to be there: a failed size check above has already left the
        // function. For 10 to 7 this is 7 - 10 = -3.
        QCOMPARE(adjustments.first().getInt("quantity_delta"), typed - shown);
        QCOMPARE(adjustments.first().getString("action_type"), "adjustment");
        QCOMPARE(adjustments.first().getString("branch_id"), branchId);
        QCOMPARE(adjustments.first().getString("user_id"), goods.shop.userId());
        QCOMPARE(adjustments.first().getString("item_name"), "Sugar");
    }
    const QString problems = unreconciled(goods.itemId);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
}

void ItemStockTest::editRepeatedAfterLostAnswerMovesOnce_data() {
    QTest::addColumn<bool>("batches");
    QTest::addColumn<QString>("lost");  // the request whose answer is lost
    QTest::addColumn<FaultProxy::Loss>("loss");
    // How many answers in a row are lost on that route.
    QTest::addColumn<int>("times");
    QTest::newRow("batch, no answer in time") << true << "batch" << FaultProxy::Loss::Silence << 1;
    // The network layer sends the batch once more by itself; the server refuses that second one.
    QTest::newRow("batch, connection closed once")
        << true << "batch" << FaultProxy::Loss::CloseConnection << 1;
    // Here the answer to the network layer's second send is lost as well.
    QTest::newRow("batch, connection closed twice")
        << true << "batch" << FaultProxy::Loss::CloseConnection << 2;
    QTest::newRow("step by step, the entry's answer") << false << "entry" << FaultProxy::Loss::Silence << 1;
    // The item is written twice: its total, then its fields.
    QTest::newRow("step by step, the item's answers") << false << "item" << FaultProxy::Loss::Silence << 2;
}

// Loses the answer, not the request, so the server may already have done the work when the save is
// sent again. The goods must still move by -3 just once.
void ItemStockTest::editRepeatedAfterLostAnswerMovesOnce() {
    QFETCH(bool, batches);
    QFETCH(QString, lost);
    QFETCH(FaultProxy::Loss, loss);
    QFETCH(int, times);
    const TwoBranchShop goods = twoBranchShop();
    const Device till = device(goods.shop, batches);
    const QString westlands = goods.westlands.id();
    // Built here and not in the data rows because the item's path needs an id that exists only
    // now.
    const QMap<QString, std::pair<QByteArray, QString>> requests{
        {"batch", {"POST", "/api/batch"}},
        {"entry", {"POST", "/api/collections/stock_ledger/records"}},
        {"item", {"PATCH", "/api/collections/items/records/" + goods.itemId}}};
    till.proxy->loseNextAnswer(requests[lost].first, requests[lost].second, loss, times);

    // One submission of the form: the same edit under the same entry id, sent until it succeeds.
    const PocketBaseService::StockEdit edit{westlands, kStocked, 7, till.service->newRecordId(),
                                            goods.shop.userId()};
    // The fields and the edit are made once and sent unchanged each time. A record id is unique in
    // its collection, so the entry's id, fixed in the edit, can't be booked twice.
    const QJsonObject fields = sugarAsTyped(goods.shop, "150", 7, westlands);
    // Success isn't required yet: whether this call fails depends on the row.
    Outcome<BackendRecord> saved = runTask(till.service->updateItem(goods.itemId, fields, edit));
    // Proves that the loss took place; without it the case could pass as an ordinary save.
    QVERIFY(till.proxy->lostAnswers() >= 1);
    // The repeat must get its answer, so the losses end here.
    till.proxy->forgetRules();
    if (!saved.ok()) saved = runTask(till.service->updateItem(goods.itemId, fields, edit));
    QVERIFY2(saved.ok(), qPrintable(saved.errorText()));
    // Saved once more after success (a double click), it still moves nothing twice.
    QVERIFY(runTask(till.service->updateItem(goods.itemId, fields, edit)).ok());

    // Moving once gives 10 - 3 = 7; a second move would leave 4, a third 1.
    QCOMPARE(held(goods.itemId, westlands), qint64(7));
    QCOMPARE(held(goods.itemId, goods.shop.branchId()), kStocked);
    const QList<BackendRecord> adjustments = mustRun(m_fx.admin->getFullList(
        "stock_ledger",
        "item_id = \"" + goods.itemId + "\" && reference_id = \"adjust_" + goods.itemId + '"'));
    QCOMPARE(adjustments.size(), 1);
    QCOMPARE(adjustments.first().getInt("quantity_delta"), qint64(-3));
    // The repeat must also finish the field write, not just recognise the move as done.
    QCOMPARE(mustRun(m_fx.admin->getOne("items", goods.itemId)).getDouble("price"), 150.0);
    const QString problems = unreconciled(goods.itemId);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
}

// The row without stock expects a record but no entry; the lost answer is tried with 12 in both
// modes.
void ItemStockTest::openingStockIsTheFirstEntry_data() {
    QTest::addColumn<bool>("batches");
    QTest::addColumn<qint64>("opening");
    QTest::addColumn<bool>("answerLost");  // the first write's answer; the save is then repeated
    for (const bool batches : {true, false}) {
        const char* mode = batches ? "batch" : "step by step";
        QTest::addRow("%s: 12", mode) << batches << qint64(12) << false;
        QTest::addRow("%s: none", mode) << batches << qint64(0) << false;
        QTest::addRow("%s: 12, answer lost", mode) << batches << qint64(12) << true;
    }
}

// Creates "Salt" at Westlands, repeating the save where the first answer was lost, and expects one
// item, one stock record and at most one entry.
void ItemStockTest::openingStockIsTheFirstEntry() {
    QFETCH(bool, batches);
    QFETCH(qint64, opening);
    QFETCH(bool, answerLost);
    const TwoBranchShop goods = twoBranchShop();
    const Device till = device(goods.shop, batches);
    // The first stock lies at the branch the form chose as the item's home, not at the default
    // branch (the first active one by name, Airport here).
    const QJsonObject payload = itemPayload(
        goods.shop.businessId(), "general_store",
        ItemFormInput{"Salt", "40", QString::number(opening), "", "", "", goods.westlands.id()}, {});
    // Chosen before the first attempt and used again for the repeat, so both name the same item.
    const QString itemId = till.service->newRecordId();
    if (answerLost) {
        // Without batches the item itself is the first thing written, so the loss strikes before
        // the service can go on to its stock.
        const QString firstWrite = batches ? "/api/batch" : "/api/collections/items/records";
        till.proxy->loseNextAnswer("POST", firstWrite, FaultProxy::Loss::Silence);
        // The service must report failure when no answer comes, although the item may already
        // exist on the server.
        QVERIFY(
            !runTask(till.service->createItem(goods.shop.businessId(), payload, itemId, goods.shop.userId()))
                 .ok());
        till.proxy->forgetRules();
    }
    // The repeat in the rows with a lost answer, the first attempt in the others; the checks below
    // are the same for both.
    const Outcome<BackendRecord> created =
        runTask(till.service->createItem(goods.shop.businessId(), payload, itemId, goods.shop.userId()));
    QVERIFY2(created.ok(), qPrintable(created.errorText()));
    QCOMPARE(created.value->id(), itemId);
    QCOMPARE(created.value->getInt("stock_qty"), opening);
    QCOMPARE(created.value->getString("branch_id"), goods.westlands.id());

    // Searched by name, so a second "Salt" created under another id would be found.
    QCOMPARE(mustRun(m_fx.admin->getFullList(
                         "items", "name = \"Salt\" && business_id = \"" + goods.shop.businessId() + '"'))
                 .size(),
             1);
    QCOMPARE(held(itemId, goods.westlands.id()), opening == 0 ? 0 : opening);
    // Needed because held() can't tell a record of 0 from none: the record must exist even with an
    // opening stock of 0.
    QCOMPARE(mustRun(m_fx.admin->getFullList("stock", "item_id = \"" + itemId + '"')).size(), 1);
    const QList<BackendRecord> entries = entriesOf(itemId);
    // An opening of 0 moves nothing and so has no entry.
    QCOMPARE(entries.size(), opening > 0 ? 1 : 0);
    if (opening > 0) {
        QCOMPARE(entries.first().getInt("quantity_delta"), opening);
        QCOMPARE(entries.first().getString("action_type"), "adjustment");
        // Sets the opening stock apart from later edits, whose reference is "adjust_" and the
        // item's id.
        QCOMPARE(entries.first().getString("reference_id"), "opening_stock");
        QCOMPARE(entries.first().getString("branch_id"), goods.westlands.id());
        QCOMPARE(entries.first().getString("user_id"), goods.shop.userId());
        QCOMPARE(entries.first().getString("item_name"), "Salt");
    }
    QCOMPARE(m_fx.itemStock(itemId), opening);
    const QString problems = unreconciled(itemId);
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
}

// Gives the test an application object with an event loop but no GUI, so it runs without a
// display. The .moc include is needed because a Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(ItemStockTest)
#include "item_stock_test.moc"
