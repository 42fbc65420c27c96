/*
 * Starts one simulator process for the whole run, initialises a device with it, and posts sales to
 * it to check the result code and message that come back. Every row of the sale table begins as a
 * request from buildSalesRequest() that should be accepted, passes through one mutation, and is
 * then sent. The communication key and the last signed invoice number are kept in the fixture
 * between rows and test functions. The order therefore matters: initialisation comes first,
 * accepted rows advance the number that later rows build on, and the lookup test at the end needs
 * an invoice that is already signed.
 */
#include "etims_processes.h"
#include "sales_request.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <functional>

namespace {

using Headers = QList<std::pair<QByteArray, QByteArray>>;

// One call as the test sends it; a case changes it before it goes out.
struct Call {
    QJsonObject body;
    // The order counts: cmcKey has to stay last, because one case drops the key with removeLast().
    Headers headers;
};
using Mutation = std::function<void(Call&)>;

const QString kPin = QStringLiteral("P000000042Q");

// toArray() and toObject() return values, not references into the body, so the edited item goes
// back into the array and the array back into the body; without both writes the edit would be
// lost. The index must name an existing line.
void editItem(Call& call, int index, const std::function<void(QJsonObject&)>& edit) {
    QJsonArray items = call.body.value("itemList").toArray();
    QJsonObject item = items[index].toObject();
    edit(item);
    items[index] = item;
    call.body.insert("itemList", items);
}

// Replaces the value of a header that is already there; a name that is not in the list is not
// added.
void setHeader(Call& call, const QByteArray& name, const QByteArray& value) {
    for (auto& header : call.headers)
        if (header.first == name) header.second = value;
}

// Three lines with known VAT: 3 x 33.33 = 99.99 in band B gives 13.79, 99.99 in band E gives 7.41,
// and 2 x 580 = 1160 in band B gives 160.00. The receipt number is the same for every call, and
// the lookup test compares against it.
BackendRecord saleRecord(const QDateTime& created) {
    return BackendRecord::fromJson(QJsonObject{
        {"id", "sale00000000001"},
        {"created", created.toUTC().toString("yyyy-MM-dd HH:mm:ss.zzz") + "Z"},
        {"receipt_no", "RCPT-1700000000000-7"},
        {"payment_method", "Cash"},
        {"user", "seller000000001"},
        {"user_email", "seller@zano.test"},
        {"items",
         QJsonArray{
             QJsonObject{{"item_id", "itemStandard001"}, {"name", "Soap"}, {"quantity", 3}, {"price", 33.33}},
             QJsonObject{{"item_id", "itemReduced0001"}, {"name", "LPG"}, {"quantity", 1}, {"price", 99.99}},
             QJsonObject{
                 {"item_id", "itemStandard002"}, {"name", "Oil"}, {"quantity", 2}, {"price", 580}}}}});
}

}  // namespace

// Test table cells pass through Qt's meta-type system, so the function type has to be known there.
Q_DECLARE_METATYPE(Mutation)

// The simulator refuses what the control unit refuses, so that the submitter's tests against it
// mean something: credentials, required fields, lengths, tax arithmetic and the invoice sequence.
class SimulatorTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void checksEverySale_data();
    void checksEverySale();
    void looksUpSignedInvoicesAndInitialisesADeviceOnce();

private:
    BusinessConfig business(TaxableAmount reading) const;

    SimulatorProcess m_simulator;
    QString m_key;
    // 0 until a sale is signed. It must match the simulator's own sequence, as the next request is
    // numbered from it.
    qint64 m_lastSigned = 0;
};

void SimulatorTest::initTestCase() {
    QString error;
    QVERIFY2(m_simulator.start(&error), qPrintable(error));
    const QJsonObject answer = m_simulator.post(
        "selectInitOsdcInfo", R"({"tin":"P000000042Q","bhfId":"00","dvcSrlNo":"SN-SIM-1"})", {});
    QCOMPARE(answer.value("resultCd").toString(), QStringLiteral("000"));
    m_key = answer.value("data").toObject().value("info").toObject().value("cmcKey").toString();
    QVERIFY(!m_key.isEmpty());
}

BusinessConfig SimulatorTest::business(TaxableAmount reading) const {
    BusinessConfig config;
    config.businessId = "business0000001";
    config.kraPin = kPin;
    config.deviceSerial = "SN-SIM-1";
    config.environment = m_simulator.baseUrl();
    config.taxableAmount = reading;
    // The two itemStandard lines have no entry here and so rely on the default band.
    config.items.insert("itemReduced0001", ItemTaxSetting{TaxBand::E, {}, {}});
    return config;
}

void SimulatorTest::checksEverySale_data() {
    QTest::addColumn<TaxableAmount>("reading");
    QTest::addColumn<Mutation>("mutation");
    // The result code, and a part of the message naming what is wrong.
    QTest::addColumn<QString>("expected");

    const auto keep = [](Call&) {};
    // Name and value are captured by copy because the mutation runs long after this call has
    // returned. insert() overwrites the field if the body already has it.
    const auto field = [](const QString& name, const QJsonValue& value) {
        return Mutation([name, value](Call& call) { call.body.insert(name, value); });
    };
    const auto inc = TaxableAmount::Inclusive;

    QTest::newRow("a sale as the submitter builds it") << inc << Mutation(keep) << "000";
    QTest::newRow("the other taxable reading") << TaxableAmount::Exclusive << Mutation(keep) << "000";
    QTest::newRow("no communication key")
        << inc << Mutation([](Call& call) { call.headers.removeLast(); }) << "900";
    QTest::newRow("a wrong communication key")
        << inc << Mutation([](Call& call) { setHeader(call, "cmcKey", "0123456789ABCDEF"); }) << "901";
    QTest::newRow("no trader invoice number")
        << inc << Mutation([](Call& call) { call.body.remove("trdInvcNo"); }) << "910 trdInvcNo is required";
    QTest::newRow("trader invoice number of 51 characters")
        << inc << field("trdInvcNo", QString(51, u'9')) << "910 trdInvcNo is longer";
    QTest::newRow("an item name of 201 characters") << inc << Mutation([](Call& call) {
        editItem(call, 0, [](QJsonObject& item) { item["itemNm"] = QString(201, u'x'); });
    }) << "910 itemList[0].itemNm is longer";
    // The first line's VAT goes from 13.79 to 13.80 while the header sums stay as built, so the
    // expected text also pins down that the line's own check is the one that answers.
    QTest::newRow("a line's VAT one cent off") << inc << Mutation([](Call& call) {
        editItem(call, 0, [](QJsonObject& item) { item["taxAmt"] = item["taxAmt"].toDouble() + 0.01; });
    }) << "910 itemList[0].taxAmt";
    QTest::newRow("a band's sum not the sum of its lines")
        << inc << field("taxAmtB", 0) << "910 taxAmtB is not the sum";
    QTest::newRow("a total not the sum of the lines")
        << inc << field("totAmt", 1) << "910 totAmt is not the sum";
    // The third line becomes 1160 - 160 = 1000 without VAT, while the first two keep taxable
    // amounts that include it. Either reading is accepted for a whole sale, but not both within
    // one.
    QTest::newRow("lines mixing both taxable readings") << inc << Mutation([](Call& call) {
        editItem(call, 2, [](QJsonObject& item) {
            item["taxblAmt"] = item["totAmt"].toDouble() - item["taxAmt"].toDouble();
        });
    }) << "910 neither totAmt nor";
    QTest::newRow("an unknown tax band") << inc << Mutation([](Call& call) {
        editItem(call, 1, [](QJsonObject& item) { item["taxTyCd"] = "F"; });
    }) << "910 taxTyCd";
    QTest::newRow("items out of sequence") << inc << Mutation([](Call& call) {
        editItem(call, 1, [](QJsonObject& item) { item["itemSeq"] = 3; });
    }) << "910 itemSeq must be 2";
    // Three hours turn UTC into Kenyan time before the day is added. Without them the case would
    // break late in the UTC day: at 22:00 UTC on the 4th it is already the 5th in Kenya, so the
    // 4th plus one day would not be in the future.
    QTest::newRow("a sale dated tomorrow")
        << inc
        << field("salesDt", QDateTime::currentDateTimeUtc().addSecs(3 * 3600).addDays(1).toString("yyyyMMdd"))
        << "910 salesDt is in the future";
    // Reads the counter through `this` when the row runs, since it is still 0 while the table is
    // built. After the two accepted rows it is 2, so this sends 4 where 3 is due.
    QTest::newRow("an invoice number that leaves a gap")
        << inc << Mutation([this](Call& call) { call.body.insert("invcNo", m_lastSigned + 2); })
        << "910 does not follow";
    QTest::newRow("an invoice number already signed")
        << inc << Mutation([this](Call& call) { call.body.insert("invcNo", m_lastSigned); }) << "994";
}

void SimulatorTest::checksEverySale() {
    QFETCH(TaxableAmount, reading);
    QFETCH(Mutation, mutation);
    QFETCH(QString, expected);

    const qint64 next = m_lastSigned + 1;
    Call call{buildSalesRequest(saleRecord(QDateTime::currentDateTimeUtc()), next, business(reading)).body,
              {{"tin", kPin.toUtf8()}, {"bhfId", "00"}, {"cmcKey", m_key.toUtf8()}}};
    mutation(call);
    const QJsonObject answer = m_simulator.post(
        "saveTrnsSalesOsdc", QJsonDocument(call.body).toJson(QJsonDocument::Compact), call.headers);
    // Splits at the first space: "910 taxTyCd" gives code 910 and the text the message must
    // contain. A bare code such as "000" leaves no text, and then any message passes.
    const QString code = expected.section(u' ', 0, 0);
    const QString reason = expected.section(u' ', 1);
    const QString got = answer.value("resultCd").toString() + u' ' + answer.value("resultMsg").toString();
    QVERIFY2(
        answer.value("resultCd").toString() == code && answer.value("resultMsg").toString().contains(reason),
        qPrintable(got));
    // A refused sale leaves the counter alone, so the following row uses the same number again.
    if (code == u"000") {
        QCOMPARE(answer.value("data").toObject().value("rcptSign").toString().size(), 16);
        m_lastSigned = next;
    }
}

void SimulatorTest::looksUpSignedInvoicesAndInitialisesADeviceOnce() {
    // Depends on checksEverySale() having run before, which signed invoice 1 with its first row.
    QVERIFY(m_lastSigned >= 1);
    const Headers headers{{"tin", kPin.toUtf8()}, {"bhfId", "00"}, {"cmcKey", m_key.toUtf8()}};
    const QJsonObject found = m_simulator.post("selectInvoiceDetails", R"({"invcNo":1})", headers);
    QCOMPARE(found.value("resultCd").toString(), QStringLiteral("000"));
    const QJsonObject sale = found.value("data").toObject().value("salesList").toArray().at(0).toObject();
    QCOMPARE(sale.value("trdInvcNo").toString(), QStringLiteral("RCPT-1700000000000-7"));
    QVERIFY(!sale.value("receipt").toObject().value("rcptSign").toString().isEmpty());
    QCOMPARE(
        m_simulator.post("selectInvoiceDetails", R"({"invcNo":999})", headers).value("resultCd").toString(),
        QStringLiteral("001"));
    // Repeats the request from initTestCase() word for word; the device is known by now, so the
    // answer changes from 000 to 902.
    QCOMPARE(
        m_simulator
            .post("selectInitOsdcInfo", R"({"tin":"P000000042Q","bhfId":"00","dvcSrlNo":"SN-SIM-1"})", {})
            .value("resultCd")
            .toString(),
        QStringLiteral("902"));
}

QTEST_GUILESS_MAIN(SimulatorTest)
#include "simulator_test.moc"
