/*
 * Checks how ItemModel turns a JSON record into typed fields and derives an expiry status from it.
 * Most tables put one value under one key of a small record, parse it with fromRecord() and
 * compare the getters, so fields that share a conversion rule also share a table. Unreadable input
 * is expected to give a neutral value or none instead of an error. Optional results pass through
 * toVariant() so that "none" fits into a data column. Expiry dates sit inside custom_data and are
 * compared with a day that the test passes in or that comes from the clock.
 */
#include "models/item_model.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <limits>
#include <map>

namespace {

// Builds a record holding `value` under `key`; an undefined value leaves the key out entirely.
QJsonObject recordWith(const QString& key, const QJsonValue& value) {
    QJsonObject record{{"id", "rec123"}};
    if (!value.isUndefined()) record.insert(key, value);
    return record;
}

// Makes no check of its own for an undefined value, so callers test for kAbsent first and build a
// different record in that case.
QJsonObject recordWithCustomData(const QString& key, const QJsonValue& value) {
    return recordWith(QStringLiteral("custom_data"), QJsonObject{{key, value}});
}

// QVariant stands for "text or none" in data rows: an invalid QVariant is none.
QVariant toVariant(const std::optional<QString>& text) {
    // Empty text still gives a valid QVariant, unlike none.
    return text ? QVariant(*text) : QVariant();
}
// The number stays a qint64 inside the variant, the same type the rows use, so values past 2^53
// keep their last digit.
QVariant toVariant(const std::optional<qint64>& number) {
    return number ? QVariant(*number) : QVariant();
}

// Absent and null are separate inputs: recordWith() leaves the key out for kAbsent but writes an
// explicit JSON null for kNull.
const QJsonValue kAbsent(QJsonValue::Undefined);
const QJsonValue kNull(QJsonValue::Null);
// The value expected wherever a finite number is too large for 64 bits.
constexpr qint64 kMaxWhole = std::numeric_limits<qint64>::max();

}  // namespace

// The slots share no state, since each builds its own records and models, so they can run alone or
// in another order.
class ItemModelTest : public QObject {
    Q_OBJECT

private slots:
    void buildsEveryFieldFromAServerRecord() {
        // The record mixes forms on purpose of the checks below: cost_price is a whole number read
        // as a double, batch_number is the number 7 read as the text "7", and the empty
        // parent_bottle_id must stay an empty text instead of becoming none.
        const QByteArray json = R"({
            "id": "abc123", "collectionId": "col1", "collectionName": "items",
            "created": "2024-01-02 10:00:00.000Z", "updated": "2024-01-03 11:00:00.000Z",
            "business_id": "biz1", "branch_id": "br1",
            "name": "Gin 750ml", "price": 1200.5, "stock_qty": 14, "cost_price": 900,
            "barcode": "5000281025155", "category": "Spirits", "description": "London dry",
            "custom_data": {"drink_category": "Hard Liquor", "batch_number": 7},
            "item_type": "bottle", "parent_bottle_id": "", "shots_per_bottle": 25
        })";
        const ItemModel item = ItemModel::fromRecord(QJsonDocument::fromJson(json).object());

        QCOMPARE(item.id(), QStringLiteral("abc123"));
        QCOMPARE(item.name(), QStringLiteral("Gin 750ml"));
        QCOMPARE(item.price(), 1200.5);
        QCOMPARE(item.stockQty(), 14);
        QCOMPARE(item.costPrice(), 900.0);
        QCOMPARE(item.barcode(), std::optional<QString>("5000281025155"));
        QCOMPARE(item.category(), QStringLiteral("Spirits"));
        QCOMPARE(item.description(), std::optional<QString>("London dry"));
        QCOMPARE(item.customData().value("drink_category").toString(), QStringLiteral("Hard Liquor"));
        // Both entries remain in the map, so a key with a getter of its own, such as batch_number,
        // is not taken out of it.
        QCOMPARE(item.customData().size(), 2);
        QCOMPARE(item.itemType(), std::optional<QString>("bottle"));
        QCOMPARE(item.parentBottleId(), std::optional<QString>(""));
        QCOMPARE(item.shotsPerBottle(), std::optional<qint64>(25));
        QCOMPARE(item.batchNumber(), std::optional<QString>("7"));
    }

    void emptyRecordGivesNeutralValues() {
        // Even the id may be missing. Plain fields fall back to empty text or 0, optional ones to
        // none, and an item without an expiry date counts as ok.
        const ItemModel item = ItemModel::fromRecord(QJsonObject{});
        QCOMPARE(item.id(), QString());
        QCOMPARE(item.name(), QString());
        QCOMPARE(item.price(), 0.0);
        QCOMPARE(item.stockQty(), 0);
        QCOMPARE(item.costPrice(), 0.0);
        QVERIFY(!item.barcode().has_value());
        QCOMPARE(item.category(), QString());
        QVERIFY(!item.description().has_value());
        QVERIFY(item.customData().isEmpty());
        QVERIFY(!item.itemType().has_value());
        QVERIFY(!item.parentBottleId().has_value());
        QVERIFY(!item.shotsPerBottle().has_value());
        QVERIFY(!item.expiryDate().has_value());
        QCOMPARE(item.expiryStatus(), ItemModel::kExpiryOk);
    }

    // stock_qty reads with 0 as fallback, shots_per_bottle the same way but with none as fallback.
    void wholeNumberFields_data() {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<qint64>("stockQty");
        QTest::addColumn<QVariant>("shotsPerBottle");

        QTest::newRow("absent") << kAbsent << qint64(0) << QVariant();
        QTest::newRow("null") << kNull << qint64(0) << QVariant();
        QTest::newRow("whole number") << QJsonValue(12) << qint64(12) << QVariant(qint64(12));
        // A real zero differs from a missing value only in shots_per_bottle, which gives 0 here
        // and none for null; stock_qty gives 0 in both cases.
        QTest::newRow("zero") << QJsonValue(0) << qint64(0) << QVariant(qint64(0));
        QTest::newRow("decimal 12.7 cut") << QJsonValue(12.7) << qint64(12) << QVariant(qint64(12));
        QTest::newRow("decimal 7.9 cut") << QJsonValue(7.9) << qint64(7) << QVariant(qint64(7));
        // The fraction is cut, not floored or rounded: -2.5 gives -2, where flooring would give
        // -3, and 12.7 above gives 12, where rounding would give 13.
        QTest::newRow("negative decimal cut toward zero")
            << QJsonValue(-2.5) << qint64(-2) << QVariant(qint64(-2));
        QTest::newRow("20.0") << QJsonValue(20.0) << qint64(20) << QVariant(qint64(20));
        // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. A detour
        // through double would end in 992, so the value has to stay an integer all the way to the
        // field.
        QTest::newRow("beyond 2^53 kept exact")
            << QJsonValue(qint64(9007199254740993)) << qint64(9007199254740993)
            << QVariant(qint64(9007199254740993));
        // Casting a double outside the qint64 range is undefined in C++, so the range has to be
        // checked before the cast; 1e300 then ends at the upper limit.
        QTest::newRow("huge decimal saturates") << QJsonValue(1e300) << kMaxWhole << QVariant(kMaxWhole);
        QTest::newRow("text 12") << QJsonValue("12") << qint64(12) << QVariant(qint64(12));
        QTest::newRow("text with blanks") << QJsonValue(" \t12 \n") << qint64(12) << QVariant(qint64(12));
        QTest::newRow("text with plus") << QJsonValue("+12") << qint64(12) << QVariant(qint64(12));
        QTest::newRow("text negative") << QJsonValue("-3") << qint64(-3) << QVariant(qint64(-3));
        QTest::newRow("text 12.7") << QJsonValue("12.7") << qint64(12) << QVariant(qint64(12));
        QTest::newRow("text -2.5") << QJsonValue("-2.5") << qint64(-2) << QVariant(qint64(-2));
        QTest::newRow("text with exponent") << QJsonValue("1e3") << qint64(1000) << QVariant(qint64(1000));
        // Too large for qint64 but still a finite number, so it saturates like 1e300 instead of
        // counting as unreadable.
        QTest::newRow("text beyond 64 bits")
            << QJsonValue("99999999999999999999") << kMaxWhole << QVariant(kMaxWhole);
        QTest::newRow("text abc") << QJsonValue("abc") << qint64(0) << QVariant();
        QTest::newRow("empty text") << QJsonValue("") << qint64(0) << QVariant();
        QTest::newRow("blank text") << QJsonValue("   ") << qint64(0) << QVariant();
        // Text has to be a number as a whole: "12abc" is refused, not read as 12, and "1,200" is
        // read neither as 1 nor as 1200.
        QTest::newRow("trailing letters") << QJsonValue("12abc") << qint64(0) << QVariant();
        QTest::newRow("grouping comma") << QJsonValue("1,200") << qint64(0) << QVariant();
        QTest::newRow("hexadecimal") << QJsonValue("0x10") << qint64(0) << QVariant();
        QTest::newRow("infinity word") << QJsonValue("inf") << qint64(0) << QVariant();
        // 1e400 lies beyond the largest double, about 1.8e308, so it counts as no number at all,
        // unlike the finite oversized values above, which saturate.
        QTest::newRow("overflowing exponent") << QJsonValue("1e400") << qint64(0) << QVariant();
        // Other JSON types are not coerced: true does not become 1, and a list holding just 3 does
        // not become 3.
        QTest::newRow("true") << QJsonValue(true) << qint64(0) << QVariant();
        QTest::newRow("map") << QJsonValue(QJsonObject{{"n", 3}}) << qint64(0) << QVariant();
        QTest::newRow("list") << QJsonValue(QJsonArray{3}) << qint64(0) << QVariant();
    }

    void wholeNumberFields() {
        QFETCH(QJsonValue, value);
        QFETCH(qint64, stockQty);
        QFETCH(QVariant, shotsPerBottle);

        // stock_qty and shots_per_bottle are read from separate records, so neither result can
        // depend on the other field being present.
        QCOMPARE(ItemModel::fromRecord(recordWith("stock_qty", value)).stockQty(), stockQty);
        QCOMPARE(toVariant(ItemModel::fromRecord(recordWith("shots_per_bottle", value)).shotsPerBottle()),
                 shotsPerBottle);
    }

    void decimalNumberFields_data() {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<double>("expected");

        QTest::newRow("absent") << kAbsent << 0.0;
        QTest::newRow("null") << kNull << 0.0;
        QTest::newRow("whole number") << QJsonValue(99) << 99.0;
        QTest::newRow("decimal") << QJsonValue(12.75) << 12.75;
        QTest::newRow("negative") << QJsonValue(-4.5) << -4.5;
        QTest::newRow("text 99.50") << QJsonValue("99.50") << 99.5;
        QTest::newRow("text with blanks") << QJsonValue("  3.25 ") << 3.25;
        QTest::newRow("text whole") << QJsonValue("-4") << -4.0;
        QTest::newRow("text with exponent") << QJsonValue("1.5E2") << 150.0;
        QTest::newRow("text leading point") << QJsonValue(".5") << 0.5;
        QTest::newRow("text abc") << QJsonValue("abc") << 0.0;
        QTest::newRow("empty text") << QJsonValue("") << 0.0;
        // The decimal separator is a point, so "1,5" is refused and gives 0, neither 1.5 nor 15.
        QTest::newRow("decimal comma") << QJsonValue("1,5") << 0.0;
        QTest::newRow("currency sign") << QJsonValue("$5") << 0.0;
        QTest::newRow("NaN word") << QJsonValue("NaN") << 0.0;
        QTest::newRow("Infinity word") << QJsonValue("Infinity") << 0.0;
        QTest::newRow("overflowing exponent") << QJsonValue("1e400") << 0.0;
        QTest::newRow("true") << QJsonValue(true) << 0.0;
        QTest::newRow("map") << QJsonValue(QJsonObject{{"amount", 5}}) << 0.0;
    }

    void decimalNumberFields() {
        QFETCH(QJsonValue, value);
        QFETCH(double, expected);

        // price and cost_price must follow the same rules, so one expected value serves both.
        QCOMPARE(ItemModel::fromRecord(recordWith("price", value)).price(), expected);
        QCOMPARE(ItemModel::fromRecord(recordWith("cost_price", value)).costPrice(), expected);
    }

    // name and category are always text.
    void textFields_data() {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("expected");

        QTest::newRow("absent") << kAbsent << "";
        QTest::newRow("null") << kNull << "";
        QTest::newRow("text") << QJsonValue("Soap") << "Soap";
        // Text is taken over untouched. Blanks are ignored only where a number is read from text,
        // as with " \t12 \n", which gives 12 in stock_qty.
        QTest::newRow("blanks kept") << QJsonValue("  Soap ") << "  Soap ";
        QTest::newRow("empty") << QJsonValue("") << "";
        // A whole number is written without a decimal point, so 42 gives "42" and not "42.0",
        // while 12.5 keeps its fraction.
        QTest::newRow("whole number") << QJsonValue(42) << "42";
        QTest::newRow("decimal number") << QJsonValue(12.5) << "12.5";
        QTest::newRow("boolean") << QJsonValue(true) << "true";
        // Containers are written as compact JSON; the indented form would add blanks and line
        // breaks and no longer match.
        QTest::newRow("map as JSON") << QJsonValue(QJsonObject{{"a", 1}}) << R"({"a":1})";
        QTest::newRow("list as JSON") << QJsonValue(QJsonArray{1, "b"}) << R"([1,"b"])";
    }

    void textFields() {
        QFETCH(QJsonValue, value);
        QFETCH(QString, expected);

        QCOMPARE(ItemModel::fromRecord(recordWith("name", value)).name(), expected);
        QCOMPARE(ItemModel::fromRecord(recordWith("category", value)).category(), expected);
    }

    // barcode, description, item_type and parent_bottle_id: none when absent, else the text form.
    void optionalTextFields_data() {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QVariant>("expected");

        QTest::newRow("absent") << kAbsent << QVariant();
        QTest::newRow("null") << kNull << QVariant();
        // Empty text and none are different results for these fields, so code using them has to
        // handle an empty string as well as a missing value.
        QTest::newRow("empty text stays empty text") << QJsonValue("") << QVariant(QString(""));
        QTest::newRow("case kept") << QJsonValue("Bottle") << QVariant(QString("Bottle"));
        QTest::newRow("number as text") << QJsonValue(1042) << QVariant(QString("1042"));
        // false is a value like any other and becomes "false"; only an absent key or null gives
        // none.
        QTest::newRow("boolean as text") << QJsonValue(false) << QVariant(QString("false"));
    }

    void optionalTextFields() {
        QFETCH(QJsonValue, value);
        QFETCH(QVariant, expected);

        QCOMPARE(toVariant(ItemModel::fromRecord(recordWith("barcode", value)).barcode()), expected);
        QCOMPARE(toVariant(ItemModel::fromRecord(recordWith("description", value)).description()), expected);
        QCOMPARE(toVariant(ItemModel::fromRecord(recordWith("item_type", value)).itemType()), expected);
        QCOMPARE(toVariant(ItemModel::fromRecord(recordWith("parent_bottle_id", value)).parentBottleId()),
                 expected);
    }

    void customData_data() {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QJsonObject>("expected");

        // Holds an inner object and a list, so the rows using it also show that deeper levels come
        // back unchanged, whether sent as a map or as text.
        const QJsonObject nested{{"size", "M"}, {"dims", QJsonObject{{"w", 2}}}, {"tags", QJsonArray{"a"}}};
        QTest::newRow("map") << QJsonValue(nested) << nested;
        // toJson() without an argument writes the indented form, so the decoder also meets line
        // breaks and blanks between tokens.
        QTest::newRow("JSON text of an object")
            << QJsonValue(QString::fromUtf8(QJsonDocument(nested).toJson())) << nested;
        QTest::newRow("JSON text with blanks around")
            << QJsonValue(R"(  {"size": "M"}  )") << QJsonObject{{"size", "M"}};
        QTest::newRow("empty map") << QJsonValue(QJsonObject{}) << QJsonObject{};
        // Being valid JSON is not enough: the top level must be an object, so an array, a number
        // and null all give an empty map.
        QTest::newRow("JSON text of an array") << QJsonValue(R"([{"size": "M"}])") << QJsonObject{};
        QTest::newRow("JSON text of a number") << QJsonValue("5") << QJsonObject{};
        QTest::newRow("JSON text null") << QJsonValue("null") << QJsonObject{};
        // Text that breaks off midway gives an empty map, not a partial one, so nothing of "size"
        // survives.
        QTest::newRow("malformed JSON text") << QJsonValue(R"({"size": )") << QJsonObject{};
        QTest::newRow("empty text") << QJsonValue("") << QJsonObject{};
        QTest::newRow("blank text") << QJsonValue("   ") << QJsonObject{};
        QTest::newRow("absent") << kAbsent << QJsonObject{};
        QTest::newRow("null") << kNull << QJsonObject{};
        QTest::newRow("number") << QJsonValue(3) << QJsonObject{};
        // A list is not unwrapped, even when its single element is an object that would be
        // accepted on its own.
        QTest::newRow("list") << QJsonValue(QJsonArray{QJsonObject{{"size", "M"}}}) << QJsonObject{};
    }

    void customData() {
        QFETCH(QJsonValue, value);
        QFETCH(QJsonObject, expected);
        QCOMPARE(ItemModel::fromRecord(recordWith("custom_data", value)).customData(), expected);
    }

    void customDataGetters_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QVariant>("expected");

        // These getters return the text form of whatever is stored: 1042 gives "1042", true gives
        // "true", and null gives none.
        QTest::newRow("batch number as number") << "batch_number" << QJsonValue(1042) << QVariant("1042");
        QTest::newRow("batch number as text") << "batch_number" << QJsonValue("B-77") << QVariant("B-77");
        QTest::newRow("batch number absent") << "batch_number" << kAbsent << QVariant();
        QTest::newRow("batch number null") << "batch_number" << kNull << QVariant();
        QTest::newRow("product type") << "product_type" << QJsonValue("Skincare") << QVariant("Skincare");
        QTest::newRow("product type empty") << "product_type" << QJsonValue("") << QVariant("");
        QTest::newRow("category type") << "category_type" << QJsonValue("Snacks") << QVariant("Snacks");
        QTest::newRow("plant type decimal") << "plant_type" << QJsonValue(2.5) << QVariant("2.5");
        QTest::newRow("plant type absent") << "plant_type" << kAbsent << QVariant();
        QTest::newRow("condition") << "condition" << QJsonValue("Refurbished") << QVariant("Refurbished");
        QTest::newRow("condition boolean") << "condition" << QJsonValue(true) << QVariant("true");
    }

    void customDataGetters() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QVariant, expected);

        // For an absent value the map still holds an unrelated entry, so the getters search a
        // filled custom_data and not a missing one.
        const QJsonObject record =
            value.isUndefined() ? recordWithCustomData("other", "x") : recordWithCustomData(key, value);
        const ItemModel item = ItemModel::fromRecord(record);
        // Calls all five getters in each row, whichever key it fills, so the loop can also demand
        // none from those the row leaves out.
        const std::map<QString, std::optional<QString>> byKey{{"batch_number", item.batchNumber()},
                                                              {"product_type", item.productType()},
                                                              {"category_type", item.categoryType()},
                                                              {"plant_type", item.plantType()},
                                                              {"condition", item.condition()}};
        for (const auto& [getterKey, result] : byKey) {
            // Each getter reads only its own key.
            QCOMPARE(toVariant(result), getterKey == key ? expected : QVariant());
        }
    }

    void customDataGettersWorkOnDataDecodedFromText() {
        // Here custom_data arrives as JSON text, so it has to be decoded before the getters look
        // anything up; batch_number and expiry_date must then behave as they do with a map.
        const ItemModel item = ItemModel::fromRecord(
            recordWith("custom_data", QJsonValue(R"({"batch_number": 1042, "expiry_date": "2030-01-15"})")));
        QCOMPARE(item.batchNumber(), std::optional<QString>("1042"));
        QCOMPARE(item.expiryDate()->date(), QDate(2030, 1, 15));
    }

    void expiryDate_data() {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QDateTime>("expected");  // invalid: none

        const QDate day(2024, 3, 5);
        // Text without an offset is taken as local time, so a plain date means midnight in the
        // zone of the machine running the test.
        QTest::newRow("date only is local midnight")
            << QJsonValue("2024-03-05") << QDateTime(day, QTime(0, 0));
        QTest::newRow("basic form") << QJsonValue("20240305") << QDateTime(day, QTime(0, 0));
        QTest::newRow("date and time") << QJsonValue("2024-03-05T14:30:00") << QDateTime(day, QTime(14, 30));
        QTest::newRow("blank instead of T")
            << QJsonValue("2024-03-05 14:30") << QDateTime(day, QTime(14, 30));
        QTest::newRow("fraction of a second")
            << QJsonValue("2024-03-05T14:30:00.25") << QDateTime(day, QTime(14, 30, 0, 250));
        // QDateTime stores milliseconds, so .123456 of a second is cut to 123.
        QTest::newRow("microseconds")
            << QJsonValue("2024-03-05 14:30:00.123456") << QDateTime(day, QTime(14, 30, 0, 123));
        QTest::newRow("Z is UTC") << QJsonValue("2024-03-05T14:30:00Z")
                                  << QDateTime(day, QTime(14, 30), Qt::UTC);
        // The two letters are treated differently: a lower-case "t" between date and time makes
        // the text unreadable, while a closing lower-case "z" still means UTC.
        QTest::newRow("lower-case t") << QJsonValue("2024-03-05t14:30:00Z") << QDateTime();
        QTest::newRow("lower-case z is UTC")
            << QJsonValue("2024-03-05T14:30:00z") << QDateTime(day, QTime(14, 30), Qt::UTC);
        QTest::newRow("server form") << QJsonValue("2024-03-05 14:30:00.000Z")
                                     << QDateTime(day, QTime(14, 30), Qt::UTC);
        // The offset is subtracted and the result is kept in UTC: 01:00 at +03:00 is 22:00 of the
        // day before, and 23:30 at -02:30 in the next row is 02:00 of the day after.
        QTest::newRow("positive offset moves back to UTC")
            << QJsonValue("2024-03-05T01:00:00+03:00") << QDateTime(QDate(2024, 3, 4), QTime(22, 0), Qt::UTC);
        QTest::newRow("negative offset moves forward to UTC")
            << QJsonValue("2024-03-05T23:30-0230") << QDateTime(QDate(2024, 3, 6), QTime(2, 0), Qt::UTC);
        // 24:00 is accepted as the end of the day and becomes 00:00 of the next one; 24:30 further
        // down is refused.
        QTest::newRow("end of day 24:00")
            << QJsonValue("2024-03-05T24:00") << QDateTime(day.addDays(1), QTime(0, 0));
        QTest::newRow("leap day") << QJsonValue("2024-02-29") << QDateTime(QDate(2024, 2, 29), QTime(0, 0));

        // Impossible dates are refused and not rolled over, so 29 February 2023 does not turn into
        // 1 March.
        QTest::newRow("no such day") << QJsonValue("2023-02-29") << QDateTime();
        QTest::newRow("month 13") << QJsonValue("2024-13-01") << QDateTime();
        QTest::newRow("hour 25") << QJsonValue("2024-03-05T25:00") << QDateTime();
        QTest::newRow("24:30") << QJsonValue("2024-03-05T24:30") << QDateTime();
        QTest::newRow("offset minutes 60") << QJsonValue("2024-03-05T10:00+01:60") << QDateTime();
        QTest::newRow("day first") << QJsonValue("05/03/2024") << QDateTime();
        QTest::newRow("words") << QJsonValue("next week") << QDateTime();
        QTest::newRow("trailing text") << QJsonValue("2024-03-05x") << QDateTime();
        QTest::newRow("empty text") << QJsonValue("") << QDateTime();
        // The same digits are accepted as text in the "basic form" row, but a JSON number is not
        // converted to text for date parsing.
        QTest::newRow("number") << QJsonValue(20240305) << QDateTime();
        QTest::newRow("null") << kNull << QDateTime();
        QTest::newRow("absent") << kAbsent << QDateTime();
    }

    void expiryDate() {
        QFETCH(QJsonValue, value);
        QFETCH(QDateTime, expected);

        const QJsonObject record = value.isUndefined() ? recordWith("custom_data", QJsonObject{})
                                                       : recordWithCustomData("expiry_date", value);
        const std::optional<QDateTime> parsed = ItemModel::fromRecord(record).expiryDate();
        if (!expected.isValid()) {
            QVERIFY2(!parsed.has_value(),
                     qPrintable(parsed ? parsed->toString(Qt::ISODateWithMs) : QString()));
            return;
        }
        QVERIFY(parsed.has_value());
        QCOMPARE(*parsed, expected);
        // QDateTime equality compares instants, so on a machine set to UTC a local and a UTC value
        // could compare equal. Checking the time spec as well tells them apart.
        QCOMPARE(parsed->timeSpec(), expected.timeSpec());
    }

    void expiryStatus_data() {
        QTest::addColumn<QJsonValue>("expiry");
        QTest::addColumn<QString>("expected");

        // A leap February, so the 30-day window crosses a month end of unusual length.
        const QDate today(2024, 2, 28);
        // Writes the date a number of days away from `today` as plain text: day(2) is
        // "2024-03-01", because 29 February lies in between.
        const auto day = [&](int offset) { return QJsonValue(today.addDays(offset).toString(Qt::ISODate)); };

        // Without a readable date there is nothing to compare, so a missing and an unreadable
        // expiry both count as ok.
        QTest::newRow("no expiry") << kAbsent << ItemModel::kExpiryOk;
        QTest::newRow("unreadable") << QJsonValue("soon") << ItemModel::kExpiryOk;
        QTest::newRow("long expired") << day(-400) << ItemModel::kExpired;
        QTest::newRow("yesterday") << day(-1) << ItemModel::kExpired;
        // The expiry day itself still counts as expiring soon; kExpired starts one day later.
        QTest::newRow("today") << day(0) << ItemModel::kExpiringSoon;
        QTest::newRow("tomorrow") << day(1) << ItemModel::kExpiringSoon;
        // The window includes its last day: 30 days after 28 February 2024 is 29 March, still
        // expiring soon, and 30 March is ok.
        QTest::newRow("in 30 days") << day(30) << ItemModel::kExpiringSoon;
        QTest::newRow("in 31 days") << day(31) << ItemModel::kExpiryOk;
        // Whole days are compared, so 23:59:59 gives the same status as the plain date, both here
        // and for yesterday in the next row.
        QTest::newRow("today, late in the day")
            << QJsonValue(today.toString(Qt::ISODate) + "T23:59:59") << ItemModel::kExpiringSoon;
        QTest::newRow("yesterday, late in the day")
            << QJsonValue(today.addDays(-1).toString(Qt::ISODate) + " 23:59:59") << ItemModel::kExpired;
        // The UTC day counts, not the day the instant falls on locally.
        QTest::newRow("offset pulls day 31 back into the window")
            << QJsonValue(today.addDays(31).toString(Qt::ISODate) + "T01:00:00+03:00")
            << ItemModel::kExpiringSoon;
        // 01:00 at +03:00 is 22:00 UTC on the day before. 28 February therefore counts as the 27th
        // and is expired, just as 30 March in the row above counts as the 29th, day 30.
        QTest::newRow("offset pushes today back to yesterday")
            << QJsonValue(today.toString(Qt::ISODate) + "T01:00:00+03:00") << ItemModel::kExpired;
    }

    void expiryStatus() {
        QFETCH(QJsonValue, expiry);
        QFETCH(QString, expected);

        const QJsonObject record = expiry.isUndefined() ? recordWith("name", "Aspirin")
                                                        : recordWithCustomData("expiry_date", expiry);
        // This date must equal `today` in expiryStatus_data(), from which the rows compute their
        // expiry dates; change both together.
        QCOMPARE(ItemModel::fromRecord(record).expiryStatus(QDate(2024, 2, 28)), expected);
    }

    void expiryStatusUsesTheLocalDateOfToday() {
        const QDate today = QDate::currentDate();
        // Calls expiryStatus() without a day, so the model takes the date from the clock. The
        // expiry is written as a plain date, with no offset that could move it to a neighbouring
        // day.
        const auto statusFor = [](const QDate& expiry) {
            return ItemModel::fromRecord(recordWithCustomData("expiry_date", expiry.toString(Qt::ISODate)))
                .expiryStatus();
        };
        const QString yesterday = statusFor(today.addDays(-1));
        const QString inThirtyDays = statusFor(today.addDays(30));
        const QString inThirtyOneDays = statusFor(today.addDays(31));
        // The statuses are computed first and the date is checked afterwards. If midnight passed
        // in between, they may refer to different days, so the test is skipped and does not fail
        // by chance.
        if (QDate::currentDate() != today) QSKIP("the date changed while the test ran");
        QCOMPARE(yesterday, ItemModel::kExpired);
        QCOMPARE(inThirtyDays, ItemModel::kExpiringSoon);
        QCOMPARE(inThirtyOneDays, ItemModel::kExpiryOk);
    }
};

QTEST_MAIN(ItemModelTest)
#include "item_model_test.moc"
