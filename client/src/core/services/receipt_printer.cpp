/*
 * Lays a sale out as plain text for a receipt. generateReceiptText writes the parts from top to
 * bottom and calls itemLine for the rows, while linesOf turns stored items into the ReceiptLine
 * values it expects. The methods keep no state, so the same details give the same text.
 */
#include "core/services/receipt_printer.h"

#include "core/format/money_format.h"

#include <QJsonObject>

namespace {

// The false here and in padLeft turns truncation off: text longer than the width comes back whole,
// which is how itemLine notices that a row is too wide.
QString padRight(const QString& text, int width) {
    return text.leftJustified(width, QLatin1Char(' '), false);
}

QString padLeft(const QString& text, int width) {
    return text.rightJustified(width, QLatin1Char(' '), false);
}

// An empty text counts as absent, so no label is printed with nothing behind it.
bool isSet(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}

}  // namespace

QString ReceiptPrinter::_formatMoney(double amount) {
    return formatMoney(amount);
}

// The figures take 1+3+1+6+1+7 = 19 columns, which makes 34 with a name of up to 15. One item at
// 1,200.00 needs 8 columns for the price and 8 for the total, 37 in all, and goes onto two lines.
QString ReceiptPrinter::itemLine(const ReceiptLine& line) {
    const QString figures = QLatin1Char(' ') + padLeft(QString::number(line.quantity), 3) + QLatin1Char(' ') +
                            padLeft(_formatMoney(line.price), 6) + QLatin1Char(' ') +
                            padLeft(_formatMoney(static_cast<double>(line.quantity) * line.price), 7);
    const QString oneLine = padRight(line.name, 15) + figures;
    if (oneLine.size() <= kItemHeader.size()) return oneLine;
    const QString figuresLine = padLeft(figures, kItemHeader.size());
    return line.name + QLatin1Char('\n') + figuresLine;
}

QList<ReceiptLine> ReceiptPrinter::linesOf(const QJsonArray& items) {
    QList<ReceiptLine> lines;
    for (const QJsonValue& item : items) {
        const QJsonObject line = item.toObject();
        lines.append({line.value(QStringLiteral("name")).toString(),
                      line.value(QStringLiteral("quantity")).toInteger(0),
                      line.value(QStringLiteral("price")).toDouble()});
    }
    return lines;
}

QString ReceiptPrinter::generateReceiptText(const ReceiptDetails& receipt) {
    QString text;
    const auto add = [&text](const QString& line) { text += line + QLatin1Char('\n'); };
    const QString equalsRule(kWidth, QLatin1Char('='));
    const QString hyphenRule(kWidth, QLatin1Char('-'));

    add(receipt.businessName.toUpper());
    if (!receipt.businessAddress.isEmpty()) add(receipt.businessAddress);
    if (!receipt.businessPhone.isEmpty()) add(QStringLiteral("Tel: ") + receipt.businessPhone);
    if (!receipt.businessEmail.isEmpty()) add(QStringLiteral("Email: ") + receipt.businessEmail);
    add(equalsRule);
    add(QStringLiteral("RECEIPT #") + receipt.receiptNo);
    add(receipt.date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    if (!receipt.seller.isEmpty()) add(QStringLiteral("Sold by: ") + receipt.seller);
    add(hyphenRule);
    add(kItemHeader);
    for (const ReceiptLine& line : receipt.lines) add(itemLine(line));
    add(hyphenRule);
    add(QStringLiteral("TOTAL: ") + padLeft(_formatMoney(receipt.total), 26));
    add(QStringLiteral("Payment: ") + receipt.paymentMethod);
    if (isSet(receipt.paymentReference)) add(QStringLiteral("Ref: ") + *receipt.paymentReference);
    if (isSet(receipt.kraInvoiceId)) add(QStringLiteral("KRA Invoice: ") + *receipt.kraInvoiceId);
    add(QString());
    // The notice gives way to a real invoice number: once kraInvoiceId is set, only the number is
    // printed.
    if (receipt.taxInvoiceFollows && !isSet(receipt.kraInvoiceId)) add(kTaxInvoiceFollows);
    add(receipt.footer);
    return text;
}
