#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QList>
#include <QString>

#include <optional>

// One line of a receipt: what was sold, how many, at what unit price.
struct ReceiptLine {
    QString name;
    qint64 quantity = 0;
    double price = 0.0;
};

// Everything a receipt shows. Empty address, phone and e-mail leave their lines out.
struct ReceiptDetails {
    QString businessName;
    QString businessAddress;
    QString businessPhone;
    QString businessEmail;
    QDateTime date;
    QList<ReceiptLine> lines;
    double total = 0.0;
    std::optional<QString> kraInvoiceId;
    // The sale is not on the server yet (made offline): its tax invoice can only come later.
    bool taxInvoiceFollows = false;
    QString paymentMethod;
    std::optional<QString> paymentReference;
    QString receiptNo;
    QString seller;
    QString footer;
};

// The plain-text receipt: 32-column lines for a receipt roll, every line ending with a line break.
class ReceiptPrinter {
public:
    // The footer of every receipt, however it is printed or shared, so that two copies of one
    // sale's receipt read the same.
    static inline const QString kSaleFooter = QStringLiteral("Thank you for your purchase!");
    static inline const QString kTaxInvoiceFollows = QStringLiteral("Tax invoice to follow");
    static constexpr int kWidth = 32;
    // The column header: the widest fixed line, which item lines stay within.
    static inline const QString kItemHeader = QStringLiteral("Item            Qty   Price   Total");

    static QString generateReceiptText(const ReceiptDetails& receipt);
    // "#,##0.00" in en_US without a currency symbol.
    static QString _formatMoney(double amount);
    // One item: name to 15 (left), quantity to 3, unit price to 6, line total to 7 (right). Nothing
    // is cut: an item that would be wider than the column header (a long name, a price in the
    // thousands) takes two lines, the name on the first and the figures under their columns on
    // the second, so the roll never has to print smaller for it.
    static QString itemLine(const ReceiptLine& line);
    // The lines of a sale as its record or queue entry keeps them (objects with name, quantity
    // and price).
    static QList<ReceiptLine> linesOf(const QJsonArray& items);
};
