/*
 * Builds the sheet and runs one choice at a time. A destination button starts choose(), which
 * locks those buttons, awaits the sender, then records the outcome and shows it in the status
 * line. The records behind sent() and lastFailure() outlast the single choice: a later failure
 * does not undo a success, and a later success does not erase a failure. Whoever opened the sheet
 * has to weigh the two after it closes.
 */
#include "ui/platform/share_sheet_dialog.h"

#include "core/async/attempt.h"
#include "core/errors/app_exception.h"

#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString doneText(ShareSheetDialog::Destination destination) {
    // Without a default label the compiler can warn when a new destination is not handled. File
    // leaves the switch for the shared return at the end.
    switch (destination) {
        case ShareSheetDialog::Destination::Printer:
            return QObject::tr("Sent to the printer.");
        case ShareSheetDialog::Destination::Pdf:
            return QObject::tr("Saved as PDF.");
        case ShareSheetDialog::Destination::Clipboard:
            return QObject::tr("Copied.");
        case ShareSheetDialog::Destination::File:
            break;
    }
    return QObject::tr("Saved.");
}

}  // namespace

ShareSheetDialog::ShareSheetDialog(QWidget* parent, const QString& text, const QString& subject, Sender send)
    : QDialog(parent), m_send(std::move(send)) {
    setObjectName(QStringLiteral("shareSheet"));
    setWindowTitle(subject.isEmpty() ? tr("Share") : subject);
    setModal(true);

    auto* heading = new QLabel(subject, this);
    heading->setObjectName(QStringLiteral("shareSheetSubject"));
    // Keeps QLabel from reading a subject that contains tags as rich text.
    heading->setTextFormat(Qt::PlainText);
    heading->setVisible(!subject.isEmpty());
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    heading->setFont(headingFont);

    // Receipts are laid out in fixed-width columns.
    auto* preview = new QPlainTextEdit(text, this);
    preview->setObjectName(QStringLiteral("shareSheetText"));
    preview->setReadOnly(true);
    preview->setLineWrapMode(QPlainTextEdit::NoWrap);
    preview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const QFontMetrics metrics(preview->font());
    // Room for 36 columns and 22 lines, so a 32-column receipt shows without scrolling sideways.
    preview->setMinimumSize(metrics.horizontalAdvance(QLatin1Char('M')) * 36, metrics.lineSpacing() * 22);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("shareSheetStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->hide();

    auto* buttons = new QDialogButtonBox(this);
    // Flat before it joins the box: style sheets read the property when the button is polished.
    auto* close = new QPushButton(tr("Close"));
    close->setObjectName(QStringLiteral("shareCloseButton"));
    close->setFlat(true);
    // The box takes ownership of the button. The reject role makes a click emit rejected(), which
    // is connected to reject() below.
    buttons->addButton(close, QDialogButtonBox::RejectRole);
    const auto addDestination = [&](const QString& label, const char* name, Destination destination) {
        // Buttons with the action role do not accept or reject the dialog, so the sheet stays open
        // for another choice.
        QPushButton* button = buttons->addButton(label, QDialogButtonBox::ActionRole);
        button->setObjectName(QLatin1String(name));
        // The destination is captured by value because the connection outlives the constructor.
        // The returned task is dropped; the coroutine runs on without it.
        connect(button, &QPushButton::clicked, this, [this, destination] { choose(destination); });
        m_destinations.append(button);
        return button;
    };
    addDestination(tr("Print…"), "sharePrintButton", Destination::Printer)->setDefault(true);
    addDestination(tr("Save as PDF…"), "sharePdfButton", Destination::Pdf);
    addDestination(tr("Copy"), "shareCopyButton", Destination::Clipboard);
    addDestination(tr("Save as file…"), "shareSaveButton", Destination::File);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(preview);
    layout->addWidget(m_status);
    layout->addWidget(buttons);
}

QCoro::Task<void> ShareSheetDialog::choose(Destination destination) {
    // One choice at a time: a second press while the print dialog is up does nothing.
    if (m_running) co_return;
    m_running = true;
    // Close is not in this list, so the user can leave the sheet while a choice is still running.
    for (QPushButton* button : m_destinations) button->setEnabled(false);
    QPointer<ShareSheetDialog> self(this);
    // Keeps the sender alive should the sheet go while the choice runs.
    const Sender send = m_send;
    // A failure comes back as part of the outcome, so the buttons are unlocked after it as well.
    const Outcome<bool> sent = co_await attempt(send(destination));
    // The sheet was deleted during the wait: no member may be touched from here on, not even
    // m_running.
    if (!self) co_return;
    m_running = false;
    for (QPushButton* button : m_destinations) button->setEnabled(true);
    if (!sent) {
        m_lastFailure = sent.error;
        const std::optional<AppException> own = sent.errorAs<AppException>();
        m_status->setText(own ? own->message() : sent.errorText());
    } else if (*sent) {
        m_sent = true;
        m_status->setText(doneText(destination));
    } else {
        // Cancelled: the message of an earlier choice goes, while m_sent and m_lastFailure keep
        // their values.
        m_status->clear();
    }
    m_status->setVisible(!m_status->text().isEmpty());
}
