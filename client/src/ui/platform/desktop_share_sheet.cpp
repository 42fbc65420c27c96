/*
 * Lets the user send a text to a printer, a text file, a PDF or the clipboard. share() opens a
 * sheet and gives it a callback that maps the chosen destination to a task. The print and file
 * tasks share one contract: true when done, false when the user cancelled, and an AppException
 * when the work failed.
 */
#include "ui/platform/desktop_share_sheet.h"

#include "core/errors/app_exception.h"
#include "ui/dialog_async.h"
#include "ui/platform/receipt_page.h"
#include "ui/platform/share_sheet_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QStandardPaths>

QCoro::Task<bool> DesktopShareSheet::share(QString text, QString subject) {
    // Not a coroutine itself: it passes on the task of the function it calls. Those functions take
    // their strings by value, so a running task does not depend on this lambda or its captures
    // staying alive.
    const auto send = [text, subject](ShareSheetDialog::Destination destination) -> QCoro::Task<bool> {
        switch (destination) {
            case ShareSheetDialog::Destination::Printer:
                return print(text, subject);
            case ShareSheetDialog::Destination::File:
                return save(text, subject);
            case ShareSheetDialog::Destination::Pdf:
                return savePdf(text, subject);
            case ShareSheetDialog::Destination::Clipboard:
                break;
        }
        QGuiApplication::clipboard()->setText(text);
        // A separate lambda supplies the finished task, because a co_return directly in send would
        // turn all of send into a coroutine. It has no captures that could dangle.
        return []() -> QCoro::Task<bool> { co_return true; }();
    };
    // The dialog may be destroyed with its parent window during the wait; the QPointer then turns
    // null and the answer is false.
    QPointer<ShareSheetDialog> sheet =
        new ShareSheetDialog(QApplication::activeWindow(), text, subject, send);
    co_await execAsync(sheet);
    if (!sheet) co_return false;
    const bool sent = sheet->sent();
    // A failure counts only if nothing was sent, so a failed attempt followed by a successful one
    // does not throw.
    const std::exception_ptr failure = sent ? nullptr : sheet->lastFailure();
    sheet->deleteLater();
    if (failure) std::rethrow_exception(failure);
    co_return sent;
}

// Keeps ASCII letters and digits, spaces, "-", "_" and "."; other characters become "_". "Tab 5/é"
// gives "Tab 5__.txt", and "..." loses its dots and gives "shared.txt".
QString DesktopShareSheet::suggestedFileName(const QString& subject) {
    QString name;
    for (const QChar c : subject.trimmed()) {
        const bool safe = (c.isLetterOrNumber() && c.unicode() < 0x80) || c == QLatin1Char(' ') ||
                          c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.');
        name += safe ? c : QLatin1Char('_');
    }
    // No hidden files and no "." or ".." names.
    while (name.startsWith(QLatin1Char('.'))) name.remove(0, 1);
    if (name.trimmed().isEmpty()) name = QStringLiteral("shared");
    return name + QStringLiteral(".txt");
}

QCoro::Task<bool> DesktopShareSheet::print(QString text, QString subject) {
    // Lives in the coroutine's frame, so it stays valid while the dialog, which holds a pointer to
    // it, is open.
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(subject);
    // A receipt roll unless the user picks other paper in the dialog.
    printer.setPageLayout(ReceiptPage::rollLayout(text));
    QPointer<QPrintDialog> dialog = new QPrintDialog(&printer, QApplication::activeWindow());
    const int result = co_await execAsync(dialog);
    if (dialog) dialog->deleteLater();
    if (result != QDialog::Accepted) co_return false;

    // The dialog offers only its listed paper sizes and falls back to its default for the roll;
    // a file has no paper of its own, so the dialog's "Print to File (PDF)" keeps the receipt's page.
    if (printer.outputFormat() == QPrinter::PdfFormat) printer.setPageLayout(ReceiptPage::rollLayout(text));
    ReceiptPage::paint(printer, text);
    // Checked after painting, so an error the printer reports becomes an exception instead of a
    // true result.
    if (printer.printerState() == QPrinter::Error)
        throw AppException(QStringLiteral("The printer reported an error"));
    co_return true;
}

QCoro::Task<std::optional<QString>> DesktopShareSheet::chooseFile(QString suggestedName, QString filter,
                                                                  QString suffix) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(), QObject::tr("Save as file"),
                                                   QDir(folder).filePath(suggestedName), filter);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // Added when the user types a name without an extension: "bill" becomes "bill.txt" for the
    // suffix "txt".
    dialog->setDefaultSuffix(suffix);
    const int result = co_await execAsync(dialog);
    // A dialog that vanished is treated like a cancelled one.
    if (!dialog) co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty()) co_return std::nullopt;
    co_return chosen.first();
}

QCoro::Task<bool> DesktopShareSheet::savePdf(QString text, QString subject) {
    QString name = suggestedFileName(subject);
    // Removes the four characters of ".txt", which suggestedFileName() always appends: "Bill.txt"
    // becomes "Bill", then "Bill.pdf". A change to that ending must be matched here.
    name.chop(4);
    const std::optional<QString> path = co_await chooseFile(
        name + QStringLiteral(".pdf"), QObject::tr("PDF files (*.pdf)"), QStringLiteral("pdf"));
    if (!path) co_return false;
    if (!ReceiptPage::writePdf(text, *path))
        throw AppException(QStringLiteral("Could not save %1").arg(QDir::toNativeSeparators(*path)));
    co_return true;
}

QCoro::Task<bool> DesktopShareSheet::save(QString text, QString subject) {
    const std::optional<QString> path = co_await chooseFile(
        suggestedFileName(subject), QObject::tr("Text files (*.txt);;All files (*)"), QStringLiteral("txt"));
    if (!path) co_return false;

    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // write leaves an existing file as it was.
    QSaveFile file(*path);
    // Stops at the first step that fails, so errorString() below describes that step. Text mode
    // writes line ends in the platform's form.
    const bool written =
        file.open(QIODevice::WriteOnly | QIODevice::Text) && file.write(text.toUtf8()) >= 0 && file.commit();
    if (!written) {
        throw AppException(QStringLiteral("Could not save %1: %2")
                               .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
    }
    co_return true;
}
