/*
 * Checks how the item form's category-specific fields are listed, validated, stored and read back.
 * Form state travels in a Values object: gather turns it into the custom_data object for a
 * category, load rebuilds it from a stored item, and itemPayload produces the full record to save.
 * Liquor gets extra tests, because its checks depend on one another and because some of its values
 * go into the record itself. Most tests are tables whose expected side is a JSON literal.
 */
#include "models/category_fields.h"
#include "models/item_model.h"
#include "models/item_payload.h"

#include <QJsonDocument>
#include <QTest>

#include <algorithm>

using namespace CategoryFields;

namespace {

// Text that does not parse yields an empty object, so a typo in a literal shows up as a missing
// expectation and not as a parse error.
QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// The id is inserted last and would replace one given in the fields.
ItemModel itemWith(const QJsonObject& fields) {
    QJsonObject record = fields;
    record.insert(QStringLiteral("id"), QStringLiteral("item1"));
    return ItemModel::fromRecord(record);
}

// Fills only the free-text map; dates, clothing and drink choices are separate members that a test
// sets afterwards.
Values texts(std::initializer_list<std::pair<QString, QString>> entries) {
    Values values;
    for (const auto& [key, value] : entries) values.texts.insert(key, value);
    return values;
}

}  // namespace

class CategoryFieldsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyCategoryHasItsFields_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("hardware") << "hardware"
                                  << QStringList{"Unit (piece/meter/kg) *", "Brand *", "Weight (kg)"};
        // The category key is matched without regard to case when fields are listed, and an
        // unknown key gives an empty list.
        QTest::newRow("key in capitals")
            << "BOOKSHOP" << QStringList{"Author *", "ISBN *", "Publisher *", "Publication Year *"};
        QTest::newRow("unknown") << "florist" << QStringList{};
    }
    void everyCategoryHasItsFields() {
        QFETCH(QString, category);
        QFETCH(QStringList, labels);
        QStringList shown;
        for (const Field& field : fieldsOf(category)) shown << field.label;
        QCOMPARE(shown, labels);
        // The categories without a label row above are only required to have at least one field,
        // so their labels can change without touching this test.
        for (const char* key :
             {"boutique", "pharmacy", "beauty", "liquor", "electronics", "timber", "nursery", "general"})
            QVERIFY(!fieldsOf(QString::fromUtf8(key)).isEmpty());
    }

    void gathersByTheCategorysStorageRules_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<Values>("values");
        QTest::addColumn<QJsonObject>("stored");

        // Two rules meet in this row: " piece " is trimmed to "piece", and the weight text "2.5"
        // becomes a JSON number.
        QTest::newRow("hardware weight as a number")
            << "hardware" << texts({{"unit", " piece "}, {"brand", "B1"}, {"weight_kg", "2.5"}})
            << json(R"({"unit": "piece", "brand": "B1", "weight_kg": 2.5})");
        // The same key weight_kg stays a string for timber, so the stored type depends on the
        // category and not on the key alone.
        QTest::newRow("timber weight as text")
            << "timber" << texts({{"weight_kg", "2.5"}, {"material", "Oak"}})
            << json(R"({"weight_kg": "2.5", "material": "Oak"})");
        // "500ml" does not parse as a number and its key is dropped instead of being stored as
        // text or 0; the blank skin_type is dropped as well.
        QTest::newRow("beauty volume that is not a number is left out")
            << "beauty" << texts({{"brand", "Glow"}, {"volume_ml", "500ml"}, {"skin_type", ""}})
            << json(R"({"brand": "Glow"})");
        Values pharmacy = texts({{"batch_number", "B7"}, {"dosage", "5 mg"}, {"manufacturer", "M"}});
        QTest::newRow("pharmacy without a date")
            << "pharmacy" << pharmacy
            << json(R"({"batch_number": "B7", "dosage": "5 mg", "manufacturer": "M"})");
        Values general = texts({{"category_type", "Snacks"}, {"unit", "kg"}, {"barcode", "22"}});
        // The date is a member of its own and is written as ISO text under expiry_date; without
        // it, as in the pharmacy row, the key is absent.
        general.date = QDate(2027, 3, 4);
        QTest::newRow("general date and second barcode")
            << "general" << general
            << json(
                   R"({"category_type": "Snacks", "unit": "kg", "barcode": "22", "expiry_date": "2027-03-04"})");
        Values boutique = texts({{"size", "M"}, {"color", "Red"}});
        // With kOthers chosen, the specified text is stored in place of the choice, trimmed from "
        // Kimono " to "Kimono".
        boutique.clothingType = kOthers;
        boutique.clothingSpecify = "  Kimono ";
        QTest::newRow("boutique specified wear")
            << "boutique" << boutique << json(R"({"size": "M", "color": "Red", "clothing_type": "Kimono"})");
        Values beer = texts({{"volume_ml", "500"}, {"alcohol_percent", "4.5"}, {"brand", "Tusker"}});
        beer.drinkCategory = kBeer;
        // A leftover drink type, as after switching category in the form, must not be stored for
        // beer: the expected object has no drink_subcategory.
        beer.drinkType = "Vodka";
        QTest::newRow("beer has no drink type")
            << "liquor" << beer
            << json(
                   R"({"drink_category": "Beer", "volume_ml": 500, "alcohol_percent": 4.5, "brand": "Tusker"})");
        Values whisky = texts({{"tobacco_type", "None"}});
        whisky.drinkCategory = kHardLiquor;
        whisky.drinkType = kOthers;
        // For hard liquor the specified text "Gin" lands in drink_subcategory, and the word behind
        // kOthers is not stored.
        whisky.drinkSpecify = "Gin";
        QTest::newRow("hard liquor, specified type")
            << "liquor" << whisky
            << json(
                   R"({"drink_category": "Hard Liquor", "drink_subcategory": "Gin", "tobacco_type": "None"})");
        QTest::newRow("unknown category") << "florist" << texts({}) << QJsonObject();
    }
    void gathersByTheCategorysStorageRules() {
        QFETCH(QString, category);
        QFETCH(Values, values);
        QFETCH(QJsonObject, stored);
        // Whole objects are compared, so an unexpected extra key fails just as a missing one does.
        QCOMPARE(gather(category, values), stored);
    }

    void editedItemLoadsAndSavesBackUnchanged_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QJsonObject>("customData");
        // A column of its own, because loading and saving may normalise: rows differ where an old
        // value is renamed or a key is dropped.
        QTest::addColumn<QJsonObject>("savedBack");
        QTest::newRow("electronics condition kept")
            << "electronics"
            << json(R"({"brand": "Acme", "model": "X1", "condition": "Used", "warranty_months": "12"})")
            << json(R"({"brand": "Acme", "model": "X1", "condition": "Used", "warranty_months": "12"})");
        QTest::newRow("boutique Kimono")
            << "boutique" << json(R"({"size": "S", "color": "Blue", "clothing_type": "Kimono"})")
            << json(R"({"size": "S", "color": "Blue", "clothing_type": "Kimono"})");
        // The stored value "Liquor" is accepted on loading and written back as "Hard Liquor", so
        // saving an item moves it to the current name.
        QTest::newRow("liquor stored as Liquor")
            << "liquor" << json(R"({"drink_category": "Liquor", "drink_subcategory": "Rum"})")
            << json(R"({"drink_category": "Hard Liquor", "drink_subcategory": "Rum"})");
        QTest::newRow("keys of other categories are dropped")
            << "hardware" << json(R"({"unit": "m", "brand": "B", "weight_kg": 3, "size": "XL"})")
            << json(R"({"unit": "m", "brand": "B", "weight_kg": 3})");
        // A date that cannot be read counts as no date, so saving the item removes the stored text
        // "next week".
        QTest::newRow("unreadable expiry date")
            << "pharmacy" << json(R"({"expiry_date": "next week", "batch_number": "1"})")
            << json(R"({"batch_number": "1"})");
    }
    void editedItemLoadsAndSavesBackUnchanged() {
        QFETCH(QString, category);
        QFETCH(QJsonObject, customData);
        QFETCH(QJsonObject, savedBack);
        const Values values = load(category, itemWith({{"custom_data", customData}}));
        QCOMPARE(gather(category, values), savedBack);
    }

    void liquorChecksStopAtTheFirstProblem_data() {
        QTest::addColumn<Values>("values");
        QTest::addColumn<QString>("problem");
        // A row copies the Values when it is streamed in, so changing soft or beer afterwards
        // affects only the rows that follow.
        Values none;
        QTest::newRow("no category") << none << "Please select drink category";
        Values soft;
        soft.drinkCategory = kSoftDrink;
        QTest::newRow("no type") << soft << "Please select type of drink";
        soft.drinkType = kOthers;
        // Blank space counts as nothing entered, so the problem is still reported.
        soft.drinkSpecify = "  ";
        QTest::newRow("others unspecified") << soft << "Please specify the drink type";
        Values beer;
        // Beer needs no drink type: with only the category set, the check moves straight on to the
        // item type.
        beer.drinkCategory = kBeer;
        QTest::newRow("no item type") << beer << "Please select item type";
        beer.itemType = kBottle;
        QTest::newRow("bottle without shots") << beer << "Please enter shots per bottle";
        beer.itemType = kShot;
        QTest::newRow("shot without bottle") << beer << "Please select a parent bottle";
        beer.parentBottleId = "b1";
        QTest::newRow("complete shot") << beer << QString();
    }
    void liquorChecksStopAtTheFirstProblem() {
        QFETCH(Values, values);
        QFETCH(QString, problem);
        // No problem is an empty optional, folded here into an empty string so that one column
        // covers both outcomes.
        QCOMPARE(liquorProblem(values).value_or(QString()), problem);
    }

    void liquorRecordFieldsFollowTheItemType() {
        Values values;
        values.drinkCategory = kBeer;
        values.itemType = kBottle;
        values.shotsPerBottle = " 20 ";
        // Deliberately left over from a shot: a bottle record must not carry a parent, whatever
        // the form still holds.
        values.parentBottleId = "stale";
        ItemFormInput input{"Gin", "1200", "3", "", "", "", ""};
        QJsonObject bottle = itemPayload("biz", kLiquor, input, values);
        QCOMPARE(bottle.value("item_type").toString(), kBottle);
        QCOMPARE(bottle.value("shots_per_bottle").toInteger(), 20);
        // Absence is tested with contains, because value().toString() gives an empty string for a
        // missing key and for a stored empty one alike.
        QVERIFY(!bottle.contains("parent_bottle_id"));
        QCOMPARE(bottle.value("cost_price").toDouble(), 0.0);
        QCOMPARE(bottle.value("barcode").toString(), QString());
        QVERIFY(!bottle.contains("branch_id"));

        // The same Values is reused with " 20 " still in shotsPerBottle, so the shot record has to
        // leave that key out by item type.
        values.itemType = kShot;
        values.parentBottleId = "bottle1";
        const QJsonObject shot = itemPayload("biz", kLiquor, input, values);
        QCOMPARE(shot.value("parent_bottle_id").toString(), QStringLiteral("bottle1"));
        QVERIFY(!shot.contains("shots_per_bottle"));
        // Only the exact key "liquor" writes the record fields.
        QVERIFY(!itemPayload("biz", "Liquor", input, values).contains("item_type"));
    }

    void shotsPerBottleMustBeAWholeNumber() {
        // The list is kept in a local because find_if needs both iterators from the same list; the
        // result is dereferenced unchecked, so liquor must have a field of this kind.
        const QList<Field> liquor = fieldsOf(kLiquor);
        const Field shots = *std::find_if(liquor.begin(), liquor.end(),
                                          [](const Field& f) { return f.kind == Kind::ShotsPerBottle; });
        Values values;
        values.shotsPerBottle = " ";
        QCOMPARE(problemOf(shots, values), std::optional<QString>("Required"));
        // A number that is not whole gets its own message, distinct from the "Required" given for
        // blank text.
        values.shotsPerBottle = "12.5";
        QCOMPARE(problemOf(shots, values), std::optional<QString>("Enter a whole number"));
        values.shotsPerBottle = "12";
        QCOMPARE(problemOf(shots, values), std::nullopt);
    }
};

// The macro has to stand at global scope, hence the qualified name; it lets the test tables carry
// Values as a column type.
Q_DECLARE_METATYPE(CategoryFields::Values)

QTEST_GUILESS_MAIN(CategoryFieldsTest)
#include "category_fields_test.moc"
