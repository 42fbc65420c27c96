/*
 * Checks buildSalesRequest(), which turns a stored sale, an invoice number and the business
 * settings into a JSON request body. sale() and line() make the stored record and business() the
 * settings, so a test states just the part it is about. Two tests compare bodies field by field,
 * one maps payment methods to codes, and the last expects InvalidSale with a message that names
 * the problem. The amounts expected here come from the lines, since the record's own total is left
 * at 0.
 */
#include "sales_request.h"

#include <QJsonArray>
#include <QtTest>

namespace {

// Quantity and price are raw JSON values, so a test can pass what a stored record might hold, such
// as 1.5 units or a price of -5, and leave the judgement to buildSalesRequest().
QJsonObject line(const QString& itemId, const QJsonValue& quantity, const QJsonValue& price,
                 const QString& name = QStringLiteral("Item")) {
    return QJsonObject{{"item_id", itemId}, {"name", name}, {"quantity", quantity}, {"price", price}};
}

// The defaults describe a sale that is accepted once it has a good line. Entries in `fields`
// replace defaults, so a test can spoil one value and keep the rest valid.
BackendRecord sale(const QJsonArray& lines, QJsonObject fields = {}) {
    QJsonObject record{{"id", "sale00000000001"},
                       {"created", "2026-03-05 21:30:15.123Z"},
                       {"receipt_no", "RCPT-1772746215123-42"},
                       {"payment_method", "Cash"},
                       {"user", "seller000000001"},
                       {"user_email", "seller@zano.test"},
                       {"total_amount", 0},
                       {"items", lines}};
    // QJsonObject::insert() overwrites the value of a key that is already there, so {"receipt_no",
    // ""} blanks the default number instead of adding a second entry.
    for (auto it = fields.begin(); it != fields.end(); ++it) record.insert(it.key(), it.value());
    return BackendRecord::fromJson(record);
}

// Only itemExempt00001 has a setting of its own. Other items must fall back to band B, the
// business's itemClassCode and their own item id as the code.
BusinessConfig business() {
    BusinessConfig config;
    config.businessId = "business0000001";
    config.kraPin = "P051234567A";
    config.branchId = "01";
    config.deviceSerial = "SN-1";
    config.environment = "sandbox";
    config.itemClassCode = "5020000000";
    config.items.insert("itemExempt00001", ItemTaxSetting{TaxBand::A, "KE2NTU0000012", "1010000000"});
    return config;
}

}  // namespace

class SalesRequestTest : public QObject {
    Q_OBJECT

private slots:
    void describesTheSaleAsANormalApprovedSale();
    void linesCarryTheirBandCodesAndVatInclusivePrices();
    void paymentMethodsMapToPaymentTypes_data();
    void paymentMethodsMapToPaymentTypes();
    void refusesSalesThatCannotBeDescribed_data();
    void refusesSalesThatCannotBeDescribed();
};

void SalesRequestTest::describesTheSaleAsANormalApprovedSale() {
    // Two units at 580 make 1160, VAT included; 7 is the invoice number the body must carry.
    const QJsonObject body = buildSalesRequest(sale({line("itemStandard001", 2, 580)}), 7, business()).body;
    QCOMPARE(body.value("tin").toString(), QStringLiteral("P051234567A"));
    QCOMPARE(body.value("bhfId").toString(), QStringLiteral("01"));
    QCOMPARE(body.value("trdInvcNo").toString(), QStringLiteral("RCPT-1772746215123-42"));
    QCOMPARE(body.value("invcNo").toInteger(), 7);
    QCOMPARE(body.value("orgInvcNo").toInteger(), 0);
    QCOMPARE(body.value("salesTyCd").toString(), QStringLiteral("N"));
    QCOMPARE(body.value("rcptTyCd").toString(), QStringLiteral("S"));
    QCOMPARE(body.value("salesSttsCd").toString(), QStringLiteral("02"));
    QCOMPARE(body.value("prchrAcptcYn").toString(), QStringLiteral("N"));
    // 21:30 UTC is 00:30 the next day in Kenya.
    QCOMPARE(body.value("cfmDt").toString(), QStringLiteral("20260306003015"));
    // The day has to follow the shifted time as well: cut from the UTC text it would be 20260305.
    QCOMPARE(body.value("salesDt").toString(), QStringLiteral("20260306"));
    QCOMPARE(body.value("receipt").toObject().value("rcptPbctDt").toString(),
             QStringLiteral("20260306003015"));
    QCOMPARE(body.value("regrId").toString(), QStringLiteral("seller000000001"));
    QCOMPARE(body.value("regrNm").toString(), QStringLiteral("seller@zano.test"));
    QCOMPARE(body.value("totItemCnt").toInteger(), 1);
    // Every band has its pair of keys, such as taxblAmtA and taxAmtA, even though this sale has a
    // band B line only.
    for (const char* band : {"A", "B", "C", "D", "E"}) {
        QVERIFY(body.contains(QStringLiteral("taxblAmt") + band));
        QVERIFY(body.contains(QStringLiteral("taxAmt") + band));
    }
    QCOMPARE(body.value("taxRtB").toInteger(), 16);
    QCOMPARE(body.value("taxRtE").toInteger(), 8);
    QCOMPARE(body.value("taxRtA").toInteger(), 0);
    // The record's total_amount is 0, so 1160 can only come from adding up the lines.
    QCOMPARE(body.value("totAmt").toDouble(), 1160.0);
    // The same sale gives the same bytes: a retry repeats the request exactly.
    QCOMPARE(buildSalesRequest(sale({line("itemStandard001", 2, 580)}), 7, business()).body, body);
}

void SalesRequestTest::linesCarryTheirBandCodesAndVatInclusivePrices() {
    // The first item has no setting and shows the fallbacks; the second shows its configured band,
    // code and class. The name of the first is padded to check that it gets trimmed.
    const QJsonArray items =
        buildSalesRequest(
            sale({line("itemStandard001", 3, 33.33, "  Soap  "), line("itemExempt00001", 1, 45.5)}), 1,
            business())
            .body.value("itemList")
            .toArray();
    QCOMPARE(items.size(), 2);
    const QJsonObject standard = items[0].toObject();
    QCOMPARE(standard.value("itemSeq").toInteger(), 1);
    QCOMPARE(standard.value("itemCd").toString(), QStringLiteral("itemStandard001"));
    QCOMPARE(standard.value("itemClsCd").toString(), QStringLiteral("5020000000"));
    QCOMPARE(standard.value("itemNm").toString(), QStringLiteral("Soap"));
    QCOMPARE(standard.value("taxTyCd").toString(), QStringLiteral("B"));
    QCOMPARE(standard.value("qty").toDouble(), 3.0);
    QCOMPARE(standard.value("pkg").toDouble(), 3.0);
    QCOMPARE(standard.value("prc").toDouble(), 33.33);
    // 3 x 33.33 = 99.99. The price already includes VAT, so the tax is not added to totAmt.
    QCOMPARE(standard.value("splyAmt").toDouble(), 99.99);
    QCOMPARE(standard.value("totAmt").toDouble(), 99.99);
    // The VAT is taken out of the total: 99.99 x 16 / 116 = 13.791..., rounded to 13.79.
    QCOMPARE(standard.value("taxAmt").toDouble(), 13.79);
    QCOMPARE(standard.value("dcAmt").toDouble(), 0.0);
    const QJsonObject exempt = items[1].toObject();
    QCOMPARE(exempt.value("itemSeq").toInteger(), 2);
    QCOMPARE(exempt.value("itemCd").toString(), QStringLiteral("KE2NTU0000012"));
    QCOMPARE(exempt.value("itemClsCd").toString(), QStringLiteral("1010000000"));
    QCOMPARE(exempt.value("taxTyCd").toString(), QStringLiteral("A"));
    QCOMPARE(exempt.value("taxAmt").toDouble(), 0.0);
}

// Qt Test stores a plain literal streamed into a row as a QString, which is why these rows fit the
// QString columns.
void SalesRequestTest::paymentMethodsMapToPaymentTypes_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("code");
    QTest::newRow("Cash") << "Cash"
                          << "01";
    QTest::newRow("Card") << "Card"
                          << "05";
    QTest::newRow("M-Pesa") << "M-Pesa"
                            << "06";
    QTest::newRow("Airtel Money") << "Airtel Money"
                                  << "06";
    // "Voucher" matches none of the methods above, so it must get the catch-all code instead of
    // being refused.
    QTest::newRow("anything else") << "Voucher"
                                   << "07";
}

void SalesRequestTest::paymentMethodsMapToPaymentTypes() {
    QFETCH(QString, method);
    QFETCH(QString, code);
    const QJsonObject body =
        buildSalesRequest(sale({line("itemStandard001", 1, 10)}, {{"payment_method", method}}), 1, business())
            .body;
    QCOMPARE(body.value("pmtTyCd").toString(), code);
}

// Each row spoils one thing and keeps the rest valid, so the expected message can only come from
// that fault. The message column holds a fragment of the text, not all of it.
void SalesRequestTest::refusesSalesThatCannotBeDescribed_data() {
    QTest::addColumn<QJsonArray>("lines");
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<QString>("message");
    const QJsonArray good{line("itemStandard001", 1, 10)};
    QTest::newRow("no lines") << QJsonArray() << QJsonObject() << "the sale has no lines";
    QTest::newRow("no receipt number") << good << QJsonObject{{"receipt_no", ""}} << "no receipt number";
    // One character over the limit of 50 that the message names.
    QTest::newRow("receipt number of 51 characters")
        << good << QJsonObject{{"receipt_no", QString(51, u'7')}} << "longer than 50";
    QTest::newRow("quantity 0") << QJsonArray{line("itemStandard001", 0, 10)} << QJsonObject()
                                << "line 1: the quantity";
    // Only whole units can be described, so 1.5 is refused rather than rounded.
    QTest::newRow("a part of a unit")
        << QJsonArray{line("itemStandard001", 1.5, 10)} << QJsonObject() << "line 1: the quantity";
    QTest::newRow("negative price") << QJsonArray{line("itemStandard001", 1, -5)} << QJsonObject()
                                    << "line 1: the price";
    // The first line is valid, so the message must point at the second and count lines from 1.
    QTest::newRow("a line without item") << QJsonArray{line("itemStandard001", 1, 10), line("", 1, 10)}
                                         << QJsonObject() << "line 2: the line names no item";
}

void SalesRequestTest::refusesSalesThatCannotBeDescribed() {
    QFETCH(QJsonArray, lines);
    QFETCH(QJsonObject, fields);
    QFETCH(QString, message);
    // The exception is caught by hand because its text is checked too. QFAIL is reached only when
    // nothing was thrown.
    try {
        buildSalesRequest(sale(lines, fields), 1, business());
        QFAIL("the sale was described");
    } catch (const InvalidSale& invalid) {
        QVERIFY2(invalid.message().contains(message), qPrintable(invalid.message()));
    }
}

// Runs without a GUI application. The .moc include that follows is needed because the Q_OBJECT
// class is declared in a .cpp file.
QTEST_GUILESS_MAIN(SalesRequestTest)
#include "sales_request_test.moc"
