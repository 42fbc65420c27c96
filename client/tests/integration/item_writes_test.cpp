/*
 * Creates items with the payload the item form builds and checks how they are stored. One test
 * takes the custom data of each listed category along the whole way: typed values to itemPayload,
 * createItem, getItems, ItemModel and back into the form's values. Two more follow the first stock
 * to its branch when the form names one, when it names none, and when the business has none at
 * all. The last covers the order and limit of the bottle list. The tests share the fixture in
 * m_fx, which has to be started first, and each works in a business of its own.
 */
#include "models/category_fields.h"
#include "models/item_model.h"
#include "models/item_payload.h"
#include "shop_fixture.h"

#include <QtTest>

using namespace CategoryFields;

namespace {

// Fills just the texts. A date, a clothing type or the liquor choices have members of their own,
// which the rows set afterwards.
Values withTexts(std::initializer_list<std::pair<const char*, const char*>> entries) {
    Values values;
    for (const auto& [key, value] : entries)
        values.texts.insert(QString::fromUtf8(key), QString::fromUtf8(value));
    return values;
}

// The fixed price 120, cost 80.5 and barcode 5901234 are compared again after reading back, so
// change them together with those checks. Left out, `branchId` is empty: the form chose no branch.
ItemFormInput input(const QString& name, const QString& stockQty, const QString& branchId = {}) {
    return ItemFormInput{name,
                         QStringLiteral("120"),
                         stockQty,
                         QStringLiteral("80.5"),
                         QStringLiteral("5901234"),
                         QString(),
                         branchId};
}

}  // namespace

// Items written as the item form writes them, read back as every list reads them.
class ItemWritesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { m_fx.start(); }
    void everyCategorySavesAndReadsBackItsCustomData_data();
    void everyCategorySavesAndReadsBackItsCustomData();
    void firstStockLiesAtTheItemsOwnBranch();
    void businessWithoutBranchGetsAMainStore();
    void bottleItemsAreTheFirstThirtyByName();

private:
    // Shared by the tests. Each makes a new shop or business, which is why they can expect exact
    // counts of items, branches and entries.
    ShopFixture m_fx;
};

// Each row pairs what is typed with the JSON expected in custom data. Typed values are text, but
// some keys are saved as numbers and others stay text, depending on the category: "weight_kg" is
// 2.5 for hardware and "30" for timber. Keep the quotes in the expected objects exactly as they
// are.
void ItemWritesTest::everyCategorySavesAndReadsBackItsCustomData_data() {
    QTest::addColumn<QString>("category");
    QTest::addColumn<Values>("values");
    QTest::addColumn<QJsonObject>("customData");

    Values boutique = withTexts({{"size", "XL"}, {"color", "Navy"}, {"material", "Linen"}});
    // Not one of the texts, yet saved among them, under "clothing_type".
    boutique.clothingType = QStringLiteral("Blouse");
    QTest::newRow("boutique") << "boutique" << boutique
                              << QJsonObject{{"size", "XL"},
                                             {"color", "Navy"},
                                             {"material", "Linen"},
                                             {"clothing_type", "Blouse"}};
    Values pharmacy = withTexts({{"batch_number", "B-77"}, {"dosage", "500 mg"}, {"manufacturer", "Cosmos"}});
    // Saved as text in the form year-month-day under "expiry_date"; nursery uses the same member
    // and key.
    pharmacy.date = QDate(2027, 6, 30);
    QTest::newRow("pharmacy") << "pharmacy" << pharmacy
                              << QJsonObject{{"batch_number", "B-77"},
                                             {"dosage", "500 mg"},
                                             {"manufacturer", "Cosmos"},
                                             {"expiry_date", "2027-06-30"}};
    // The typed "2.5" comes back as the number 2.5.
    QTest::newRow("hardware") << "hardware"
                              << withTexts({{"unit", "piece"}, {"brand", "Stanley"}, {"weight_kg", "2.5"}})
                              << QJsonObject{{"unit", "piece"}, {"brand", "Stanley"}, {"weight_kg", 2.5}};
    // The volume becomes a number here too, 250.
    QTest::newRow("beauty") << "beauty"
                            << withTexts({{"brand", "Nivea"}, {"volume_ml", "250"}, {"skin_type", "Dry"}})
                            << QJsonObject{{"brand", "Nivea"}, {"volume_ml", 250}, {"skin_type", "Dry"}};
    // Volume and alcohol become numbers. The item type and the shots per bottle are set below but
    // are missing from the expected custom data: they are read from the item's own fields, which
    // the test checks for this category.
    Values liquor = withTexts({{"volume_ml", "750"},
                               {"alcohol_percent", "40"},
                               {"brand", "Smirnoff"},
                               {"country_of_origin", "UK"},
                               {"tobacco_type", "None"}});
    liquor.drinkCategory = kHardLiquor;
    // Saved under "drink_subcategory", not under a key like the member's name.
    liquor.drinkType = QStringLiteral("Vodka");
    liquor.itemType = kBottle;
    liquor.shotsPerBottle = QStringLiteral("25");
    QTest::newRow("liquor") << "liquor" << liquor << QJsonObject{{"drink_category", "Hard Liquor"},
                                                                 {"drink_subcategory", "Vodka"},
                                                                 {"volume_ml", 750},
                                                                 {"alcohol_percent", 40},
                                                                 {"brand", "Smirnoff"},
                                                                 {"country_of_origin", "UK"},
                                                                 {"tobacco_type", "None"}};
    // The year becomes the number 1977, while the ISBN stays text.
    QTest::newRow("bookshop")
        << "bookshop"
        << withTexts(
               {{"author", "Ngugi"}, {"isbn", "978-0"}, {"publisher", "EAEP"}, {"publication_year", "1977"}})
        << QJsonObject{
               {"author", "Ngugi"}, {"isbn", "978-0"}, {"publisher", "EAEP"}, {"publication_year", 1977}};
    // Unlike the year of a book, the warranty months stay the text "24".
    QTest::newRow("electronics")
        << "electronics"
        << withTexts({{"brand", "Sony"}, {"model", "X90"}, {"condition", "New"}, {"warranty_months", "24"}})
        << QJsonObject{{"brand", "Sony"}, {"model", "X90"}, {"condition", "New"}, {"warranty_months", "24"}};
    // The weight stays the text "30" here, although hardware saves its weight as a number.
    QTest::newRow("timber") << "timber"
                            << withTexts({{"product_type", "Doors"},
                                          {"material", "Mvule"},
                                          {"wood_type", "Teak"},
                                          {"dimensions", "7ft x 3ft"},
                                          {"finish", "Varnish"},
                                          {"weight_kg", "30"}})
                            << QJsonObject{{"product_type", "Doors"}, {"material", "Mvule"},
                                           {"wood_type", "Teak"},     {"dimensions", "7ft x 3ft"},
                                           {"finish", "Varnish"},     {"weight_kg", "30"}};
    // Height and age stay text as well.
    Values nursery = withTexts({{"plant_type", "Fruit Trees"},
                                {"species", "Avocado"},
                                {"height_cm", "40"},
                                {"age_months", "6"},
                                {"supplier", "KEFRI"}});
    nursery.date = QDate(2026, 12, 31);
    QTest::newRow("nursery") << "nursery" << nursery
                             << QJsonObject{{"plant_type", "Fruit Trees"}, {"species", "Avocado"},
                                            {"height_cm", "40"},           {"age_months", "6"},
                                            {"supplier", "KEFRI"},         {"expiry_date", "2026-12-31"}};
    // The barcode "42" in the custom data is separate from the item's own barcode, 5901234, and
    // neither may overwrite the other.
    QTest::newRow("general")
        << "general"
        << withTexts(
               {{"category_type", "Drinks"}, {"unit", "bottle"}, {"brand", "Keringet"}, {"barcode", "42"}})
        << QJsonObject{
               {"category_type", "Drinks"}, {"unit", "bottle"}, {"brand", "Keringet"}, {"barcode", "42"}};
}

// Saves one item for the row's category, reads it back through the list and the model, and then
// sends it through the form's load and gather once more.
void ItemWritesTest::everyCategorySavesAndReadsBackItsCustomData() {
    QFETCH(QString, category);
    QFETCH(Values, values);
    QFETCH(QJsonObject, customData);
    // The business is of the row's category too, so shop and payload agree.
    const Shop shop = m_fx.newShop(category);
    const QJsonObject payload =
        itemPayload(shop.businessId(), category, input(category + " item", "7"), values);
    const BackendRecord created = mustRun(m_fx.service->createItem(shop.businessId(), payload));

    const QList<BackendRecord> items = mustRun(m_fx.service->getItems(shop.businessId()));
    // The shop is new, so the one item in its list is the one just created.
    QCOMPARE(items.size(), 1);
    const ItemModel item = ItemModel::fromRecord(items.first().toJson());
    QCOMPARE(item.id(), created.id());
    // JSON objects compare by value and type but not by key order: 30 and "30" would differ here.
    QCOMPARE(item.customData(), customData);
    QCOMPARE(item.price(), 120.0);
    QCOMPARE(item.costPrice(), 80.5);
    QCOMPARE(item.stockQty(), 7);
    QCOMPARE(item.category(), category);
    QCOMPARE(item.barcode(), std::optional<QString>("5901234"));
    // For liquor the shots typed as "25" must come back as the number 25 in the item's own field.
    if (category == kLiquor) {
        QCOMPARE(item.itemType(), std::optional<QString>(kBottle));
        QCOMPARE(item.shotsPerBottle(), std::optional<qint64>(25));
    } else {
        // Other categories have no item type; a missing value and an empty one both count as none.
        QVERIFY(!item.itemType() || item.itemType()->isEmpty());
    }
    // Opened again in the form, it saves back the same custom data.
    QCOMPARE(gather(category, load(category, item)), customData);
}

// Sets the chosen branch against the default one, so that stock put at the default would be
// noticed. The first item names Downtown, the second names no branch.
void ItemWritesTest::firstStockLiesAtTheItemsOwnBranch() {
    const Shop shop = m_fx.newShop();
    // The fixture's "Main Store" is made inactive: the default branch is the first active one by name.
    mustRun(m_fx.admin->update("branches", shop.branchId(), {{"is_active", false}}));
    // Active branches, so both are candidates for the default.
    const auto branch = [&](const char* name) {
        return mustRun(m_fx.admin->create(
            "branches", {{"business_id", shop.businessId()}, {"branch_name", name}, {"is_active", true}}));
    };
    // Created before Airport but after it by name, so choosing the default by age would give
    // another branch than choosing it by name.
    const BackendRecord downtown = branch("Downtown");
    const BackendRecord airport = branch("Airport");

    const BackendRecord item = mustRun(m_fx.service->createItem(
        shop.businessId(),
        itemPayload(shop.businessId(), "general_store", input("Soap", "12", downtown.id()), {})));
    // The item keeps the branch chosen in the form as its own; where its stock lies is checked
    // separately below.
    QCOMPARE(item.getString("branch_id"), downtown.id());
    const QList<BackendRecord> stock =
        mustRun(m_fx.admin->getFullList("stock", "item_id = \"" + item.id() + '"'));
    // The stock typed in the form is at the branch chosen there, not at the default (Airport).
    QCOMPARE(stock.size(), 1);
    QCOMPARE(stock.first().getString("branch_id"), downtown.id());
    QCOMPARE(stock.first().getInt("quantity_on_hand"), 12);
    // This is the ledger of the whole shop, read while "Soap" is still its one item, so a single
    // entry is expected.
    const QList<BackendRecord> ledger = m_fx.ledger(shop);
    QCOMPARE(ledger.size(), 1);
    QCOMPARE(ledger.first().getString("branch_id"), downtown.id());
    QCOMPARE(ledger.first().getInt("quantity_delta"), 12);

    // Nothing in stock: the record exists with the server's default quantity.
    const BackendRecord empty = mustRun(m_fx.service->createItem(
        shop.businessId(), itemPayload(shop.businessId(), "general_store", input("Empty", "0"), {})));
    // With no branch chosen the item itself is given the default, Airport: Main Store is inactive
    // and Downtown comes later by name.
    QCOMPARE(empty.getString("branch_id"), airport.id());
    const QList<BackendRecord> none =
        mustRun(m_fx.admin->getFullList("stock", "item_id = \"" + empty.id() + '"'));
    // An item without stock still gets its one record, holding 0.
    QCOMPARE(none.size(), 1);
    QCOMPARE(none.first().getInt("quantity_on_hand"), 0);
}

// Saving the first item of a business without branches must create "Main Store" and put the stock
// there.
void ItemWritesTest::businessWithoutBranchGetsAMainStore() {
    // Business and user are seeded directly instead of through newShop, whose shops come with a
    // branch.
    const BackendRecord business = seedBusiness(*m_fx.admin);
    const BackendRecord user = seedUser(*m_fx.admin, business.id(), {{"role", "admin"}});
    // The service has to act as a user of this business before it saves an item for it.
    mustRun(m_fx.service->login(business.getString("unique_code"), user.getString("email"), kSeedPassword));

    const BackendRecord item = mustRun(m_fx.service->createItem(
        business.id(), itemPayload(business.id(), "general_store", input("Rice", "5"), {})));
    // The item's own branch stays empty even though its stock goes to the new branch, so the stock
    // record is the place to look for it.
    QCOMPARE(item.getString("branch_id"), QString());
    const QList<BackendRecord> branches =
        mustRun(m_fx.admin->getFullList("branches", "business_id = \"" + business.id() + '"'));
    // Exactly one branch: the save creates it once and adds no other.
    QCOMPARE(branches.size(), 1);
    QCOMPARE(branches.first().getString("branch_name"), QStringLiteral("Main Store"));
    const QList<BackendRecord> stock =
        mustRun(m_fx.admin->getFullList("stock", "item_id = \"" + item.id() + '"'));
    QCOMPARE(stock.size(), 1);
    // Ties the stock to the branch that was just created; the 5 typed in the form must be there in
    // full.
    QCOMPARE(stock.first().getString("branch_id"), branches.first().id());
    QCOMPARE(stock.first().getInt("quantity_on_hand"), 5);
}

// Creates 35 bottles and a shot, and expects bottles 00 to 29 in order of name.
void ItemWritesTest::bottleItemsAreTheFirstThirtyByName() {
    const Shop shop = m_fx.newShop(kLiquor);
    // Counts down from 34, so the order of creation is the reverse of the order by name. The two
    // digits matter: without the leading zero "Bottle 10" would sort before "Bottle 2".
    for (int i = 34; i >= 0; --i)
        m_fx.newItem(shop, QStringLiteral("Bottle %1").arg(i, 2, 10, QLatin1Char('0')), 1, 100,
                     {{"item_type", "bottle"}});
    // By name this comes before "Bottle 00", so it would be the first result if shots were not
    // left out.
    m_fx.newItem(shop, "A shot", 1, 10, {{"item_type", "shot"}});
    const QList<BackendRecord> bottles = mustRun(m_fx.service->getBottleItems(shop.businessId()));
    // The last five, 30 to 34, fall beyond the limit.
    QCOMPARE(bottles.size(), 30);
    QCOMPARE(bottles.first().getString("name"), QStringLiteral("Bottle 00"));
    QCOMPARE(bottles.last().getString("name"), QStringLiteral("Bottle 29"));
}

// The "values" column holds this type, and Qt Test handles column values by meta type. The macro
// belongs at global scope, hence the qualified name.
Q_DECLARE_METATYPE(CategoryFields::Values)

QTEST_GUILESS_MAIN(ItemWritesTest)
#include "item_writes_test.moc"
