/*
 * Extracts the signed receipt from the control unit's answers and converts it to and from the
 * submitter's own JSON. Both kinds of answer go through read(), which evens out number and date
 * forms and insists on the essential fields. toJson and fromJson then carry the evened-out values
 * unchanged.
 */
#include "signed_receipt.h"

#include <QJsonArray>

namespace {

// Counters come as texts from some services and as numbers from others.
QString textOf(const QJsonValue& value) {
    // toString() gives an empty text for a number, so without this step a numeric counter such as
    // 17 would look like a missing one.
    if (value.isDouble()) return QString::number(value.toInteger());
    return value.toString();
}

// yyyyMMddHHmmss from either that form or "YYYY-MM-DD HH:MM:SS.fff".
QString compactDateTime(const QString& text) {
    QString digits;
    for (QChar c : text)
        if (c.isDigit()) digits += c;
    // A time with milliseconds has 17 digits, of which the last three are dropped here.
    return digits.left(14);
}

std::optional<SignedReceipt> read(qint64 invoiceNo, const QJsonObject& data) {
    SignedReceipt receipt;
    receipt.invoiceNo = invoiceNo;
    receipt.receiptNo = textOf(data.value(QStringLiteral("curRcptNo")));
    receipt.totalReceiptNo = textOf(data.value(QStringLiteral("totRcptNo")));
    receipt.internalData = data.value(QStringLiteral("intrlData")).toString();
    receipt.signature = data.value(QStringLiteral("rcptSign")).toString();
    receipt.signedAt = compactDateTime(data.value(QStringLiteral("sdcDateTime")).toString());
    // Without a signature and a receipt number there is no proof of signing, so the caller gets
    // none; the other fields may be empty.
    if (receipt.signature.isEmpty() || receipt.receiptNo.isEmpty()) return std::nullopt;
    return receipt;
}

}  // namespace

std::optional<SignedReceipt> SignedReceipt::fromSaleAnswer(qint64 invoiceNo, const QJsonObject& data) {
    return read(invoiceNo, data);
}

// An invoice lookup nests the same fields under "receipt"; if that member is missing, read() sees
// an empty object and returns none.
std::optional<SignedReceipt> SignedReceipt::fromInvoiceDetails(qint64 invoiceNo, const QJsonObject& sale) {
    return read(invoiceNo, sale.value(QStringLiteral("receipt")).toObject());
}

QJsonObject SignedReceipt::toJson() const {
    return QJsonObject{{"invcNo", invoiceNo},       {"curRcptNo", receiptNo}, {"totRcptNo", totalReceiptNo},
                       {"intrlData", internalData}, {"rcptSign", signature},  {"sdcDateTime", signedAt}};
}

// Expects what toJson wrote, with the counters as texts. Nothing is checked: a missing member
// becomes 0 or an empty text.
SignedReceipt SignedReceipt::fromJson(const QJsonObject& json) {
    SignedReceipt receipt;
    receipt.invoiceNo = json.value(QStringLiteral("invcNo")).toInteger();
    receipt.receiptNo = json.value(QStringLiteral("curRcptNo")).toString();
    receipt.totalReceiptNo = json.value(QStringLiteral("totRcptNo")).toString();
    receipt.internalData = json.value(QStringLiteral("intrlData")).toString();
    receipt.signature = json.value(QStringLiteral("rcptSign")).toString();
    receipt.signedAt = json.value(QStringLiteral("sdcDateTime")).toString();
    return receipt;
}

// Control unit "CU1" and receipt 17 give "CU1/17"; without a control unit id it is just "17".
QString SignedReceipt::invoiceId(const QString& controlUnitId) const {
    return controlUnitId.isEmpty() ? receiptNo : controlUnitId + u'/' + receiptNo;
}

QString SignedReceipt::grouped(const QString& text) {
    QString result;
    // mid() stops at the end of the text, so the last group may be shorter: "ABCDEFGHIJ" becomes
    // "ABCD-EFGH-IJ".
    for (qsizetype i = 0; i < text.size(); i += 4) {
        if (!result.isEmpty()) result += u'-';
        result += text.mid(i, 4);
    }
    return result;
}
