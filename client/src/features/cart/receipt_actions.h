#pragma once

#include "core/services/receipt_printer.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

struct AppContext;

// A sale as its receipts show it.
struct SaleReceipt {
    QString receiptNo;
    QList<ReceiptLine> lines;
    double total = 0.0;
    QString paymentMethod;
    // Trimmed; none when nothing was typed.
    std::optional<QString> paymentReference;
    std::optional<QString> kraInvoiceId;
    // When it was sold; a receipt made without it is dated when it is made.
    std::optional<QDateTime> soldAt;
    // False while the sale waits on this till to be sent: its receipt says the tax invoice follows.
    bool recorded = true;
    // Who sold it, when not the user signed in now (a receipt printed again later).
    std::optional<QString> seller;
};

// What can be done with a receipt after the sale: print it through the share facility, or send it
// by WhatsApp, e-mail or any other sharing target. Messages go to `host`'s window; nothing is
// shown once `host` is gone. The context lives for the whole run.
namespace ReceiptActions {

// The receipt text of the sale for this session, dated when it was sold (else now).
QString receiptText(const AppContext& context, const SaleReceipt& sale, double total, const QString& footer);

// Hands the sale's receipt (the same text "Share Receipt" sends) to the share facility under
// "Receipt #<no> - ZANO POS", writes the "receipt_shared" audit entry and says so; any failure is
// shown as "Failed to share receipt: " and the error.
QCoro::Task<void> printReceipt(QPointer<QWidget> host, AppContext& context, SaleReceipt sale);

// The sheet of WhatsApp, e-mail and other targets for the receipt text; completes when it closes.
QCoro::Task<void> showShareOptions(QPointer<QWidget> host, QString text, QString receiptNo);

// Asks for the customer's e-mail and opens a draft holding the receipt.
QCoro::Task<void> sendEmail(QPointer<QWidget> host, QString text, QString receiptNo);

// Asks for the customer's phone number and opens a WhatsApp chat holding the receipt.
QCoro::Task<void> sendWhatsApp(QPointer<QWidget> host, QString text);

}  // namespace ReceiptActions
