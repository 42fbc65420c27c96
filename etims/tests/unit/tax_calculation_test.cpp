/*
 * Checks the money arithmetic behind an invoice. Prices are read from JSON into whole cents,
 * computeLine() works out a line's total and VAT, sumLines() adds up the finished lines, and
 * centsToJson() writes cents back as a decimal amount. Because each line is rounded before the
 * sum, the header always agrees with the lines beneath it.
 */
#include "tax_calculation.h"

#include <QtTest>

// Amounts in cents; the VAT of a line is its VAT-inclusive total x rate / (100 + rate), half up.
class TaxCalculationTest : public QObject {
    Q_OBJECT

private slots:
    void readsPricesAsWrittenRoundingHalfUp_data();
    void readsPricesAsWrittenRoundingHalfUp();
    void computesEachLine_data();
    void computesEachLine();
    void headerIsTheSumOfTheRoundedLines();
    void writesAmountsWithAtMostTwoDecimals();
};

void TaxCalculationTest::readsPricesAsWrittenRoundingHalfUp_data() {
    QTest::addColumn<QJsonValue>("price");
    QTest::addColumn<qint64>("cents");  // -1: refused
    QTest::newRow("whole") << QJsonValue(580) << qint64(58000);
    QTest::newRow("two decimals") << QJsonValue(99.99) << qint64(9999);
    // As a double, 1.005 is slightly less than 1.005, so multiplying by 100 and rounding would
    // give 100. Going by the decimal digits as written gives 101.
    QTest::newRow("a half cent rounds up though the double is just below")
        << QJsonValue(1.005) << qint64(101);
    QTest::newRow("below a half cent") << QJsonValue(1.0049) << qint64(100);
    // The double is 0.30000000000000004, and the excess must not push it up to 31.
    QTest::newRow("a sum that is not exact in binary") << QJsonValue(0.1 + 0.2) << qint64(30);
    // 0.005 is exactly half a cent and rounds up to 1.
    QTest::newRow("tiny, in exponent form") << QJsonValue(5e-3) << qint64(1);
    QTest::newRow("numeric text") << QJsonValue("12.50") << qint64(1250);
    QTest::newRow("zero") << QJsonValue(0) << qint64(0);
    // A price of -1 would be -100 cents, so the -1 here does mean refused.
    QTest::newRow("negative") << QJsonValue(-1) << qint64(-1);
    QTest::newRow("text that is no number") << QJsonValue("12,50") << qint64(-1);
    QTest::newRow("missing") << QJsonValue() << qint64(-1);
    // An amount above the limit is refused rather than cut down to it.
    QTest::newRow("beyond ten trillion") << QJsonValue(2e13) << qint64(-1);
}

void TaxCalculationTest::readsPricesAsWrittenRoundingHalfUp() {
    QFETCH(QJsonValue, price);
    QFETCH(qint64, cents);
    // value_or(-1) turns an empty result into the -1 of the refused rows.
    QCOMPARE(centsFromJson(price).value_or(-1), cents);
}

// The two readings differ only in the taxable amount: the inclusive one reports the whole total,
// the exclusive one the total less the tax. Tax and total stay the same.
void TaxCalculationTest::computesEachLine_data() {
    QTest::addColumn<qint64>("quantity");
    QTest::addColumn<qint64>("unitPrice");
    QTest::addColumn<TaxBand>("band");
    QTest::addColumn<TaxableAmount>("reading");
    QTest::addColumn<qint64>("taxable");
    QTest::addColumn<qint64>("tax");
    QTest::addColumn<qint64>("total");
    const auto inc = TaxableAmount::Inclusive;
    const auto exc = TaxableAmount::Exclusive;
    QTest::newRow("B, exact VAT") << qint64(2) << qint64(58000) << TaxBand::B << inc << qint64(116000)
                                  << qint64(16000) << qint64(116000);
    QTest::newRow("B, exclusive reading") << qint64(2) << qint64(58000) << TaxBand::B << exc << qint64(100000)
                                          << qint64(16000) << qint64(116000);
    // 9999 x 16 / 116 = 1379.17 and 9999 x 8 / 108 = 740.67
    QTest::newRow("B, rounded down") << qint64(3) << qint64(3333) << TaxBand::B << inc << qint64(9999)
                                     << qint64(1379) << qint64(9999);
    // 740.67 rounds to 741, and the taxable amount is what remains, 9999 - 741 = 9258, so the two
    // parts add up to the total again.
    QTest::newRow("E, rounded up") << qint64(1) << qint64(9999) << TaxBand::E << exc << qint64(9258)
                                   << qint64(741) << qint64(9999);
    // 5 x 16 / 116 = 0.69 of a cent
    QTest::newRow("B, five cents carry one cent")
        << qint64(1) << qint64(5) << TaxBand::B << inc << qint64(5) << qint64(1) << qint64(5);
    // With no tax to take out, the taxable amount is the full 3 x 4550 = 13650 even in the
    // exclusive reading.
    for (const TaxBand band : {TaxBand::A, TaxBand::C, TaxBand::D})
        QTest::addRow("%s carries no VAT in either reading", qPrintable(taxBandCode(band)))
            << qint64(3) << qint64(4550) << band << exc << qint64(13650) << qint64(0) << qint64(13650);
}

void TaxCalculationTest::computesEachLine() {
    QFETCH(qint64, quantity);
    QFETCH(qint64, unitPrice);
    QFETCH(TaxBand, band);
    QFETCH(TaxableAmount, reading);
    const std::optional<LineAmounts> line = computeLine(quantity, unitPrice, band, reading);
    // The result is optional, so it is checked before the fields are read.
    QVERIFY(line);
    QTEST(line->taxable, "taxable");
    QTEST(line->tax, "tax");
    QTEST(line->total, "total");
    // The supply amount keeps the VAT in both readings, unlike the taxable amount.
    QCOMPARE(line->supply, line->total);
}

void TaxCalculationTest::headerIsTheSumOfTheRoundedLines() {
    QList<LineAmounts> lines;
    // Two lines of five cents carry a cent each; rounding their sum would give one cent.
    for (int i = 0; i < 2; ++i) lines << *computeLine(1, 5, TaxBand::B, TaxableAmount::Exclusive);
    lines << *computeLine(1, 9999, TaxBand::E, TaxableAmount::Exclusive)
          << *computeLine(3, 4550, TaxBand::A, TaxableAmount::Exclusive);
    const InvoiceTotals totals = sumLines(lines);
    QCOMPARE(totals.band(TaxBand::B).tax, 2);
    // Each five-cent line leaves 5 - 1 = 4 cents taxable.
    QCOMPARE(totals.band(TaxBand::B).taxable, 8);
    QCOMPARE(totals.band(TaxBand::E).tax, 741);
    QCOMPARE(totals.band(TaxBand::A).taxable, 13650);
    // A band without lines reads as zero.
    QCOMPARE(totals.band(TaxBand::C).taxable, 0);
    QCOMPARE(totals.tax, 743);
    QCOMPARE(totals.total, 10 + 9999 + 13650);
    // This holds because the lines use the exclusive reading: 22916 + 743 = 23659. With the
    // inclusive one the tax would be counted twice.
    QCOMPARE(totals.taxable + totals.tax, totals.total);
    // A total this far beyond kMaxCents gives an empty result, not a wrapped number.
    QVERIFY(!computeLine(1'000'000, kMaxCents, TaxBand::B, TaxableAmount::Inclusive));
}

void TaxCalculationTest::writesAmountsWithAtMostTwoDecimals() {
    QCOMPARE(centsToJson(116050).toDouble(), 1160.5);
    // Whole amounts are written without a decimal part.
    QCOMPARE(centsToJson(116000).toVariant().toString(), QStringLiteral("1160"));
    QCOMPARE(centsToJson(1).toDouble(), 0.01);
    // Reading back what was written must return the same cents, here through 1234567.89.
    QCOMPARE(centsFromJson(centsToJson(123456789)).value_or(-1), 123456789);
}

QTEST_GUILESS_MAIN(TaxCalculationTest)
#include "tax_calculation_test.moc"
