/*
 * Shows how many sales of the signed-in business still wait in the service's queue. refresh() runs
 * at construction and on each change of the queue or the session, and sets number, tooltip and
 * visibility together, so the three agree. A click opens PendingSalesDialog, and a queued sale
 * that gets recorded is announced in a snack bar.
 */
#include "app/pending_sales_button.h"

#include "app/app_context.h"
#include "app/pending_sales_dialog.h"
#include "core/services/pocketbase_service.h"
#include "providers/auth_provider.h"
#include "ui/icons.h"
#include "ui/snack_bar.h"

#include <QPointer>

PendingSalesButton::PendingSalesButton(AppContext& context, QWidget* parent)
    : BadgeButton(parent), m_context(context) {
    setObjectName(QStringLiteral("pendingSalesButton"));
    setIcon(Icons::named(Icon::Refresh, Qt::white));
    setIconSize({24, 24});
    setMinimumSize(44, 40);
    setAutoRaise(true);
    setAccessibleName(tr("Sales waiting to be sent"));
    connect(&m_context.service, &PocketBaseService::pendingSalesChanged, this, &PendingSalesButton::refresh);
    connect(&m_context.auth, &AuthProvider::changed, this, &PendingSalesButton::refresh);
    connect(this, &QToolButton::clicked, this, &PendingSalesButton::showSummary);
    // A sale that waited and is now on the server (also one whose lost answer had recorded it).
    connect(
        &m_context.service, &PocketBaseService::queuedSaleRecorded, this,
        [this](const QString& receiptNo) { SnackBar::show(this, tr("Sale %1 is recorded").arg(receiptNo)); });
    refresh();
}

bool PendingSalesButton::isAdmin() const {
    // A session without a role counts as not being an administrator.
    return m_context.auth.role().value_or(QString()) == QStringLiteral("admin");
}

// Returns an empty string when no business is signed in or nothing waits; as a tooltip, that shows
// nothing.
QString PendingSalesButton::summary() const {
    const std::optional<QString>& businessId = m_context.auth.businessId();
    if (!businessId) return {};
    const PocketBaseService::PendingSales pending = m_context.service.pendingSales(*businessId);
    if (pending.count == 0) return {};
    // %n takes the count and lets a translation pick the plural form. left(19) cuts the stored
    // time after the seconds: 2024-05-01T10:20:30.123Z would become 2024-05-01T10:20:30.
    QString text = tr("%n sale(s) waiting to be sent to the server.", nullptr, pending.count) +
                   QLatin1Char('\n') +
                   tr("Oldest: %1, made %2").arg(pending.oldestReceiptNo, pending.oldestQueuedAt.left(19));
    if (isAdmin() && !pending.refusals.isEmpty())
        text += QStringLiteral("\n\n") + tr("Refused by the server:") + QLatin1Char('\n') +
                pending.refusals.join(QLatin1Char('\n'));
    return text;
}

void PendingSalesButton::refresh() {
    const std::optional<QString>& businessId = m_context.auth.businessId();
    // Without a business the count is 0, which hides the button below.
    const int count = businessId ? m_context.service.pendingSales(*businessId).count : 0;
    setCount(count);
    setToolTip(summary());
    setVisible(count > 0);
}

void PendingSalesButton::showSummary() {
    QPointer<PendingSalesDialog> dialog = new PendingSalesDialog(m_context, window());
    // open() does not wait for the dialog, so nobody here can delete it afterwards; it does so
    // itself on closing.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}
