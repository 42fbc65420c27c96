/*
 * Does the tax arithmetic in whole cents. JSON values enter through centsFromJson, computeLine
 * works out one line whose price already contains the tax, sumLines adds the lines per band and
 * overall, and centsToJson turns amounts back into JSON. An amount that cannot be read or is out
 * of range yields nullopt, not a clamped value.
 */
#include "tax_calculation.h"

#include <QLocale>

#include <cmath>

std::optional<TaxBand> taxBandFromCode(QStringView code) {
    for (TaxBand band : kAllTaxBands)
        if (code == taxBandCode(band)) return band;
    return std::nullopt;
}

// Relies on the enumerators running from A to E without gaps, starting at 0; sumLines uses the
// same values as array indexes.
QString taxBandCode(TaxBand band) {
    return QString(QChar(u'A' + static_cast<int>(band)));
}

int taxRatePercent(TaxBand band) {
    switch (band) {
        case TaxBand::B:
            return 16;
        case TaxBand::E:
            return 8;
        case TaxBand::A:
        case TaxBand::C:
        case TaxBand::D:
            return 0;
    }
    return 0;
}

std::optional<TaxableAmount> taxableAmountFromName(QStringView name) {
    if (name == u"inclusive") return TaxableAmount::Inclusive;
    if (name == u"exclusive") return TaxableAmount::Exclusive;
    return std::nullopt;
}

QString taxableAmountName(TaxableAmount reading) {
    return reading == TaxableAmount::Inclusive ? QStringLiteral("inclusive") : QStringLiteral("exclusive");
}

// Needs a numerator of 0 or more and a positive denominator. 250 / 100 gives 2 with remainder 50,
// and 50 * 2 reaches 100, so the result is 3; 249 / 100 stays at 2.
qint64 divideRoundHalfUp(qint64 numerator, qint64 denominator) {
    return (numerator / denominator) + ((numerator % denominator) * 2 >= denominator ? 1 : 0);
}

namespace {

// Cents of a decimal text such as "12", "1.005" or "1.5e-07", rounded half up on the first digit
// past the cents.
std::optional<qint64> centsFromDecimalText(const QString& text) {
    QString mantissa = text;
    int exponent = 0;
    const qsizetype e = text.indexOf(u'e', 0, Qt::CaseInsensitive);
    if (e >= 0) {
        bool ok = false;
        exponent = text.mid(e + 1).toInt(&ok);
        if (!ok) return std::nullopt;
        mantissa = text.left(e);
    }
    const qsizetype point = mantissa.indexOf(u'.');
    QString digits = mantissa;
    qsizetype integerDigits = mantissa.size();
    if (point >= 0) {
        digits.remove(point, 1);
        integerDigits = point;
    }
    if (digits.isEmpty()) return std::nullopt;
    for (QChar c : digits)
        if (!c.isDigit()) return std::nullopt;
    // The position of the decimal point within `digits`, moved by the exponent, then two more for cents.
    const qint64 centsDigits = integerDigits + exponent + 2;
    // Eighteen digits still fit in a qint64, so the loop below cannot overflow.
    if (centsDigits > 18) return std::nullopt;
    qint64 cents = 0;
    // For 1.005 the digits are 1005 and centsDigits is 3: the loop gives 100, and the dropped 5
    // rounds it up to 101. For 1.5e-07 centsDigits is -4, so the loop does not run and the result
    // is 0. Missing digits count as zeros: 12 becomes 1200.
    for (qint64 i = 0; i < centsDigits; ++i)
        cents = cents * 10 + (i >= 0 && i < digits.size() ? digits[i].digitValue() : 0);
    const qint64 firstDropped = centsDigits;
    if (firstDropped >= 0 && firstDropped < digits.size() && digits[firstDropped].digitValue() >= 5) ++cents;
    return cents;
}

}  // namespace

std::optional<qint64> centsFromJson(const QJsonValue& value) {
    QString text;
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (!std::isfinite(number) || number < 0) return std::nullopt;
        // The shortest text that reads back as the same number is the decimal the writer meant.
        text = QString::number(number, 'g', QLocale::FloatingPointShortest);
    } else if (value.isString()) {
        text = value.toString().trimmed();
        if (text.startsWith(u'+')) text.remove(0, 1);
    } else {
        return std::nullopt;
    }
    const std::optional<qint64> cents = centsFromDecimalText(text);
    if (!cents || *cents > kMaxCents) return std::nullopt;
    return cents;
}

QJsonValue centsToJson(qint64 cents) {
    // Integral amounts stay integers; others are the shortest double, which prints as two decimals.
    if (cents % 100 == 0) return QJsonValue(static_cast<qint64>(cents / 100));
    return QJsonValue(static_cast<double>(cents) / 100.0);
}

std::optional<LineAmounts> computeLine(qint64 quantity, qint64 unitPriceCents, TaxBand band,
                                       TaxableAmount reading) {
    if (quantity < 0 || unitPriceCents < 0) return std::nullopt;
    qint64 supply = 0;
    if (__builtin_mul_overflow(quantity, unitPriceCents, &supply) || supply > kMaxCents) return std::nullopt;

    LineAmounts line;
    line.quantity = quantity;
    line.unitPrice = unitPriceCents;
    line.band = band;
    line.supply = supply;
    line.total = supply;
    const int rate = taxRatePercent(band);
    // The total includes the tax, so the tax is rate / (100 + rate) of it. At 16 percent, 1000
    // cents give 16000 / 116, rounded to 138.
    line.tax = rate == 0 ? 0 : divideRoundHalfUp(line.total * rate, 100 + rate);
    // Taking the rounded tax off the total, with no second rounding, keeps taxable plus tax equal
    // to the total in the exclusive reading: 1000 - 138 = 862.
    line.taxable = reading == TaxableAmount::Inclusive ? line.total : line.total - line.tax;
    return line;
}

// Adds up the rounded line taxes and does not recompute tax from the sum. Ten lines of 100 cents
// in band B give 10 * 14 = 140, while 1000 cents at once would give 138.
InvoiceTotals sumLines(const QList<LineAmounts>& lines) {
    InvoiceTotals totals;
    for (const LineAmounts& line : lines) {
        InvoiceTotals::Band& band = totals.bands[static_cast<std::size_t>(line.band)];
        band.taxable += line.taxable;
        band.tax += line.tax;
        totals.taxable += line.taxable;
        totals.tax += line.tax;
        totals.total += line.total;
    }
    return totals;
}
