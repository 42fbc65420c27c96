/*
 * Turns a sale and the current session into receipt text and passes text to the share sheet, a
 * mail draft or a WhatsApp link. Printing also goes through the share sheet and adds an audit
 * entry, while the share options work on finished text and write none. The flows are coroutines
 * that suspend while a dialog or sheet is open, so they hold the host as a QPointer and their
 * texts by value. After each wait the host or dialog may be gone, and it is checked again before
 * use.
 */
#include "features/cart/receipt_actions.h"

#include "app/app_context.h"
#include "core/async/attempt.h"
#include "core/errors/app_exception.h"
#include "core/platform/share_sheet.h"
#include "core/platform/url_opener.h"
#include "core/services/pocketbase_service.h"
#include "core/services/receipt_links.h"
#include "features/cart/customer_contact_dialog.h"
#include "features/cart/share_options_sheet.h"
#include "providers/auth_provider.h"
#include "ui/dialog_async.h"
#include "ui/platform/platform.h"
#include "ui/snack_bar.h"

#include <QJsonObject>

namespace {

const QString kShareFailed = QStringLiteral("Failed to share receipt: ");

// The host is checked at the moment of the message, since it may have been destroyed while the
// calling coroutine was suspended.
void tell(const QPointer<QWidget>& host, const QString& text) {
    if (host) SnackBar::show(host, text);
}

QString nonEmpty(const std::optional<QString>& text) {
    return text.value_or(QString());
}

QString seller(const AppContext& context) {
    // An empty name counts as missing, just like an absent one: with a name of "" and an e-mail
    // set, the receipt shows the e-mail.
    if (const auto name = context.auth.userName(); name && !name->isEmpty()) return *name;
    if (const auto email = context.service.currentUserEmail(); email && !email->isEmpty()) return *email;
    return QStringLiteral("Unknown");
}

// Built outside the coroutine: g++ 12 rejects string literals in braced initialisers inside one.
QJsonObject sharedDetails(const QString& receiptNo) {
    return QJsonObject{{QStringLiteral("receipt_no"), receiptNo}};
}

// Opens `url`, or tells `failure` when nothing on the device takes it.
void openOrTell(const QPointer<QWidget>& host, const QUrl& url, const QString& failure) {
    UrlOpener& opener = Platform::urlOpener();
    // open() is tried only when canOpen() agrees; a no from either one leads to the same message.
    const bool opened = opener.canOpen(url) && opener.open(url);
    if (!opened) tell(host, failure);
}

// The customer's address from the dialog, or none when it was cancelled or left empty.
QCoro::Task<std::optional<QString>> askContact(QPointer<QWidget> host, CustomerContactDialog::Kind kind) {
    if (!host) co_return std::nullopt;
    // The dialog is a child of the host's window and is destroyed with it, even during the wait.
    // The QPointer then reads null and the answer is none.
    QPointer<CustomerContactDialog> dialog = new CustomerContactDialog(kind, host->window());
    const int result = co_await execAsync(dialog);
    if (!dialog) co_return std::nullopt;
    // Read before the dialog is handed to deleteLater(), so the result no longer depends on it.
    const QString contact = dialog->contact();
    dialog->deleteLater();
    if (result != QDialog::Accepted || contact.isEmpty()) co_return std::nullopt;
    co_return contact;
}

}  // namespace

namespace ReceiptActions {

// The total printed is the `total` argument; sale.total is not read here, so callers that want the
// sale's own total must pass it. Missing business details become empty strings, except the name,
// which has a fixed fallback.
QString receiptText(const AppContext& context, const SaleReceipt& sale, double total, const QString& footer) {
    const AuthProvider& auth = context.auth;
    ReceiptDetails receipt;
    receipt.businessName = auth.businessName().value_or(QStringLiteral("ZANO POS"));
    receipt.businessAddress = nonEmpty(auth.businessAddress());
    receipt.businessPhone = nonEmpty(auth.businessPhone());
    receipt.businessEmail = nonEmpty(auth.businessEmail());
    receipt.date = sale.soldAt.value_or(QDateTime::currentDateTime());
    receipt.lines = sale.lines;
    receipt.total = total;
    receipt.kraInvoiceId = sale.kraInvoiceId;
    receipt.taxInvoiceFollows = !sale.recorded;
    receipt.paymentMethod = sale.paymentMethod;
    receipt.paymentReference = sale.paymentReference;
    receipt.receiptNo = sale.receiptNo;
    // Set only for a sale that names its own seller; otherwise the signed-in user is shown, by
    // name, then e-mail, then "Unknown".
    receipt.seller = sale.seller.value_or(seller(context));
    receipt.footer = footer;
    return ReceiptPrinter::generateReceiptText(receipt);
}

QCoro::Task<void> printReceipt(QPointer<QWidget> host, AppContext& context, SaleReceipt sale) {
    // Only a receipt that went somewhere is said to be shared and kept in the audit log.
    const Outcome<bool> shared = co_await attempt([&]() -> QCoro::Task<bool> {
        // The lambda can capture by reference because this coroutine waits for it, which keeps
        // `sale` and the other parameters alive in its frame until the attempt ends.
        const QString text = receiptText(context, sale, sale.total, ReceiptPrinter::kSaleFooter);
        const bool sent = co_await Platform::shareSheet().share(
            text, QStringLiteral("Receipt #") + sale.receiptNo + QStringLiteral(" - ZANO POS"));
        // False means the share facility reported that nothing was sent. That is no error, but it
        // ends here so that no audit entry is written.
        if (!sent) co_return false;
        const std::optional<QString> userId = context.auth.userId();
        if (!userId) throw AppException(QStringLiteral("No user is signed in"));
        co_await context.service.logAuditAction(AuditAction::receiptShared, sharedDetails(sale.receiptNo),
                                                nonEmpty(context.service.currentUserEmail()), *userId);
        co_return true;
    });
    // There are three endings: an error shows its text, true says the receipt was shared, and
    // false says it was not printed or shared. `*shared` may be read only after the error case is
    // ruled out.
    if (!shared)
        tell(host, kShareFailed + shared.errorText());
    else
        tell(host, *shared ? QObject::tr("Receipt shared - you can now print it")
                           : QObject::tr("The receipt was not printed or shared"));
}

QCoro::Task<void> showShareOptions(QPointer<QWidget> host, QString text, QString receiptNo) {
    if (!host) co_return;
    // Captures copies, so the sheet can call it without relying on this frame's parameters. It is
    // not a coroutine itself: it only picks a task and returns it.
    const auto run = [host, text, receiptNo](ShareOptionsSheet::Option option) -> QCoro::Task<void> {
        switch (option) {
            case ShareOptionsSheet::Option::WhatsApp:
                return sendWhatsApp(host, text);
            case ShareOptionsSheet::Option::Email:
                return sendEmail(host, text, receiptNo);
            case ShareOptionsSheet::Option::Other:
                break;
        }
        // A coroutine lambda keeps its captures in the closure object, and this one is a temporary
        // that dies with the return statement. It therefore captures nothing and takes all values
        // as parameters, which are copied into the coroutine's own frame.
        return [](QPointer<QWidget> host, QString text, QString receiptNo) -> QCoro::Task<void> {
            const Outcome<bool> shared =
                co_await attempt(Platform::shareSheet().share(text, QStringLiteral("Receipt ") + receiptNo));
            // Only an error is told. A share that completes with false, as when nothing was sent,
            // stays silent here, unlike in printReceipt().
            if (!shared) tell(host, kShareFailed + shared.errorText());
        }(host, text, receiptNo);
    };
    QPointer<ShareOptionsSheet> sheet = new ShareOptionsSheet(run, host->window());
    co_await execAsync(sheet);
    // The sheet may already have been destroyed together with the host's window.
    if (sheet) sheet->deleteLater();
}

QCoro::Task<void> sendEmail(QPointer<QWidget> host, QString text, QString receiptNo) {
    const std::optional<QString> address = co_await askContact(host, CustomerContactDialog::Kind::Email);
    if (!address) co_return;
    openOrTell(host, ReceiptLinks::emailUrl(*address, receiptNo, text),
               QObject::tr("Cannot open email client"));
}

QCoro::Task<void> sendWhatsApp(QPointer<QWidget> host, QString text) {
    const std::optional<QString> number = co_await askContact(host, CustomerContactDialog::Kind::Phone);
    if (!number) co_return;
    openOrTell(host, ReceiptLinks::whatsAppUrl(*number, text), QObject::tr("Cannot open WhatsApp"));
}

}  // namespace ReceiptActions
