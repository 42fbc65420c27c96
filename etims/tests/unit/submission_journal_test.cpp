/*
 * Drives a SubmissionJournal on a file in a temporary directory and reopens that file to see what
 * was kept. assign() opens the next number for a sale; recordSigned() and recordTakenElsewhere()
 * use the number up, while recordRefused() frees it for another sale. Only one number can be open
 * at a time, and a step out of this order throws StateFileError.
 */
#include "submission_journal.h"
#include "private_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The receipt names no sale: the journal links it to the assignment that is open when
// recordSigned() is called.
SignedReceipt receipt(const QString& number) {
    SignedReceipt signedReceipt;
    signedReceipt.receiptNo = number;
    signedReceipt.internalData = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    signedReceipt.signature = QStringLiteral("SIGNATURE0000001");
    signedReceipt.signedAt = QStringLiteral("20260306003015");
    return signedReceipt;
}

// Writes past the journal, to imitate what a stop or a damaged file leaves behind. The QFile
// closes on return, so the bytes are in place before the next open().
void appendRaw(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::Append));
    file.write(bytes);
}

}  // namespace

// The invoice sequence survives any stop: reopening gives the same numbers, the same open request
// and the same receipts.
class SubmissionJournalTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void numbersRunOnWithoutGapsAcrossReopening();
    void openNumberKeepsItsExactRequestAcrossReopening();
    void refusedNumberGoesToTheNextSale();
    void numberHeldElsewhereIsUsedUp();
    void refusesOutOfOrderSteps();
    void dropsALastLineCutShortButNotAContradiction();

private:
    QString path() const { return m_directory->filePath(QStringLiteral("unit.jsonl")); }
    std::unique_ptr<QTemporaryDir> m_directory;
};

// Qt Test calls this before each test function, so each starts without a journal file. path()
// relies on the directory made here.
void SubmissionJournalTest::init() {
    m_directory = std::make_unique<QTemporaryDir>();
}

void SubmissionJournalTest::numbersRunOnWithoutGapsAcrossReopening() {
    {
        // The inner scope destroys the journal, so what the reopened one reports has come from the
        // file.
        auto journal = SubmissionJournal::open(path());
        QCOMPARE(journal->nextInvoiceNo(), 1);
        journal->assign("sale1", 1, R"({"invcNo":1})");
        journal->recordSigned(receipt("1"));
        journal->assign("sale2", 2, R"({"invcNo":2})");
        journal->recordSigned(receipt("2"));
    }
    auto reopened = SubmissionJournal::open(path());
    QCOMPARE(reopened->lastInvoiceNo(), 2);
    QCOMPARE(reopened->nextInvoiceNo(), 3);
    QVERIFY(!reopened->openAssignment());
    QCOMPARE(reopened->receiptOf("sale1")->invoiceNo, 1);
    QCOMPARE(reopened->receiptOf("sale2")->signature, QStringLiteral("SIGNATURE0000001"));
    QVERIFY(!reopened->receiptOf("sale3"));
    QFile file(path());
    // The mask keeps the read bits of group and others, and both must be off.
    QCOMPARE(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
}

void SubmissionJournalTest::openNumberKeepsItsExactRequestAcrossReopening() {
    // Quotes and non-ASCII text would show any re-encoding, because the request is compared byte
    // for byte.
    const QByteArray request = R"({"invcNo":1,"trdInvcNo":"RCPT-1-1","itemNm":"Ügali ✓"})";
    SubmissionJournal::open(path())->assign("sale1", 1, request);

    auto reopened = SubmissionJournal::open(path());
    QVERIFY(reopened->openAssignment());
    QCOMPARE(reopened->openAssignment()->saleId, QStringLiteral("sale1"));
    QCOMPARE(reopened->openAssignment()->invoiceNo, 1);
    QCOMPARE(reopened->openAssignment()->request, request);
    // An open number is not yet a used one, so the last number is still 0.
    QCOMPARE(reopened->lastInvoiceNo(), 0);
    reopened->recordSigned(receipt("1"));
    // `reopened` is still alive here, so the receipt must have reached the file when
    // recordSigned() returned, not at destruction.
    QCOMPARE(SubmissionJournal::open(path())->receiptOf("sale1")->invoiceNo, 1);
}

void SubmissionJournalTest::refusedNumberGoesToTheNextSale() {
    {
        auto journal = SubmissionJournal::open(path());
        journal->assign("sale1", 1, "{}");
        journal->recordRefused("910", "Invalid parameter");
        // A refusal leaves no gap: number 1 is offered again and goes to sale2.
        QCOMPARE(journal->nextInvoiceNo(), 1);
        journal->assign("sale2", 1, "{}");
        journal->recordSigned(receipt("1"));
    }
    auto reopened = SubmissionJournal::open(path());
    QCOMPARE(reopened->lastInvoiceNo(), 1);
    QCOMPARE(reopened->refusalOf("sale1")->code, QStringLiteral("910"));
    QCOMPARE(reopened->refusalOf("sale1")->message, QStringLiteral("Invalid parameter"));
    QVERIFY(!reopened->refusalOf("sale2"));
    // Signed on a later try, the sale's refusal is history.
    reopened->assign("sale1", 2, "{}");
    reopened->recordSigned(receipt("2"));
    QVERIFY(!SubmissionJournal::open(path())->refusalOf("sale1"));
}

void SubmissionJournalTest::numberHeldElsewhereIsUsedUp() {
    auto journal = SubmissionJournal::open(path());
    journal->assign("sale1", 1, "{}");
    journal->recordTakenElsewhere("RCPT-OTHER");
    // Number 1 counts as used although no receipt was recorded for it here; offering it again
    // would clash with its holder.
    QCOMPARE(journal->nextInvoiceNo(), 2);
    QVERIFY(!journal->openAssignment());
    QCOMPARE(SubmissionJournal::open(path())->nextInvoiceNo(), 2);
}

void SubmissionJournalTest::refusesOutOfOrderSteps() {
    auto journal = SubmissionJournal::open(path());
    // The next number is 1, so taking 2 would leave a gap.
    QVERIFY_THROWS_EXCEPTION(StateFileError, journal->assign("sale1", 2, "{}"));
    QVERIFY_THROWS_EXCEPTION(StateFileError, journal->recordSigned(receipt("1")));
    journal->assign("sale1", 1, "{}");
    // Number 1 is still open for sale1, and it has to be settled before another is given out.
    QVERIFY_THROWS_EXCEPTION(StateFileError, journal->assign("sale2", 2, "{}"));
    QCOMPARE(SubmissionJournal::open(path())->openAssignment()->saleId, QStringLiteral("sale1"));
}

void SubmissionJournalTest::dropsALastLineCutShortButNotAContradiction() {
    SubmissionJournal::open(path())->assign("sale1", 1, "{}");
    // The text stops inside a key and has no line end, as when a write is interrupted. The earlier
    // assignment must survive it.
    appendRaw(path(), R"({"type":"signed","sale":"sale1","invc)");
    auto reopened = SubmissionJournal::open(path());
    QVERIFY(reopened->openAssignment());
    QVERIFY(!reopened->receiptOf("sale1"));
    reopened.reset();

    // This line is complete, so it cannot pass for an interrupted write. It assigns number 5 while
    // number 1 is open, and open() must refuse the file.
    appendRaw(path(), R"({"type":"assigned","sale":"sale2","invcNo":5,"request":"{}"})"
                      "\n");
    QVERIFY_THROWS_EXCEPTION(StateFileError, SubmissionJournal::open(path()));
}

QTEST_GUILESS_MAIN(SubmissionJournalTest)
#include "submission_journal_test.moc"
