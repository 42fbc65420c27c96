/*
 * Pins the receipt number layout, RCPT-milliseconds-random, in two steps. Fixed inputs go through
 * the pure formatting function, and then the generator, which reads the clock itself, is checked
 * by pattern and by a time window.
 */
#include "core/services/pocketbase_service.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QtTest>

class ReceiptNumberTest : public QObject {
    Q_OBJECT

private slots:
    void formsFromTimeAndRandomPart_data();
    void formsFromTimeAndRandomPart();
    void generatedNumberHasTheFormAndTheCurrentTime();
};

void ReceiptNumberTest::formsFromTimeAndRandomPart_data() {
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<int>("random");
    QTest::addColumn<QString>("expected");

    QTest::newRow("random zero") << qint64(1700000000123) << 0 << "RCPT-1700000000123-0";
    QTest::newRow("no leading zeros") << qint64(1700000000123) << 7 << "RCPT-1700000000123-7";
    QTest::newRow("largest random") << qint64(1700000000123) << 9999 << "RCPT-1700000000123-9999";
    // One day after the epoch is 86400000, eight digits: the time is written as it is, without
    // padding to thirteen.
    QTest::newRow("early date, fewer digits") << qint64(86400000) << 42 << "RCPT-86400000-42";
}

void ReceiptNumberTest::formsFromTimeAndRandomPart() {
    QFETCH(qint64, milliseconds);
    QFETCH(int, random);
    QFETCH(QString, expected);
    QCOMPARE(PocketBaseService::receiptNoFor(milliseconds, random), expected);
}

void ReceiptNumberTest::generatedNumberHasTheFormAndTheCurrentTime() {
    // The last group takes 0 to 9999 and refuses a leading zero, so 7 passes and 0007 does not.
    // Thirteen digits fit present-day times in milliseconds.
    const QRegularExpression form(QStringLiteral("^RCPT-(\\d{13})-(0|[1-9]\\d{0,3})$"));
    // Many draws give short random parts a chance to turn up.
    for (int i = 0; i < 500; ++i) {
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        const QString receipt = PocketBaseService::generateReceiptNo();
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        const QRegularExpressionMatch match = form.match(receipt);
        QVERIFY2(match.hasMatch(), qPrintable(receipt));
        const qint64 stamped = match.captured(1).toLongLong();
        // The stamp must lie between the two clock readings, both ends included, as all three may
        // fall in the same millisecond.
        QVERIFY(stamped >= before && stamped <= after);
    }
}

QTEST_GUILESS_MAIN(ReceiptNumberTest)
#include "receipt_number_test.moc"
