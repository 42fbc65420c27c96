#include "core/services/pocketbase_service.h"

QCoro::Task<QList<BackendRecord>> PocketBaseService::getTransactions(QString businessId) {
    _ensureInitialised();
    co_await ensureAdminAuth();
    const ListOptions options(1, kTransactionsPageSize,
                              filterEquals(QStringLiteral("business_id"), businessId),
                              QStringLiteral("-date"));
    const ResultList page = co_await m_adminPb->getList(Collections::transactions, options);
    co_return page.items;
}

QCoro::Task<BackendRecord> PocketBaseService::createTransaction(QJsonObject fields, QString recordId) {
    _ensureInitialised();
    co_await ensureAdminAuth();
    if (recordId.isEmpty()) recordId = newRecordId();
    co_return co_await _createOnce(*m_adminPb, Collections::transactions, recordId, fields);
}
