/*
 * Checks how BackendRecord reads a JSON object and writes it back. Reading separates the record's
 * own properties from the other fields; writing puts them together again in a fixed order, with
 * expanded records in the same form. The typed getters turn whatever a field holds into text, a
 * number or a bool, with a default when that is impossible. The round-trip test joins both
 * directions and builds an ItemModel from each side to show that nothing is lost on the way
 * through text.
 */
#include "core/backend/backend_record.h"
#include "models/item_model.h"

#include <QJsonDocument>
#include <QtTest>

// Declared before the JSON fixtures: moc does not read multi-line raw strings.
class BackendRecordTest : public QObject {
    Q_OBJECT

private slots:
    void splitsPropertiesFromFields();
    void typedReads_data();
    void typedReads();
    void writesFullJsonFormInOrder();
    void jsonTextRoundTripsToEqualRecordAndItem();
    void writesExpansionsInRecordForm();
};

namespace {

BackendRecord record(const char* json) {
    // JSON that cannot be parsed gives an empty object, and so the same record as "{}".
    return BackendRecord::fromJson(QJsonDocument::fromJson(json).object());
}

// The keys are in alphabetical order, with the record's own properties scattered among them, so
// the tests can tell sorting from the fixed order in which those properties are written.
const char* const kItem = R"({
    "barcode": "", "branch_id": "", "business_id": "b1", "category": "liquor_store",
    "collectionId": "mq3yj2xf09p8opl", "collectionName": "items", "cost_price": 800,
    "created": "2026-03-05 10:00:00.123Z", "custom_data": {"abv": 40, "size": "750ml"},
    "description": "", "id": "abc123def456ghi", "item_type": "bottle", "name": "Gin \"Dry\"",
    "parent_bottle_id": "", "price": 1250.5, "shots_per_bottle": 25, "stock_qty": 12,
    "updated": "2026-03-05 10:00:01.456Z"})";

}  // namespace

void BackendRecordTest::splitsPropertiesFromFields() {
    const BackendRecord item = record(kItem);
    QCOMPARE(item.id(), QStringLiteral("abc123def456ghi"));
    QCOMPARE(item.collectionId(), QStringLiteral("mq3yj2xf09p8opl"));
    QCOMPARE(item.collectionName(), QStringLiteral("items"));
    QCOMPARE(item.created(), QStringLiteral("2026-03-05 10:00:00.123Z"));
    QCOMPARE(item.updated(), QStringLiteral("2026-03-05 10:00:01.456Z"));
    QVERIFY(!item.data().contains("id"));
    QVERIFY(!item.data().contains("collectionName"));
    // The fixture has 18 top-level keys; id, created, updated, collectionId and collectionName are
    // taken out, which leaves 13.
    QCOMPARE(item.data().size(), 13);
    // getString() still finds a property by its key, although data() does not contain it.
    QCOMPARE(item.getString("id"), item.id());

    // Missing properties read as empty strings.
    const BackendRecord empty = record("{}");
    QCOMPARE(empty.id(), QString());
    QCOMPARE(empty.created(), QString());
    QVERIFY(empty.data().isEmpty());
}

// Each row names one field of the record built in typedReads() and gives the result of reading it
// with all four getters. A conversion that is not possible gives 0 or false instead of an error.
void BackendRecordTest::typedReads_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("asText");
    QTest::addColumn<qint64>("asInt");
    QTest::addColumn<double>("asDouble");
    QTest::addColumn<bool>("asBool");

    QTest::newRow("missing") << "nope"
                             << "" << qint64(0) << 0.0 << false;
    // A null field reads just like a missing one.
    QTest::newRow("null") << "nothing"
                          << "" << qint64(0) << 0.0 << false;
    QTest::newRow("text") << "name"
                          << "Rum" << qint64(0) << 0.0 << false;
    QTest::newRow("whole number") << "qty"
                                  << "12" << qint64(12) << 12.0 << true;
    // The integer read drops the fraction, so 99.75 gives 99 and not 100.
    QTest::newRow("decimal") << "price"
                             << "99.75" << qint64(99) << 99.75 << true;
    // Rounding down would give -3 here; cutting gives -2.
    QTest::newRow("negative decimal cut toward zero") << "delta"
                                                      << "-2.5" << qint64(-2) << -2.5 << true;
    QTest::newRow("zero") << "zero"
                          << "0" << qint64(0) << 0.0 << false;
    // The text keeps its blanks, while the number reads ignore them. As a bool it is false: the
    // text is not judged by its numeric value.
    QTest::newRow("number as text") << "numText"
                                    << " 42 " << qint64(42) << 42.0 << false;
    QTest::newRow("decimal as text") << "decText"
                                     << "3.9" << qint64(3) << 3.9 << false;
    QTest::newRow("true") << "active"
                          << "true" << qint64(1) << 1.0 << true;
    // The text "true" counts as true but has no numeric value, whereas the JSON value true in the
    // row above reads as 1.
    QTest::newRow("true as text") << "activeText"
                                  << "true" << qint64(0) << 0.0 << true;
    // Maps and lists come back as compact JSON text, and as 0 or false from the other getters.
    QTest::newRow("map") << "map"
                         << R"({"a":1})" << qint64(0) << 0.0 << false;
    QTest::newRow("list") << "list"
                          << "[1,2]" << qint64(0) << 0.0 << false;
}

void BackendRecordTest::typedReads() {
    QFETCH(QString, field);
    QFETCH(QString, asText);
    QFETCH(qint64, asInt);
    QFETCH(double, asDouble);
    QFETCH(bool, asBool);
    const BackendRecord r = record(R"({"name": "Rum", "qty": 12, "price": 99.75, "delta": -2.5, "zero": 0,
        "numText": " 42 ", "decText": "3.9", "active": true, "activeText": "true", "nothing": null,
        "map": {"a": 1}, "list": [1, 2]})");
    QCOMPARE(r.getString(field), asText);
    QCOMPARE(r.getInt(field), asInt);
    QCOMPARE(r.getDouble(field), asDouble);
    QCOMPARE(r.getBool(field), asBool);
}

void BackendRecordTest::writesFullJsonFormInOrder() {
    const QByteArray text = record(kItem).toJsonText();
    // The expected order is the five properties, then expand, then the remaining fields by key.
    // "expand":{} is written although the fixture has none. The comparison is byte for byte, so
    // spacing and number format count too: 800 stays without a decimal part.
    const QByteArray expected(R"({"id":"abc123def456ghi","created":"2026-03-05 10:00:00.123Z",)"
                              R"("updated":"2026-03-05 10:00:01.456Z","collectionId":"mq3yj2xf09p8opl",)"
                              R"("collectionName":"items","expand":{},"barcode":"","branch_id":"",)"
                              R"("business_id":"b1","category":"liquor_store","cost_price":800,)"
                              R"("custom_data":{"abv":40,"size":"750ml"},"description":"",)"
                              R"("item_type":"bottle","name":"Gin \"Dry\"","parent_bottle_id":"",)"
                              R"("price":1250.5,"shots_per_bottle":25,"stock_qty":12})");
    QCOMPARE(text, expected);
}

void BackendRecordTest::jsonTextRoundTripsToEqualRecordAndItem() {
    const BackendRecord original = record(kItem);
    // Goes through text and back, as a record stored in a cache would.
    const BackendRecord reread =
        BackendRecord::fromJson(QJsonDocument::fromJson(original.toJsonText()).object());
    QCOMPARE(reread, original);

    // Both models are built from the record's full JSON form, so a field lost in the text would
    // show up as a difference between them.
    const ItemModel fromServer = ItemModel::fromRecord(original.toJson());
    const ItemModel fromCache = ItemModel::fromRecord(reread.toJson());
    QCOMPARE(fromCache.id(), fromServer.id());
    QCOMPARE(fromCache.name(), QStringLiteral("Gin \"Dry\""));
    QCOMPARE(fromCache.price(), 1250.5);
    QCOMPARE(fromCache.stockQty(), qint64(12));
    QCOMPARE(fromCache.customData(), fromServer.customData());
    // These getters return an optional, so the expected value is wrapped to check presence and
    // content in one comparison.
    QCOMPARE(fromCache.itemType(), std::optional<QString>(QStringLiteral("bottle")));
    QCOMPARE(fromCache.shotsPerBottle(), std::optional<qint64>(25));
}

void BackendRecordTest::writesExpansionsInRecordForm() {
    // Covers the three shapes an expansion takes here: a single record, a list of records and
    // null.
    const BackendRecord withExpand = record(R"({"id": "s1", "expand": {
        "branch": {"id": "b1", "branch_name": "Main Store", "collectionName": "branches"},
        "items": [{"id": "i1", "name": "x"}], "none": null}})");
    // The nested records are completed like the outer one: absent properties are written as "" and
    // each gets its own empty expand. The branch keeps "branch_name" after these, and the null
    // stays null.
    const QByteArray expected(
        R"({"id":"s1","created":"","updated":"","collectionId":"","collectionName":"",)"
        R"("expand":{"branch":{"id":"b1","created":"","updated":"","collectionId":"",)"
        R"("collectionName":"branches","expand":{},"branch_name":"Main Store"},)"
        R"("items":[{"id":"i1","created":"","updated":"","collectionId":"","collectionName":"",)"
        R"("expand":{},"name":"x"}],"none":null}})");
    QCOMPARE(withExpand.toJsonText(), expected);
    const BackendRecord reread =
        BackendRecord::fromJson(QJsonDocument::fromJson(withExpand.toJsonText()).object());
    // After rereading, the expansion must still be reachable by name as an object with its fields.
    QCOMPARE(reread.expand().value("branch").toObject().value("branch_name").toString(),
             QStringLiteral("Main Store"));
}

QTEST_GUILESS_MAIN(BackendRecordTest)
#include "backend_record_test.moc"
