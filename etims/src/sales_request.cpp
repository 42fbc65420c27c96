/*
 * Builds the JSON request that reports one sale. buildSalesRequest checks the receipt number and
 * the number of lines, has buildLine check, tax and describe each line, sums the computed amounts
 * and adds the totals for each tax band. Identities and amounts that do not fit are refused with
 * InvalidSale, while descriptive texts are cut or given a fallback. Nothing is sent or stored
 * here, so a refused sale leaves no trace.
 */
#include "sales_request.h"

#include <QJsonArray>

#include <cmath>

namespace {

constexpr int kMaxLines = 999;
constexpr int kKenyaOffsetSeconds = 3 * 3600;

// Cuts a text to the field's length; used only for descriptive fields, never for identities.
QString fitted(const QString& text, int length) {
    return text.size() <= length ? text : text.left(length);
}

// Accepts JSON numbers without a fraction from 1 to 1e9: 2 and 2.0 pass; 2.5, 0 and the text "2"
// do not. The upper bound also keeps the conversion to an integer exact.
std::optional<qint64> wholeQuantity(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    const double quantity = value.toDouble();
    if (!std::isfinite(quantity) || quantity < 1 || quantity > 1e9 || std::floor(quantity) != quantity)
        return std::nullopt;
    return static_cast<qint64>(quantity);
}

struct Line {
    LineAmounts amounts;
    QJsonObject json;
};

// Turns one line of the sale into its amounts and its itemList entry. Settings of the business for
// this item win over the defaults; `sequence` counts from 1 and also names the line in error
// messages.
Line buildLine(const QJsonObject& saleLine, int sequence, const BusinessConfig& business) {
    const QString where = QStringLiteral("line %1: ").arg(sequence);
    const QString itemId = saleLine.value(QStringLiteral("item_id")).toString();
    const ItemTaxSetting setting = business.items.value(itemId);

    const QString itemCode = setting.itemCode.isEmpty() ? itemId : setting.itemCode;
    if (itemCode.isEmpty()) throw InvalidSale(where + QStringLiteral("the line names no item"));
    // Refused rather than cut: two long codes with the same first 20 characters would become one
    // item.
    if (itemCode.size() > 20)
        throw InvalidSale(where + QStringLiteral("the item code is longer than 20 characters"));

    const std::optional<qint64> quantity = wholeQuantity(saleLine.value(QStringLiteral("quantity")));
    if (!quantity)
        throw InvalidSale(where + QStringLiteral("the quantity must be a whole number of at least 1"));
    const std::optional<qint64> price = centsFromJson(saleLine.value(QStringLiteral("price")));
    if (!price) throw InvalidSale(where + QStringLiteral("the price must be a number of at least 0"));

    const TaxBand band = setting.band.value_or(TaxBand::B);
    // Quantity and price have passed their own checks by now, so a missing result is reported as
    // an amount out of range.
    const std::optional<LineAmounts> amounts = computeLine(*quantity, *price, band, business.taxableAmount);
    if (!amounts) throw InvalidSale(where + QStringLiteral("the amount is too large"));

    QString name = saleLine.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty()) name = itemCode;
    const QString classCode = setting.classCode.isEmpty() ? business.itemClassCode : setting.classCode;

    // The amounts come from computeLine's result rather than from the sale record, so that the
    // entry and the totals summed later rest on the same figures.
    QJsonObject json{{"itemSeq", sequence},
                     {"itemCd", itemCode},
                     {"itemNm", fitted(name, 200)},
                     {"pkgUnitCd", "NT"},
                     {"pkg", amounts->quantity},
                     {"qtyUnitCd", "U"},
                     {"qty", amounts->quantity},
                     {"prc", centsToJson(amounts->unitPrice)},
                     {"splyAmt", centsToJson(amounts->supply)},
                     {"dcRt", 0},
                     {"dcAmt", 0},
                     {"taxTyCd", taxBandCode(band)},
                     {"taxblAmt", centsToJson(amounts->taxable)},
                     {"taxAmt", centsToJson(amounts->tax)},
                     {"totAmt", centsToJson(amounts->total)}};
    // Left out altogether, not sent empty, when neither the item nor the business has a class
    // code.
    if (!classCode.isEmpty()) json.insert(QStringLiteral("itemClsCd"), classCode);
    return {*amounts, json};
}

// Writes three members for each band, with the band's code as suffix: code B gives taxblAmtB,
// taxAmtB and taxRtB. The loop runs over the bands, not the lines, so a band without sales is
// written too.
void addTotals(QJsonObject& body, const InvoiceTotals& totals) {
    for (TaxBand band : kAllTaxBands) {
        const QString code = taxBandCode(band);
        body.insert(QStringLiteral("taxblAmt") + code, centsToJson(totals.band(band).taxable));
        body.insert(QStringLiteral("taxAmt") + code, centsToJson(totals.band(band).tax));
        body.insert(QStringLiteral("taxRt") + code, taxRatePercent(band));
    }
    body.insert(QStringLiteral("totTaxblAmt"), centsToJson(totals.taxable));
    body.insert(QStringLiteral("totTaxAmt"), centsToJson(totals.tax));
    body.insert(QStringLiteral("totAmt"), centsToJson(totals.total));
}

}  // namespace

// The comparison is exact: "cash" in lower case is reported as 07.
QString paymentTypeCode(const QString& paymentMethod) {
    if (paymentMethod == u"Cash") return QStringLiteral("01");
    if (paymentMethod == u"Card") return QStringLiteral("05");
    if (paymentMethod == u"M-Pesa" || paymentMethod == u"Airtel Money") return QStringLiteral("06");
    return QStringLiteral("07");
}

// The space between date and time becomes the T that the ISO parser expects. The shift can change
// the day: a sale created at 22:30 UTC is dated 01:30 on the next day in Kenya.
std::optional<QDateTime> kenyaTimeOf(const QString& created) {
    QString text = created.trimmed();
    text.replace(u' ', u'T');
    QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!moment.isValid()) return std::nullopt;
    return moment.toOffsetFromUtc(kKenyaOffsetSeconds);
}

SalesRequest buildSalesRequest(const BackendRecord& sale, qint64 invoiceNo, const BusinessConfig& business,
                               const QDateTime& now) {
    const QString receiptNo = sale.getString(QStringLiteral("receipt_no"));
    if (receiptNo.isEmpty()) throw InvalidSale(QStringLiteral("the sale has no receipt number"));
    if (receiptNo.size() > 50)
        throw InvalidSale(QStringLiteral("the receipt number is longer than 50 characters"));

    const QJsonArray saleLines = sale.getList(QStringLiteral("items"));
    if (saleLines.isEmpty()) throw InvalidSale(QStringLiteral("the sale has no lines"));
    if (saleLines.size() > kMaxLines) throw InvalidSale(QStringLiteral("the sale has more than 999 lines"));

    SalesRequest request;
    QJsonArray itemList;
    for (qsizetype i = 0; i < saleLines.size(); ++i) {
        // An entry that is not an object reads as an empty one and is refused for its missing item
        // or quantity. One bad line refuses the whole sale, as the exception leaves the loop.
        Line line = buildLine(saleLines[i].toObject(), static_cast<int>(i + 1), business);
        // Kept in step with itemList: the amounts at index i belong to the entry with itemSeq i +
        // 1.
        request.lines.append(line.amounts);
        itemList.append(line.json);
    }
    request.totals = sumLines(request.lines);

    // `now` also steps in when the creation time cannot be parsed. The sale date, confirmation
    // time and receipt time below all derive from this one moment, so they cannot disagree around
    // midnight.
    const QDateTime moment = kenyaTimeOf(sale.created()).value_or(now.toOffsetFromUtc(kKenyaOffsetSeconds));
    const QString confirmed = moment.toString(QStringLiteral("yyyyMMddHHmmss"));

    QString cashierId = sale.getString(QStringLiteral("user"));
    if (cashierId.isEmpty()) cashierId = QStringLiteral("POS");
    QString cashierName = sale.getString(QStringLiteral("user_email"));
    // Takes the id before it is cut: without an e-mail address, a 30-character id is sent as 20
    // characters in regrId but whole in regrNm.
    if (cashierName.isEmpty()) cashierName = cashierId;
    cashierId = fitted(cashierId, 20);
    cashierName = fitted(cashierName, 60);

    QJsonObject& body = request.body;
    body = QJsonObject{{"tin", business.kraPin},
                       {"bhfId", business.branchId},
                       {"trdInvcNo", receiptNo},
                       {"invcNo", invoiceNo},
                       {"orgInvcNo", 0},
                       {"salesTyCd", "N"},
                       {"rcptTyCd", "S"},
                       {"pmtTyCd", paymentTypeCode(sale.getString(QStringLiteral("payment_method")))},
                       {"salesSttsCd", "02"},
                       {"cfmDt", confirmed},
                       {"salesDt", moment.toString(QStringLiteral("yyyyMMdd"))},
                       {"totItemCnt", itemList.size()},
                       {"prchrAcptcYn", "N"},
                       {"regrId", cashierId},
                       {"regrNm", cashierName},
                       {"modrId", cashierId},
                       {"modrNm", cashierName},
                       {"receipt", QJsonObject{{"rcptPbctDt", confirmed}, {"prchrAcptcYn", "N"}}},
                       {"itemList", itemList}};
    // Adds the totals beside itemList at the top level of the body.
    addTotals(body, request.totals);
    return request;
}
