/*
 * Supplies a till's sales from two places that are read apart. getTillSalesOfToday asks the
 * server, through _readAllSales, for today's records of a business and branch; queuedSales turns
 * the entries of the kPendingSalesBox box into TillSale values. The first is a coroutine that
 * waits for ensureAdminAuth and returns records as they come, the second answers at once from
 * m_store. Nothing here merges the two lists or changes the queue.
 */
#include "core/services/pocketbase_service.h"

#include "core/services/report_dates.h"
#include "core/store/box_store.h"
#include "core/time/clock.h"

#include <QJsonArray>
#include <QVariantMap>

// The till's sales of the day: those the server recorded at the till's branch, and those still in
// this device's queue. The server keeps no device on a sale, so a branch with two tills shows
// both tills' sales; the queue is this device's alone.

namespace {

// What a receipt needs, and no more: the audit and tax fields stay on the server.
const QString kTillSaleFields = QStringLiteral(
    "id,created,receipt_no,user_email,payment_method,payment_reference,total_amount,items,kra_invoice_id");
// An entry's text under this key alone decides between Waiting and Refused in queuedSale.
const QString kSyncError = QStringLiteral("sync_error");

QString tillSalesFilter(const QString& businessId, const QString& branchId, const ReportDates::Range& day) {
    QString filter = PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId);
    // Without a branch the condition is left out, so the filter takes in the sales of the whole
    // business.
    if (!branchId.isEmpty())
        filter +=
            QStringLiteral(" && ") + PocketBaseService::filterEquals(QStringLiteral("branch_id"), branchId);
    // The start belongs to the day and the end does not, so a sale made exactly at day.end is left
    // to the next range and not counted twice.
    return filter + QStringLiteral(" && ") +
           PocketBaseService::filterCondition(QStringLiteral("created"), QStringLiteral(">="), day.start) +
           QStringLiteral(" && ") +
           PocketBaseService::filterCondition(QStringLiteral("created"), QStringLiteral("<"), day.end);
}

QList<ReceiptLine> queuedLines(const QVariantList& items) {
    QList<ReceiptLine> lines;
    for (const QVariant& item : items) {
        const QVariantMap line = item.toMap();
        lines.append({line.value(QStringLiteral("name")).toString(),
                      line.value(QStringLiteral("quantity")).toLongLong(),
                      line.value(QStringLiteral("price")).toDouble()});
    }
    return lines;
}

TillSale queuedSale(const QVariantMap& entry) {
    TillSale sale;
    sale.receiptNo = entry.value(QStringLiteral("receiptNo")).toString();
    // Text that is not an ISO date leaves an invalid QDateTime; the sale is still listed.
    sale.soldAt =
        QDateTime::fromString(entry.value(QStringLiteral("createdAt")).toString(), Qt::ISODateWithMs);
    sale.total = entry.value(QStringLiteral("totalAmount")).toDouble();
    sale.paymentMethod = entry.value(QStringLiteral("paymentMethod")).toString();
    // An empty reference is not assigned, so a sale without one keeps the field's default.
    const QString reference = entry.value(QStringLiteral("paymentReference")).toString();
    if (!reference.isEmpty()) sale.paymentReference = reference;
    sale.lines = queuedLines(entry.value(QStringLiteral("items")).toList());
    sale.sellerEmail = entry.value(QStringLiteral("userEmail")).toString();
    sale.refusal = entry.value(kSyncError).toString();
    sale.state = sale.refusal.isEmpty() ? TillSale::State::Waiting : TillSale::State::Refused;
    return sale;
}

}  // namespace

// The strings are taken by value because the coroutine suspends: a reference could outlive the
// caller's string.
QCoro::Task<QList<BackendRecord>> PocketBaseService::getTillSalesOfToday(QString businessId,
                                                                         QString branchId) {
    _ensureInitialised();
    co_await ensureAdminAuth();
    const QString filter = tillSalesFilter(businessId, branchId, ReportDates::dayRange(Clock::now().date()));
    co_return co_await _readAllSales(filter, kTillSaleFields);
}

QList<TillSale> PocketBaseService::queuedSales(const QString& businessId) const {
    QList<TillSale> sales;
    // No store or no box gives an empty list, the same answer as an empty queue.
    const Box* queue = m_store ? m_store->box(kPendingSalesBox) : nullptr;
    if (!queue) return sales;
    for (const BoxKey& key : queue->keys()) {
        const QVariantMap entry = queue->get(key).toMap();
        // The box may hold entries of several businesses; those of another one are passed over and
        // stay queued.
        if (entry.value(QStringLiteral("businessId")).toString() == businessId)
            sales.append(queuedSale(entry));
    }
    return sales;
}
