/*
 * Lists the queued sales of the current business and lets the user send them or, as administrator,
 * discard one. fill() rebuilds all rows from the service whenever pendingSalesChanged arrives, so
 * neither sending nor discarding touches the list itself. Both actions are coroutines that leave
 * the event loop running, so the dialog can be closed and deleted while _discard() waits.
 */
#include "app/pending_sales_dialog.h"

#include "app/app_context.h"
#include "core/async/attempt.h"
#include "core/format/moment_text.h"
#include "core/services/pocketbase_service.h"
#include "providers/auth_provider.h"
#include "ui/busy_button.h"
#include "ui/confirm_dialog.h"
#include "ui/form_helpers.h"
#include "ui/snack_bar.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

PendingSalesDialog::PendingSalesDialog(AppContext& context, QWidget* parent)
    : QDialog(parent), m_context(context) {
    setObjectName(QStringLiteral("pendingSalesDialog"));
    setWindowTitle(tr("Sales waiting to be sent"));
    setModal(true);
    setMinimumWidth(480);

    auto* rows = new QWidget(this);
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);

    auto* buttons = new QDialogButtonBox(this);
    auto* send = new BusyButton(tr("Send Now"), this);
    send->setObjectName(QStringLiteral("sendPendingSalesButton"));
    // The task given to the button finishes only when _sendNow() does, so it spans the whole
    // sending.
    send->setAction([this]() -> QCoro::Task<> { co_await _sendNow(); });
    buttons->addButton(send, QDialogButtonBox::ActionRole);
    QPushButton* close = buttons->addButton(tr("Close"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("pendingSalesCloseButton"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dialogHeading(windowTitle(), QStringLiteral("pendingSalesTitle"), this));
    layout->addWidget(rows);
    layout->addWidget(buttons);
    connect(&m_context.service, &PocketBaseService::pendingSalesChanged, this, &PendingSalesDialog::fill);
    fill();
}

bool PendingSalesDialog::isAdmin() const {
    return m_context.auth.role().value_or(QString()) == QStringLiteral("admin");
}

void PendingSalesDialog::fill() {
    // takeAt() only detaches an entry from the layout, so the widget and the layout item are
    // deleted separately. Deleting a row also deletes the label and the Discard button, which are
    // its children.
    while (QLayoutItem* item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QString businessId = m_context.auth.businessId().value_or(QString());
    const QList<PocketBaseService::QueuedSale> sales = m_context.service.queuedSales(businessId);
    if (sales.isEmpty()) {
        auto* none = new QLabel(tr("Every sale made on this till is on the server."), this);
        none->setObjectName(QStringLiteral("pendingSalesNone"));
        m_rows->addWidget(none);
        return;
    }
    for (const PocketBaseService::QueuedSale& sale : sales) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("pendingSaleRow"));
        row->setProperty("receiptNo", sale.receiptNo);
        // All four values go into a single arg() call, which replaces the markers in one pass; a
        // "%1" inside an e-mail address or a receipt number is therefore left as it is. A time
        // that MomentText cannot read is shown as stored.
        QString text = tr("%1 — %2, sold by %3 on %4")
                           .arg(sale.receiptNo, m_context.auth.formatPrice(sale.totalAmount), sale.userEmail,
                                MomentText::ofStored(sale.madeAt).value_or(sale.madeAt));
        text += QLatin1Char('\n') + (sale.refusal.isEmpty() ? tr("Waiting to be sent")
                                                            : tr("Refused by the server: ") + sale.refusal);
        auto* label = new QLabel(text, row);
        label->setObjectName(QStringLiteral("pendingSaleText"));
        label->setWordWrap(true);
        // The text holds an e-mail address and the server's reason; as plain text, any markup in
        // them is shown literally and not rendered.
        label->setTextFormat(Qt::PlainText);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->addWidget(label, 1);
        if (isAdmin()) {
            auto* discard = new QPushButton(tr("Discard"), row);
            discard->setObjectName(QStringLiteral("discardPendingSaleButton"));
            // A copy for the lambda, because `sale` refers to an element of a list that is gone
            // when fill() returns.
            const QString receiptNo = sale.receiptNo;
            connect(discard, &QPushButton::clicked, this, [this, receiptNo] { _discard(receiptNo); });
            line->addWidget(discard);
        }
        m_rows->addWidget(row);
    }
}

QCoro::Task<void> PendingSalesDialog::_sendNow() {
    // Held by value, so a change of session while the sending is under way cannot alter the id in
    // use.
    const std::optional<QString> businessId = m_context.auth.businessId();
    if (!businessId) co_return;
    co_await m_context.service.syncPendingSales(*businessId);
}

// The receipt number is taken by value: it then lives in the coroutine and survives the row and
// button that started it, which fill() may delete meanwhile.
QCoro::Task<void> PendingSalesDialog::_discard(QString receiptNo) {
    // The dialog may be deleted during either wait, so `self` is checked after each one before a
    // member is used.
    QPointer<PendingSalesDialog> self(this);
    const bool sure = co_await ConfirmDialog::askAsync(
        this, tr("Discard Sale"),
        tr("Sale %1 will never be recorded: its stock stays and it leaves no income. Discard it?")
            .arg(receiptNo),
        tr("Discard"));
    // Closing the dialog or answering no ends here, before the service is asked for anything.
    if (!self || !sure) co_return;
    // The ids and the e-mail address are read after the question is answered, so they belong to
    // the session of that moment. attempt() hands a failure back as an Outcome, which the message
    // below tells apart from success.
    const Outcome<void> discarded = co_await attempt(
        m_context.service.discardQueuedSale(m_context.auth.businessId().value_or(QString()), receiptNo,
                                            m_context.service.currentUserEmail().value_or(QString()),
                                            m_context.auth.userId().value_or(QString())));
    if (!self) co_return;
    SnackBar::show(this, discarded ? tr("Sale %1 discarded").arg(receiptNo)
                                   : tr("Could not discard the sale: ") +
                                         PocketBaseService::_formatErrorMessage(discarded.error));
}
