#include "etims_bench.h"
#include "task_runner.h"

#include <QJsonArray>
#include <QtTest>

namespace {

const QString kStatus = QStringLiteral("kra_status");

QJsonObject fault(const QString& kind, QJsonObject extra = {}) {
    extra.insert("kind", kind);
    return extra;
}

qint64 invoiceNoOf(const QJsonArray& invoices) {
    return invoices.size() == 1 ? invoices[0].toObject().value("invcNo").toInteger() : -1;
}

// Every request sent for the receipt carried the same bytes.
bool allIdentical(const QJsonArray& requests) {
    for (const QJsonValue& request : requests)
        if (request.toObject().value("body") != requests[0].toObject().value("body")) return false;
    return true;
}

}  // namespace

// No answer, a dropped answer, an unclear answer or a crash never signs a sale twice, never skips a
// number and never loses a sale.
class RecoveryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void lostAnswerIsSettledUnderTheSameNumber_data();
    void lostAnswerIsSettledUnderTheSameNumber();
    void restartInTheMiddleLosesNothingAndSkipsNoNumber_data();
    void restartInTheMiddleLosesNothingAndSkipsNoNumber();
    void salesMadeWhileTheSubmitterWasDownAreAllSent();

private:
    EtimsBench m_bench;
    std::unique_ptr<SubmitterSetup> m_setup;
};

void RecoveryTest::initTestCase() {
    QString error;
    QVERIFY2(m_bench.start(&error), qPrintable(error));
}

void RecoveryTest::init() {
    m_setup = std::make_unique<SubmitterSetup>(m_bench);
}

void RecoveryTest::cleanup() {
    m_setup->submitter().kill();
    // What the submitter said is the only account of a failure that happened inside it.
    if (QTest::currentTestFailed())
        qInfo().noquote() << "zano-etims output:\n" << m_setup->submitter().output();
    m_bench.simulator().clearFaults();
    for (const QString& key : m_setup->communicationKeys())
        QVERIFY2(!m_setup->submitter().output().contains(key), "a communication key reached the output");
    m_setup.reset();
}

void RecoveryTest::lostAnswerIsSettledUnderTheSameNumber_data() {
    QTest::addColumn<QJsonArray>("faults");
    // How many times the sale's request arrives. 0: not checked, because after a dropped connection
    // Qt's network stack may send the same bytes again by itself.
    QTest::addColumn<int>("sends");

    const QJsonObject lookup{{"endpoint", "selectInvoiceDetails"}};
    // Signed, but the answer never arrives: the lookup before resending finds the receipt.
    QTest::newRow("signed, connection dropped") << QJsonArray{fault("drop_after_sign")} << 0;
    QTest::newRow("signed, answer never sent") << QJsonArray{fault("hang_after_sign")} << 1;
    // Not signed: the lookup finds nothing and the same request goes again.
    QTest::newRow("connection dropped unread") << QJsonArray{fault("drop")} << 0;
    QTest::newRow("no answer at all") << QJsonArray{fault("hang")} << 2;
    QTest::newRow("server error 503") << QJsonArray{fault("http", {{"status", 503}})} << 2;
    QTest::newRow("result 999, unknown") << QJsonArray{fault("code", {{"code", "999"}})} << 2;
    QTest::newRow("result 994 though nothing was kept") << QJsonArray{fault("code", {{"code", "994"}})} << 2;
    QTest::newRow("result 921 though nothing was kept") << QJsonArray{fault("code", {{"code", "921"}})} << 2;
    // Signed, and the lookup cannot help at first: the resend is recognised as a duplicate.
    QTest::newRow("signed, lookup times out")
        << QJsonArray{fault("hang_after_sign"), fault("hang", lookup)} << 2;
    QTest::newRow("signed, lookup unavailable twice")
        << QJsonArray{fault("hang_after_sign"),
                      fault("http", {{"endpoint", "selectInvoiceDetails"}, {"status", 404}, {"times", 2}})}
        << 2;
}

void RecoveryTest::lostAnswerIsSettledUnderTheSameNumber() {
    QFETCH(QJsonArray, faults);
    QFETCH(int, sends);
    const BackendRecord business = m_setup->addBusiness(QStringLiteral("Kenya"));
    m_bench.simulator().addFaults(faults);
    QString error;
    QVERIFY2(m_setup->submitter().start(&error), qPrintable(error));

    const BackendRecord sale =
        m_bench.seedSale(business.id(), {{"item00000000011", "Paraffin 1l", 2, 185.5}});
    const BackendRecord settled = m_bench.waitUntilSubmitted(sale.id());
    QCOMPARE(settled.getString(kStatus), QStringLiteral("submitted"));
    QVERIFY(!settled.getString("kra_invoice_id").isEmpty());

    const QString receiptNo = sale.getString("receipt_no");
    QCOMPARE(invoiceNoOf(m_bench.invoicesFor(receiptNo)), 1);
    const QJsonArray requests = m_bench.simulator().saleRequestsFor(receiptNo);
    QVERIFY(!requests.isEmpty());
    if (sends > 0) QCOMPARE(requests.size(), sends);
    QVERIFY(allIdentical(requests));

    const BackendRecord next = m_bench.seedSale(business.id(), {{"item00000000012", "Matches", 1, 5}});
    QCOMPARE(m_bench.waitUntilSubmitted(next.id()).getString(kStatus), QStringLiteral("submitted"));
    QCOMPARE(invoiceNoOf(m_bench.invoicesFor(next.getString("receipt_no"))), 2);
}

void RecoveryTest::restartInTheMiddleLosesNothingAndSkipsNoNumber_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("killed while the request was unanswered and unsigned") << "hang";
    QTest::newRow("killed while the signed answer was held back") << "hang_after_sign";
}

void RecoveryTest::restartInTheMiddleLosesNothingAndSkipsNoNumber() {
    QFETCH(QString, kind);
    const BackendRecord business = m_setup->addBusiness(QStringLiteral("Kenya"));
    QString error;
    // A long wait for answers, so the submitter is still waiting when it is killed.
    QVERIFY2(m_setup->submitter().start(&error, {"--timeout-seconds", "60"}), qPrintable(error));

    const BackendRecord first = m_bench.seedSale(business.id(), {{"item00000000013", "Salt", 1, 30}});
    QCOMPARE(m_bench.waitUntilSubmitted(first.id()).getString(kStatus), QStringLiteral("submitted"));

    m_bench.simulator().addFaults({fault(kind)});
    const BackendRecord second = m_bench.seedSale(business.id(), {{"item00000000014", "Candles", 4, 12.5}});
    const QString secondReceipt = second.getString("receipt_no");
    QTRY_VERIFY_WITH_TIMEOUT(m_bench.simulator().saleRequestsFor(secondReceipt).size() == 1, 20000);
    m_setup->submitter().kill();
    m_bench.simulator().clearFaults();

    // A sale made while the submitter is down is found by the sweep on start.
    const BackendRecord third = m_bench.seedSale(business.id(), {{"item00000000015", "Batteries", 2, 60}});
    QVERIFY2(m_setup->submitter().start(&error), qPrintable(error));
    // After a restart the sender first settles the unanswered invoice and may back off once when the
    // machine is busy, so the wait is longer than a request's.
    constexpr int kAfterRestartMs = 90000;
    QCOMPARE(m_bench.waitUntilSubmitted(second.id(), kAfterRestartMs).getString(kStatus),
             QStringLiteral("submitted"));
    QCOMPARE(m_bench.waitUntilSubmitted(third.id(), kAfterRestartMs).getString(kStatus),
             QStringLiteral("submitted"));

    QCOMPARE(invoiceNoOf(m_bench.invoicesFor(first.getString("receipt_no"))), 1);
    QCOMPARE(invoiceNoOf(m_bench.invoicesFor(secondReceipt)), 2);
    QCOMPARE(invoiceNoOf(m_bench.invoicesFor(third.getString("receipt_no"))), 3);
    QVERIFY(allIdentical(m_bench.simulator().saleRequestsFor(secondReceipt)));
}

// The sweep on start finds every sale at once while the sender waits for work.
void RecoveryTest::salesMadeWhileTheSubmitterWasDownAreAllSent() {
    const BackendRecord business = m_setup->addBusiness(QStringLiteral("Kenya"));
    const QList<BackendRecord> sales{
        m_bench.seedSale(business.id(), {{"item00000000016", "Soap", 1, 45}}),
        m_bench.seedSale(business.id(), {{"item00000000017", "Sugar 1kg", 2, 160}}),
        m_bench.seedSale(business.id(), {{"item00000000018", "Bread", 3, 65}}),
    };
    QString error;
    QVERIFY2(m_setup->submitter().start(&error), qPrintable(error));
    for (qsizetype i = 0; i < sales.size(); ++i) {
        QCOMPARE(m_bench.waitUntilSubmitted(sales[i].id()).getString(kStatus), QStringLiteral("submitted"));
        QCOMPARE(invoiceNoOf(m_bench.invoicesFor(sales[i].getString("receipt_no"))), i + 1);
    }
}

QTEST_GUILESS_MAIN(RecoveryTest)
#include "recovery_test.moc"
