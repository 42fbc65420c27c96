/*
 * Runs the submitter as a process between a backend and the simulator, and checks both ends of the
 * path a sale takes. A test adds its businesses, starts the submitter, seeds sales and waits for
 * the status written back to the sale, then compares it with what the simulator holds for that
 * receipt number. Backend and simulator last for the whole run, while the submitter and its
 * configuration are set up anew for each test or data row. Invoice numbers run per business, so a
 * test with a fresh business can expect to start at 1 whatever ran before it.
 */
#include "backend_seed.h"
#include "etims_bench.h"
#include "task_runner.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QString kStatus = QStringLiteral("kra_status");
const QString kInvoiceId = QStringLiteral("kra_invoice_id");
const QString kAttempts = QStringLiteral("kra_sync_attempts");

// Looks up the business in the submitter's JSON configuration. An unreadable file, an unknown
// business and an entry without a control unit all give an empty string, so a caller that expects
// emptiness needs other proof that the file was read.
QString controlUnitOf(const QString& configPath, const QString& businessId) {
    QFile file(configPath);
    file.open(QIODevice::ReadOnly);
    for (const QJsonValue& entry :
         QJsonDocument::fromJson(file.readAll()).object().value("businesses").toArray())
        if (entry.toObject().value("business_id").toString() == businessId)
            return entry.toObject().value("control_unit_id").toString();
    return {};
}

// Gives -1 for no invoice and also for several, so comparing with an expected number proves at the
// same time that the sale was signed exactly once.
qint64 invoiceNoOf(const QJsonArray& invoices) {
    return invoices.size() == 1 ? invoices[0].toObject().value("invcNo").toInteger() : -1;
}

}  // namespace

// A configured Kenyan business's sales are signed through the simulator and the outcome shows on
// the sale; other sales are left alone.
class SubmissionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void kenyanSaleIsSignedAndShowsItsInvoice();
    void saleOfAnotherCountryIsLeftAlone();
    void lineBandsAddUpInTheHeader_data();
    void lineBandsAddUpInTheHeader();
    void refusalFailsAndRetryAfterPendingSignsWithTheNextNumber();
    void saleThatCannotBeDescribedFailsWithoutUsingANumber();
    void simulatorModeEnrolsUnconfiguredKenyanBusinesses();

private:
    // Shared by all tests, so records and signed invoices of earlier tests are still there; tests
    // look things up by their own sale, receipt or business.
    EtimsBench m_bench;
    std::unique_ptr<SubmitterSetup> m_setup;
};

void SubmissionTest::initTestCase() {
    QString error;
    QVERIFY2(m_bench.start(&error), qPrintable(error));
}

void SubmissionTest::init() {
    // Qt Test calls this before every test function and every data row, so the two rows of the
    // band test do not share a configuration.
    m_setup = std::make_unique<SubmitterSetup>(m_bench);
}

void SubmissionTest::cleanup() {
    // Stopping the process first means it can send nothing more while the faults are cleared, and
    // its output is complete before it is searched.
    m_setup->submitter().kill();
    // A fault that was not used up would otherwise hit the first request of the next test.
    m_bench.simulator().clearFaults();
    // Whatever happened in the test, no command and no run printed a communication key.
    const QStringList keys = m_setup->communicationKeys();
    for (const QString& key : keys) {
        // The search below means something only for a key of real length: an empty one would be
        // found in any output.
        QVERIFY(key.size() >= 32);
        QVERIFY2(!m_setup->submitter().output().contains(key), "a communication key reached the output");
    }
    // Not reached when a check above fails, as the macros return at once; init() then replaces the
    // old setup.
    m_setup.reset();
}

void SubmissionTest::kenyanSaleIsSignedAndShowsItsInvoice() {
    const BackendRecord business = m_setup->addBusiness(QStringLiteral("Kenya"));
    struct stat status {};
    QCOMPARE(::stat(QFile::encodeName(m_setup->configPath()).constData(), &status), 0);
    // The mask drops the file type bits and keeps the permissions: the owner may read and write,
    // nobody else has access. This runs before the submitter starts, so it covers the file as
    // addBusiness() left it.
    QCOMPARE(status.st_mode & 0777, 0600u);
    QString error;
    QVERIFY2(m_setup->submitter().start(&error), qPrintable(error));

    const BackendRecord sale =
        m_bench.seedSale(business.id(), {{"item00000000001", "Sugar 1kg", 2, 580}}, QStringLiteral("M-Pesa"));
    const BackendRecord signedSale = m_bench.waitUntilSubmitted(sale.id());
    QCOMPARE(signedSale.getString(kStatus), QStringLiteral("submitted"));
    // A sale signed at the first try counts one attempt; the retry test below relies on the same
    // count going on to 2.
    QCOMPARE(signedSale.getInt(kAttempts), 1);

    const QString receiptNo = sale.getString("receipt_no");
    const QJsonArray invoices = m_bench.invoicesFor(receiptNo);
    QCOMPARE(invoiceNoOf(invoices), 1);
    const QJsonObject request = invoices[0].toObject().value("request").toObject();
    const QJsonObject receipt = invoices[0].toObject().value("receipt").toObject();
    // The sale was seeded with M-Pesa as its payment method, which must arrive as code 06.
    QCOMPARE(request.value("pmtTyCd").toString(), QStringLiteral("06"));
    QCOMPARE(request.value("totAmt").toDouble(), 1160.0);
    // 2 x 580 = 1160 including VAT, and 1160 x 16 / 116 is exactly 160, so no rounding is involved
    // here.
    QCOMPARE(request.value("taxAmtB").toDouble(), 160.0);
    const QString controlUnit = controlUnitOf(m_setup->configPath(), business.id());
    QVERIFY(!controlUnit.isEmpty());
    // The id on the sale joins the control unit from the configuration and the receipt number from
    // the simulator's answer, so it ties the two sources together.
    QCOMPARE(signedSale.getString(kInvoiceId),
             controlUnit + u'/' + QString::number(receipt.value("curRcptNo").toInteger()));

    // The sale carries what proves the signature; the journal's report agrees with it.
    QCOMPARE(signedSale.getString("kra_receipt_signature"), receipt.value("rcptSign").toString());
    QCOMPARE(signedSale.getString("kra_internal_data"), receipt.value("intrlData").toString());
    QCOMPARE(signedSale.getString("kra_signed_at"), receipt.value("sdcDateTime").toString());
    // The link ends in the PIN, 00 and the signature, run together without separators.
    QVERIFY(signedSale.getString("kra_verification_url")
                .endsWith(request.value("tin").toString() + "00" + receipt.value("rcptSign").toString()));
    QString shown;
    QCOMPARE(m_setup->submitter().command("show", {"--business", business.id(), "--sale", sale.id()}, &shown),
             0);
    // The command's whole output is parsed, so any extra text around the JSON object would leave
    // the report empty and fail the checks that follow.
    const QJsonObject report = QJsonDocument::fromJson(shown.toUtf8()).object();
    QCOMPARE(report.value("state").toString(), QStringLiteral("signed"));
    QCOMPARE(report.value("verification_link").toString(), signedSale.getString("kra_verification_url"));

    // The next sale takes the next number.
    const BackendRecord next = m_bench.seedSale(business.id(), {{"item00000000001", "Sugar 1kg", 1, 580}});
    QCOMPARE(m_bench.waitUntilSubmitted(next.id()).getString(kStatus), QStringLiteral("submitted"));
    QCOMPARE(invoiceNoOf(m_bench.invoicesFor(next.getString("receipt_no"))), 2);
}

void SubmissionTest::saleOfAnotherCountryIsLeftAlone() {
    const BackendRecord uganda = m_setup->addBusiness(QStringLiteral("Uganda"));
    const BackendRecord kenya = m_setup->addBusiness(QStringLiteral("Kenya"));
    QString error;
    QVERIFY2(m_setup->submitter().start(&error), qPrintable(error));

    // Seeded before the Kenyan sale: once that later one is submitted, the submitter is known to
    // be at work, and an untouched Ugandan sale cannot be explained by a process that never got
    // going.
    const BackendRecord ugandanSale =
        m_bench.seedSale(uganda.id(), {{"item00000000002", "Matooke", 1, 3500}});
    const BackendRecord kenyanSale = m_bench.seedSale(kenya.id(), {{"item00000000003", "Unga", 1, 210}});
    QCOMPARE(m_bench.waitUntilSubmitted(kenyanSale.id()).getString(kStatus), QStringLiteral("submitted"));
    // Two more sweeps go by.
    QTest::qWait(2500);

    // Read again from the backend, because the record returned by seeding would not show a later
    // change.
    const BackendRecord untouched = m_bench.sale(ugandanSale.id());
    QCOMPARE(untouched.getString(kStatus), QString());
    QCOMPARE(untouched.getString(kInvoiceId), QString());
    QCOMPARE(untouched.getInt(kAttempts), 0);
    QCOMPARE(m_bench.simulator().saleRequestsFor(ugandanSale.getString("receipt_no")).size(), 0);
    QVERIFY(m_setup->submitter().output().contains("its country is Uganda"));
}

void SubmissionTest::lineBandsAddUpInTheHeader_data() {
    QTest::addColumn<QString>("reading");
    QTest::addColumn<QJsonObject>("expected");
    // Lines: 2 x 580.00 B, 1 x 99.99 E, 3 x 45.50 A, 1 x 200.00 C, 3 x 33.33 B, 1 x 0.05 B twice.
    // VAT per line, half up: 160.00, 7.41 (99.99 x 8/108), 0, 0, 13.79 (99.99 x 16/116), 0.01, 0.01;
    // rounding the B band's sum instead would give 173.80, not 173.81.
    const QJsonObject common{{"taxAmtA", 0},      {"taxAmtB", 173.81},  {"taxAmtC", 0},
                             {"taxAmtD", 0},      {"taxAmtE", 7.41},    {"totTaxAmt", 181.22},
                             {"totAmt", 1696.58}, {"taxblAmtA", 136.5}, {"taxblAmtC", 200},
                             {"taxblAmtD", 0},    {"totItemCnt", 7},    {"taxRtB", 16},
                             {"taxRtE", 8}};
    // Here band B is 1160 + 99.99 + 0.05 + 0.05 = 1260.09, and the overall taxable amount equals
    // totAmt. Bands A and C carry no VAT, so their taxable amounts are the same in both readings
    // and stand in the common part.
    QJsonObject inclusive = common;
    inclusive.insert("taxblAmtB", 1260.09);
    inclusive.insert("taxblAmtE", 99.99);
    inclusive.insert("totTaxblAmt", 1696.58);
    // Each band less its VAT: B is 1260.09 - 173.81 = 1086.28, E is 99.99 - 7.41 = 92.58, and
    // overall 1696.58 - 181.22 = 1515.36.
    QJsonObject exclusive = common;
    exclusive.insert("taxblAmtB", 1086.28);
    exclusive.insert("taxblAmtE", 92.58);
    exclusive.insert("totTaxblAmt", 1515.36);
    QTest::newRow("taxable amounts include VAT") << "inclusive" << inclusive;
    QTest::newRow("taxable amounts exclude VAT") << "exclusive" << exclusive;
}

void SubmissionTest::lineBandsAddUpInTheHeader() {
    QFETCH(QString, reading);
    QFETCH(QJsonObject, expected);
    // The itemStandard items are deliberately given no band, so the B expected for them below
    // comes from the default.
    const BackendRecord business = m_setup->addBusiness(
        QStringLiteral("Kenya"), {"--taxable", reading, "--item", "itemExempt00001=A", "--item",
                                  "itemZeroRated01=C", "--item", "itemReduced0001=E"});
    QString error;
    QVERIFY2(m_setup->submitter().start(&error), qPrintable(error));

    // The same sweet is sold on two lines, which must stay separate: each 0.05 rounds its VAT of
    // 0.0069 up to 0.01, whereas a merged line of 0.10 would give 0.01 in total instead of 0.02.
    const BackendRecord sale = m_bench.seedSale(business.id(), {{"itemStandard001", "Cooking oil", 2, 580},
                                                                {"itemReduced0001", "LPG refill", 1, 99.99},
                                                                {"itemExempt00001", "Maize flour", 3, 45.5},
                                                                {"itemZeroRated01", "Exercise book", 1, 200},
                                                                {"itemStandard002", "Soap", 3, 33.33},
                                                                {"itemStandard003", "Sweet", 1, 0.05},
                                                                {"itemStandard003", "Sweet", 1, 0.05}});
    QCOMPARE(m_bench.waitUntilSubmitted(sale.id()).getString(kStatus), QStringLiteral("submitted"));
    const QJsonArray invoices = m_bench.invoicesFor(sale.getString("receipt_no"));
    QCOMPARE(invoices.size(), 1);
    const QJsonObject request = invoices[0].toObject().value("request").toObject();
    // qFuzzyCompare() is relative and does not work against zero, which several expected amounts
    // are, so 1 is added to both sides. The tolerance left is far below a cent.
    for (auto it = expected.begin(); it != expected.end(); ++it)
        QVERIFY2(qFuzzyCompare(1 + request.value(it.key()).toDouble(), 1 + it.value().toDouble()),
                 qPrintable(QStringLiteral("%1 is %2, expected %3")
                                .arg(it.key())
                                .arg(request.value(it.key()).toDouble())
                                .arg(it.value().toDouble())));
    // Header sums alone would not show which line got which band, so the codes are also compared
    // in the order the lines were sold.
    QStringList bands;
    for (const QJsonValue& item : request.value("itemList").toArray())
        bands << item.toObject().value("taxTyCd").toString();
    QCOMPARE(bands, QStringList({"B", "E", "A", "C", "B", "B", "B"}));
}

void SubmissionTest::refusalFailsAndRetryAfterPendingSignsWithTheNextNumber() {
    const BackendRecord business = m_setup->addBusiness(QStringLiteral("Kenya"));
    // Queued before the start so that it meets the first sale sent. That sale must use it up,
    // since the next one has to be signed.
    m_bench.simulator().addFaults(
        {QJsonObject{{"kind", "code"}, {"code", "910"}, {"message", "Invalid parameter: itemCd"}}});
    QString error;
    QVERIFY2(m_setup->submitter().start(&error), qPrintable(error));

    const BackendRecord refused = m_bench.seedSale(business.id(), {{"item00000000004", "Rice 2kg", 1, 420}});
    // Waits for the failed status, as this sale is not going to reach submitted until it is
    // retried.
    const BackendRecord failed = m_bench.waitForSale(
        refused.id(), [](const BackendRecord& sale) { return sale.getString(kStatus) == u"failed"; });
    QCOMPARE(failed.getString(kStatus), QStringLiteral("failed"));
    QCOMPARE(failed.getInt(kAttempts), 1);
    // A refusal leaves its code and message on the sale but no invoice id, so the sale cannot pass
    // for a signed one.
    QCOMPARE(failed.getString(kInvoiceId), QString());
    QCOMPARE(failed.getString("kra_result_code"), QStringLiteral("910"));
    QCOMPARE(failed.getString("kra_result_message"), QStringLiteral("Invalid parameter: itemCd"));
    QVERIFY(m_setup->submitter().output().contains("910 Invalid parameter: itemCd"));
    QString shown;
    QCOMPARE(
        m_setup->submitter().command("show", {"--business", business.id(), "--sale", refused.id()}, &shown),
        0);
    const QJsonObject report = QJsonDocument::fromJson(shown.toUtf8()).object();
    QCOMPARE(report.value("code").toString(), QStringLiteral("910"));
    QCOMPARE(report.value("message").toString(), QStringLiteral("Invalid parameter: itemCd"));

    // The refused number went back: the next sale is invoice 1.
    const BackendRecord next = m_bench.seedSale(business.id(), {{"item00000000005", "Tea leaves", 1, 150}});
    QCOMPARE(m_bench.waitUntilSubmitted(next.id()).getString(kStatus), QStringLiteral("submitted"));
    QCOMPARE(invoiceNoOf(m_bench.invoicesFor(next.getString("receipt_no"))), 1);

    // The KRA screen's retry: the sale is submitted again and takes number 2.
    mustRun(m_bench.admin().update("sales", refused.id(), QJsonObject{{"kra_status", "pending"}}));
    // The attempts go on from the refused one, 1 + 1 = 2, and do not start again. The number does
    // not carry over: 1 has gone to the other sale in the meantime, so the retry takes 2.
    const BackendRecord retried = m_bench.waitUntilSubmitted(refused.id());
    QCOMPARE(retried.getString(kStatus), QStringLiteral("submitted"));
    QCOMPARE(retried.getInt(kAttempts), 2);
    QCOMPARE(retried.getString("kra_result_code"), QString());  // the refusal is no longer the news
    QVERIFY(!retried.getString("kra_receipt_signature").isEmpty());
    QCOMPARE(invoiceNoOf(m_bench.invoicesFor(refused.getString("receipt_no"))), 2);
}

void SubmissionTest::saleThatCannotBeDescribedFailsWithoutUsingANumber() {
    const BackendRecord business = m_setup->addBusiness(QStringLiteral("Kenya"));
    QString error;
    QVERIFY2(m_setup->submitter().start(&error), qPrintable(error));

    // An empty list of lines gives a sale that no request can be built from.
    const BackendRecord empty = m_bench.seedSale(business.id(), {});
    const BackendRecord failed = m_bench.waitForSale(
        empty.id(), [](const BackendRecord& sale) { return sale.getString(kStatus) == u"failed"; });
    QCOMPARE(failed.getString(kStatus), QStringLiteral("failed"));
    QCOMPARE(failed.getString("kra_result_message"), QStringLiteral("the sale has no lines"));
    // The failure is found before anything is sent, so the simulator has seen no request for this
    // receipt.
    QCOMPARE(m_bench.simulator().saleRequestsFor(empty.getString("receipt_no")).size(), 0);
    QVERIFY(m_setup->submitter().output().contains("the sale has no lines"));

    const BackendRecord next = m_bench.seedSale(business.id(), {{"item00000000006", "Bread", 1, 65}});
    QCOMPARE(m_bench.waitUntilSubmitted(next.id()).getString(kStatus), QStringLiteral("submitted"));
    // Invoice 1 for the following sale proves that the failed one reserved no number; a skipped
    // number would show up here as 2.
    QCOMPARE(invoiceNoOf(m_bench.invoicesFor(next.getString("receipt_no"))), 1);
}

// The mode scripts/run uses: businesses registered in the application are signed without any
// configuration step. (Kenyan businesses of earlier tests on the same server are enrolled too.)
void SubmissionTest::simulatorModeEnrolsUnconfiguredKenyanBusinesses() {
    // Written straight to the backend and not through addBusiness(), so the submitter has no
    // configuration entry for either business when it starts.
    const BackendRecord kenya = seedBusiness(m_bench.admin(), QJsonObject{{"country", "Kenya"}});
    const BackendRecord uganda = seedBusiness(m_bench.admin(), QJsonObject{{"country", "Uganda"}});
    QString error;
    QVERIFY2(m_setup->submitter().start(&error, {"--simulator", m_bench.simulator().baseUrl()}),
             qPrintable(error));

    const BackendRecord sale = m_bench.seedSale(kenya.id(), {{"item00000000007", "Milk 500ml", 2, 60}});
    QCOMPARE(m_bench.waitUntilSubmitted(sale.id()).getString(kStatus), QStringLiteral("submitted"));
    QCOMPARE(invoiceNoOf(m_bench.invoicesFor(sale.getString("receipt_no"))), 1);
    // Enrolment has written an entry with a control unit to the configuration. This also proves
    // the file is readable, which gives the empty result for Uganda on the next line its meaning.
    QVERIFY(!controlUnitOf(m_setup->configPath(), kenya.id()).isEmpty());
    QVERIFY(controlUnitOf(m_setup->configPath(), uganda.id()).isEmpty());
}

// The guiless main provides an event loop without needing a display. The moc file is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(SubmissionTest)
#include "submission_test.moc"
