/*
 * Checks the JSON body of a sale request piece by piece and stops at the first thing that does not
 * fit. validateSale runs checkSale, which goes through the header fields, the receipt and the
 * items in turn, and then compares the lines with each other and with the header sums. Small field
 * readers turn JSON values into text, dates or amounts, and amounts become whole hundredths so
 * that later comparisons are exact. checkLine gives one Line per item, and the last two checks
 * need the full list. A failed check leaves through reject, and validateSale turns that into a
 * Rejection.
 */
#include "sale_validation.h"

#include <QDateTime>
#include <QJsonArray>
#include <QStringList>

#include <cmath>
#include <stdexcept>

namespace {

// The first problem found; thrown to leave the checks at once.
struct Problem : std::runtime_error {
    // The base class gets only a fixed word; the message for the caller travels in `text`, which
    // keeps it a QString.
    explicit Problem(const QString& message) : std::runtime_error("invalid"), text(message) {}
    QString text;
};

// Being noreturn, it lets callers use the value they just tested without an else branch.
[[noreturn]] void reject(const QString& message) {
    throw Problem(message);
}

// Absent, null and empty text count as the same thing: a problem when required, otherwise an empty
// result. `where` is a prefix such as "receipt." that only serves the message.
QString textField(const QJsonObject& object, const QString& field, int maxLength, bool required,
                  const QString& where = {}) {
    const QJsonValue value = object.value(field);
    if (value.isUndefined() || value.isNull() || (value.isString() && value.toString().isEmpty())) {
        if (required) reject(where + field + QStringLiteral(" is required"));
        return {};
    }
    // A number is not converted, so a code sent as 1 instead of "1" is rejected here.
    if (!value.isString()) reject(where + field + QStringLiteral(" must be text"));
    const QString text = value.toString();
    if (text.size() > maxLength) reject(where + field + QStringLiteral(" is longer than %1").arg(maxLength));
    return text;
}

// An empty result from textField can only mean an optional field that was left out, so it skips
// the lookup.
void codeField(const QJsonObject& object, const QString& field, const QStringList& allowed, bool required,
               const QString& where = {}) {
    const QString code = textField(object, field, 5, required, where);
    if (!code.isEmpty() && !allowed.contains(code))
        reject(where + field + QStringLiteral(" has an unknown code ") + code);
}

// A number of the form N(digits, 2) in hundredths.
qint64 hundredthsField(const QJsonObject& object, const QString& field, const QString& where = {}) {
    const QJsonValue value = object.value(field);
    if (value.isUndefined() || value.isNull()) reject(where + field + QStringLiteral(" is required"));
    if (!value.isDouble()) reject(where + field + QStringLiteral(" must be a number"));
    // Scaling by 100 can miss the whole number by a tiny binary error, so the value is rounded and
    // the distance is compared with a small tolerance. An amount of 12.345 becomes 1234.5, which
    // is half a unit from the nearest whole number, and is rejected.
    const double number = value.toDouble() * 100.0;
    const double rounded = std::round(number);
    if (std::fabs(number - rounded) > 1e-6 * std::max(1.0, std::fabs(number)))
        reject(where + field + QStringLiteral(" has more than two decimals"));
    // This must come before the cast, because converting a double outside the range of qint64 is
    // undefined.
    if (std::fabs(rounded) >= 1e18) reject(where + field + QStringLiteral(" is too large"));
    return static_cast<qint64>(rounded);
}

// Reads through hundredthsField, so JSON 3 and 3.0 both give 300 and then 3, while 3.5 gives 350,
// leaves 50 and is rejected.
qint64 integerField(const QJsonObject& object, const QString& field, qint64 minimum,
                    const QString& where = {}) {
    const qint64 hundredths = hundredthsField(object, field, where);
    if (hundredths % 100 != 0) reject(where + field + QStringLiteral(" must be a whole number"));
    if (hundredths / 100 < minimum)
        reject(where + field + QStringLiteral(" must be at least %1").arg(minimum));
    return hundredths / 100;
}

// The field is always required. Text that is too long fails in textField with the length message;
// text that is too short or no real date fails below with the format message.
QDateTime dateTimeField(const QJsonObject& object, const QString& field, bool dateOnly,
                        const QString& where = {}) {
    const QString text = textField(object, field, dateOnly ? 8 : 14, true, where);
    const QDateTime moment = dateOnly
                                 ? QDateTime(QDate::fromString(text, QStringLiteral("yyyyMMdd")), QTime(0, 0))
                                 : QDateTime::fromString(text, QStringLiteral("yyyyMMddHHmmss"));
    // The size is tested as well as the parse, so the text must fill the whole pattern.
    if (!moment.isValid() || text.size() != (dateOnly ? 8 : 14))
        reject(where + field +
               (dateOnly ? QStringLiteral(" must be yyyyMMdd") : QStringLiteral(" must be yyyyMMddHHmmss")));
    return moment;
}

// Adds half a denominator before dividing, all in integers: 250 over 100 becomes (500 + 100) / 200
// = 3. This rounds half up only for a numerator of zero or more, because integer division cuts
// toward zero.
qint64 halfUp(qint64 numerator, qint64 denominator) {
    return (2 * numerator + denominator) / (2 * denominator);
}

// Whole percent. Bands other than B and E carry no tax; checkLine has already limited the band to
// A to E.
int rateOf(const QString& band) {
    if (band == u"B") return 16;
    if (band == u"E") return 8;
    return 0;
}

// The amounts of one item that outlive checkLine, in hundredths. `total` is the amount after
// discount, and `taxable` is kept as sent until checkTaxable has seen all lines.
struct Line {
    QString band;
    qint64 taxable = 0;
    qint64 tax = 0;
    qint64 total = 0;
    qint64 expectedTax = 0;
};

// `sequence` counts from 1. The order of the checks matters: signs and ranges are settled before
// the arithmetic, since halfUp needs values that are not negative.
Line checkLine(const QJsonObject& item, int sequence) {
    // Messages use the array index, so sequence 3 is reported as itemList[2].
    const QString where = QStringLiteral("itemList[%1].").arg(sequence - 1);
    if (integerField(item, QStringLiteral("itemSeq"), 1, where) != sequence)
        reject(where + QStringLiteral("itemSeq must be %1").arg(sequence));
    // These calls are made for their checks alone; the returned text is not needed.
    textField(item, QStringLiteral("itemCd"), 20, true, where);
    textField(item, QStringLiteral("itemClsCd"), 10, false, where);
    textField(item, QStringLiteral("itemNm"), 200, true, where);
    textField(item, QStringLiteral("bcd"), 20, false, where);
    textField(item, QStringLiteral("pkgUnitCd"), 5, true, where);
    textField(item, QStringLiteral("qtyUnitCd"), 5, true, where);
    if (hundredthsField(item, QStringLiteral("pkg"), where) < 0)
        reject(where + QStringLiteral("pkg is negative"));
    const qint64 quantity = hundredthsField(item, QStringLiteral("qty"), where);
    if (quantity <= 0) reject(where + QStringLiteral("qty must be above 0"));
    const qint64 price = hundredthsField(item, QStringLiteral("prc"), where);
    const qint64 supply = hundredthsField(item, QStringLiteral("splyAmt"), where);
    const qint64 discountRate = hundredthsField(item, QStringLiteral("dcRt"), where);
    const qint64 discount = hundredthsField(item, QStringLiteral("dcAmt"), where);
    // The discount rate is a percentage in hundredths, so 10000 is 100.00 percent. Keeping it at
    // or below that means the discount cannot exceed the supply amount.
    if (price < 0 || discountRate < 0 || discountRate > 10000 || discount < 0)
        reject(where + QStringLiteral("prc, dcRt and dcAmt must be in range"));
    const QString band = textField(item, QStringLiteral("taxTyCd"), 5, true, where);
    if (!QStringList{"A", "B", "C", "D", "E"}.contains(band))
        reject(where + QStringLiteral("taxTyCd must be A to E"));

    // Quantity and price are both in hundredths.
    if (supply != halfUp(quantity * price, 100)) reject(where + QStringLiteral("splyAmt is not qty x prc"));
    // The divisor 10000 removes both the percent and the hundredths of the rate: 100.00 at 10
    // percent is 10000 * 1000 / 10000 = 1000, or 10.00.
    if (discount != halfUp(supply * discountRate, 10000))
        reject(where + QStringLiteral("dcAmt is not splyAmt x dcRt"));
    Line line;
    line.band = band;
    line.total = hundredthsField(item, QStringLiteral("totAmt"), where);
    line.taxable = hundredthsField(item, QStringLiteral("taxblAmt"), where);
    line.tax = hundredthsField(item, QStringLiteral("taxAmt"), where);
    if (line.total != supply - discount) reject(where + QStringLiteral("totAmt is not splyAmt - dcAmt"));
    const int rate = rateOf(band);
    // The total already contains the tax, so the tax is the share rate / (100 + rate). A total of
    // 116.00 at 16 percent gives 11600 * 16 / 116 = 1600, or 16.00.
    line.expectedTax = rate == 0 ? 0 : halfUp(line.total * rate, 100 + rate);
    if (line.tax != line.expectedTax)
        reject(
            where +
            QStringLiteral("taxAmt is %1, expected %2").arg(line.tax / 100.0).arg(line.expectedTax / 100.0));
    return line;
}

// Which reading the lines follow; every line must follow the same one.
void checkTaxable(const QList<Line>& lines, TaxableRule rule) {
    // For a total of 116.00 with 16.00 tax, the inclusive reading expects 116.00 and the other
    // 100.00. A line without tax fits both.
    const auto follows = [&lines](bool inclusive) {
        for (const Line& line : lines)
            if (line.taxable != (inclusive ? line.total : line.total - line.tax)) return false;
        return true;
    };
    // Both can be true at once, when no line carries tax; such a request passes under any rule.
    const bool inclusive = follows(true);
    const bool exclusive = follows(false);
    if (rule == TaxableRule::Inclusive && !inclusive) reject(QStringLiteral("taxblAmt must include VAT"));
    if (rule == TaxableRule::Exclusive && !exclusive) reject(QStringLiteral("taxblAmt must exclude VAT"));
    // Reached with a failing result only under the Either rule, for example when one taxed line
    // includes the tax and another leaves it out.
    if (!inclusive && !exclusive)
        reject(QStringLiteral("taxblAmt is neither totAmt nor totAmt - taxAmt on every line"));
}

void checkHeaderSums(const QJsonObject& body, const QList<Line>& lines) {
    qint64 taxable = 0;
    qint64 tax = 0;
    qint64 total = 0;
    // Every band is visited, even one without lines: its three header fields must still be
    // present, with sums of 0. As each line has one of these five bands, the grand totals count it
    // exactly once.
    for (const QString band : {"A", "B", "C", "D", "E"}) {
        qint64 bandTaxable = 0;
        qint64 bandTax = 0;
        for (const Line& line : lines) {
            if (line.band != band) continue;
            bandTaxable += line.taxable;
            bandTax += line.tax;
        }
        if (hundredthsField(body, QStringLiteral("taxblAmt") + band) != bandTaxable)
            reject(QStringLiteral("taxblAmt%1 is not the sum of its lines (%2)")
                       .arg(band)
                       .arg(bandTaxable / 100.0));
        if (hundredthsField(body, QStringLiteral("taxAmt") + band) != bandTax)
            reject(
                QStringLiteral("taxAmt%1 is not the sum of its lines (%2)").arg(band).arg(bandTax / 100.0));
        // The header rate is read in hundredths, so 16 arrives as 1600 and the whole percent is
        // scaled to match.
        if (hundredthsField(body, QStringLiteral("taxRt") + band) != rateOf(band) * 100)
            reject(QStringLiteral("taxRt%1 must be %2").arg(band).arg(rateOf(band)));
        taxable += bandTaxable;
        tax += bandTax;
    }
    // Summed from the line totals and not from the taxable sums, because those leave the tax out
    // under the exclusive reading.
    for (const Line& line : lines) total += line.total;
    if (hundredthsField(body, QStringLiteral("totTaxblAmt")) != taxable)
        reject(QStringLiteral("totTaxblAmt is not the sum of the lines"));
    if (hundredthsField(body, QStringLiteral("totTaxAmt")) != tax)
        reject(QStringLiteral("totTaxAmt is not the sum of the lines"));
    if (hundredthsField(body, QStringLiteral("totAmt")) != total)
        reject(QStringLiteral("totAmt is not the sum of the lines"));
}

// The order of the calls decides which problem is reported when a body has several.
void checkSale(const QJsonObject& body, TaxableRule rule, const QDate& todayInKenya) {
    textField(body, QStringLiteral("trdInvcNo"), 50, true);
    integerField(body, QStringLiteral("invcNo"), 1);
    integerField(body, QStringLiteral("orgInvcNo"), 0);
    textField(body, QStringLiteral("custTin"), 11, false);
    textField(body, QStringLiteral("custNm"), 60, false);
    codeField(body, QStringLiteral("salesTyCd"), {"N", "C", "P", "T"}, false);
    codeField(body, QStringLiteral("rcptTyCd"), {"S", "R"}, true);
    codeField(body, QStringLiteral("pmtTyCd"), {"01", "02", "03", "04", "05", "06", "07"}, false);
    codeField(body, QStringLiteral("salesSttsCd"), {"01", "02", "03", "04", "05", "06"}, true);
    dateTimeField(body, QStringLiteral("cfmDt"), false);
    const QDateTime salesDate = dateTimeField(body, QStringLiteral("salesDt"), true);
    // Only the dates are compared, so a sale dated today passes.
    if (salesDate.date() > todayInKenya) reject(QStringLiteral("salesDt is in the future"));
    textField(body, QStringLiteral("prchrAcptcYn"), 1, true);
    textField(body, QStringLiteral("remark"), 400, false);
    textField(body, QStringLiteral("regrId"), 20, true);
    textField(body, QStringLiteral("regrNm"), 60, true);
    textField(body, QStringLiteral("modrId"), 20, true);
    textField(body, QStringLiteral("modrNm"), 60, true);

    if (!body.value(QStringLiteral("receipt")).isObject()) reject(QStringLiteral("receipt is required"));
    const QJsonObject receipt = body.value(QStringLiteral("receipt")).toObject();
    const QString where = QStringLiteral("receipt.");
    textField(receipt, QStringLiteral("custTin"), 11, false, where);
    textField(receipt, QStringLiteral("custMblNo"), 20, false, where);
    dateTimeField(receipt, QStringLiteral("rcptPbctDt"), false, where);
    for (const QString field : {"trdeNm", "topMsg", "btmMsg"}) textField(receipt, field, 20, false, where);
    textField(receipt, QStringLiteral("adrs"), 200, false, where);
    textField(receipt, QStringLiteral("prchrAcptcYn"), 1, true, where);

    // A missing itemList, or one that is not an array, converts to an empty array and so gets the
    // same message as an empty one.
    const QJsonArray items = body.value(QStringLiteral("itemList")).toArray();
    if (items.isEmpty()) reject(QStringLiteral("itemList must have at least one item"));
    if (integerField(body, QStringLiteral("totItemCnt"), 1) != items.size())
        reject(QStringLiteral("totItemCnt is not the number of items"));
    QList<Line> lines;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (!items[i].isObject()) reject(QStringLiteral("itemList[%1] is not an item").arg(i));
        lines.append(checkLine(items[i].toObject(), int(i + 1)));
    }
    // Both checks compare lines with each other or with the header, so they wait until all items
    // have been read.
    checkTaxable(lines, rule);
    checkHeaderSums(body, lines);
}

}  // namespace

// Only Problem is caught; another exception, such as a failed allocation, goes on to the caller.
std::optional<Rejection> validateSale(const QJsonObject& body, TaxableRule rule, const QDate& todayInKenya) {
    try {
        checkSale(body, rule, todayInKenya);
    } catch (const Problem& problem) {
        return Rejection{QStringLiteral("910"), QStringLiteral("Invalid parameter: ") + problem.text};
    }
    return std::nullopt;
}
