/*
 * Reads and records a business's transactions on the server. Both methods wait for ensureSignedIn
 * before they use m_pb. createTransaction writes the record first and then an audit entry built
 * from the server's answer.
 */
#include "core/services/pocketbase_service.h"

namespace {

// What a transaction's entry repeats of it.
const QStringList kTransactionDetails = {QStringLiteral("type"), QStringLiteral("category"),
                                         QStringLiteral("amount"), QStringLiteral("description"),
                                         QStringLiteral("date")};

}  // namespace

QCoro::Task<QList<BackendRecord>> PocketBaseService::getTransactions(QString businessId) {
    _ensureInitialised();
    co_await ensureSignedIn();
    // Page 1 only, latest date first: beyond kTransactionsPageSize the oldest transactions are not
    // returned.
    const ListOptions options(1, kTransactionsPageSize,
                              filterEquals(QStringLiteral("business_id"), businessId),
                              QStringLiteral("-date"));
    const ResultList page = co_await m_pb->getList(Collections::transactions, options);
    co_return page.items;
}

QCoro::Task<BackendRecord> PocketBaseService::createTransaction(QJsonObject fields, QString recordId) {
    _ensureInitialised();
    co_await ensureSignedIn();
    // A caller that may repeat the request has to pass its own id; with an empty one each call
    // gets a new id and records another transaction.
    if (recordId.isEmpty()) recordId = newRecordId();
    const BackendRecord transaction =
        co_await _createOnce(*m_pb, Collections::transactions, recordId, fields);
    QJsonObject details;
    details.insert(QStringLiteral("transaction_id"), transaction.id());
    // The values come from the returned record, not from the fields passed in, so the audit entry
    // repeats what the server answered.
    for (const QString& field : kTransactionDetails) details.insert(field, transaction.value(field));
    co_await _auditChange(AuditAction::transactionRecorded, details, recordId);
    co_return transaction;
}
