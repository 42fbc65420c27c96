/*
 * Sends a set of stock changes as one batch and does the reads that come before it: items by id,
 * and a check that a ledger entry is not there yet. _sendStockBatch gives none when the server has
 * no batches, which tells the caller to make the changes singly; other failures throw.
 */
#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"
#include "core/backend/backend_error.h"
#include "core/backend/not_found.h"
#include "core/services/stock_batch.h"

#include <QDebug>

// What receiving an order, consolidating and a stock take share: the one request that carries all
// their changes, and the reads that prepare it.

namespace {

// An empty list would give an empty string and so an invalid "()" in the filter; the loop in
// _itemsById does not run for one.
QString anyId(const QStringList& ids) {
    QStringList terms;
    for (const QString& id : ids) terms.append(PocketBaseService::filterEquals(QStringLiteral("id"), id));
    return terms.join(QStringLiteral(" || "));
}

}  // namespace

QCoro::Task<std::optional<QList<BatchAnswer>>> PocketBaseService::_sendStockBatch(
    QList<BatchRequest> requests) {
    const Outcome<QList<BatchAnswer>> sent = co_await attempt(m_pb->batch(std::move(requests)));
    if (sent) {
        m_serverTakesBatches = true;
        co_return *sent;
    }
    const std::optional<BackendError> error = sent.errorAs<BackendError>();
    if (error && error->status() != 0 && StockBatch::hasNoBatches(*error)) {
        qInfo().noquote() << QStringLiteral("The server applies no batches; changing stock step by step");
        m_serverTakesBatches = false;
        co_return std::nullopt;
    }
    const std::optional<StockBatch::Refusal> refusal = error ? StockBatch::refusalOf(*error) : std::nullopt;
    // The caller gets the status and response of the refusal found inside the batch error, not
    // those of the batch as a whole.
    if (refusal) throw BackendError(error->url(), refusal->status, refusal->response);
    sent.rethrow();
    co_return std::nullopt;
}

QCoro::Task<QHash<QString, BackendRecord>> PocketBaseService::_itemsById(QString businessId,
                                                                         QStringList itemIds) {
    itemIds.removeDuplicates();
    itemIds.removeAll(QString());
    QHash<QString, BackendRecord> items;
    // A few dozen ids to a request keep the query well inside any URL limit.
    constexpr qsizetype kIdsPerRequest = 40;
    // For 95 ids this makes three requests, of 40, 40 and 15. Ids the server does not return are
    // simply absent from the result.
    for (qsizetype from = 0; from < itemIds.size(); from += kIdsPerRequest) {
        const QString filter = filterEquals(QStringLiteral("business_id"), businessId) +
                               QStringLiteral(" && (") + anyId(itemIds.mid(from, kIdsPerRequest)) +
                               QStringLiteral(")");
        const QList<BackendRecord> page = co_await m_pb->getFullList(Collections::items, filter);
        for (const BackendRecord& item : page) items.insert(item.id(), item);
    }
    co_return items;
}

QCoro::Task<bool> PocketBaseService::_claimLedgerEntry(QJsonObject entry) {
    const QString id = entry.value(QStringLiteral("id")).toString();
    // False means the entry was already written, so its change must not be made again. Only a
    // clear not-found leads to creating it; other errors are passed on.
    const Outcome<BackendRecord> existing = co_await attempt(m_pb->getOne(Collections::stockLedger, id));
    if (existing) co_return false;
    if (!isNotFound(existing.error)) existing.rethrow();
    co_await m_pb->create(Collections::stockLedger, entry);
    co_return true;
}
