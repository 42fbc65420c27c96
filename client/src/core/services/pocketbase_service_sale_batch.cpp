#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"
#include "core/backend/backend_error.h"
#include "core/errors/app_exception.h"
#include "core/errors/stock_shortage.h"
#include "core/services/sale_bodies.h"
#include "core/services/sale_record_ids.h"
#include "core/services/stock_batch.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>

using namespace Qt::StringLiterals;

// A sale as one batch: every line's stock decrement and ledger entry, the items' stock totals,
// the sale record and its audit entry go to the server together and are applied in one
// transaction, or not at all. The server keeps stock on hand from going below zero and receipt
// numbers unique within a business, so a sale that would oversell, or that was recorded already
// by an attempt whose answer was lost, changes nothing.

namespace {

QString anyOf(const QString& field, const QStringList& values) {
    QStringList terms;
    for (const QString& value : values) terms.append(PocketBaseService::filterEquals(field, value));
    return QStringLiteral("(") + terms.join(QStringLiteral(" || ")) + QStringLiteral(")");
}

QString branchStockFilter(const QString& businessId, const QString& branchId, const QStringList& itemIds) {
    return PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId) +
           QStringLiteral(" && ") + PocketBaseService::filterEquals(QStringLiteral("branch_id"), branchId) +
           QStringLiteral(" && ") + anyOf(QStringLiteral("item_id"), itemIds);
}

QString itemIdOf(const QJsonObject& line) {
    return line.value(QStringLiteral("item_id")).toString();
}

qint64 quantityOf(const QJsonObject& line) {
    return line.value(QStringLiteral("quantity")).toInteger(0);
}

QString nameOf(const QJsonObject& line) {
    const QJsonValue name = line.value(QStringLiteral("name"));
    return name.isString() ? name.toString() : QStringLiteral("Unknown");
}

QJsonObject ledgerEntry(const QString& id, const SaleRequest& sale, const QJsonObject& line,
                        const QString& itemName, const std::optional<QString>& periodId) {
    return StockBatch::ledgerEntryBody({id, sale.businessId, itemIdOf(line), sale.branchId, -quantityOf(line),
                                        QStringLiteral("sale"), sale.receiptNo, sale.userId, itemName,
                                        periodId});
}

// The sale's own records under their derived ids.
QJsonObject saleRecord(const SaleRequest& sale, const SaleLines& resolved) {
    QJsonObject body = SaleBodies::saleRecord(sale, resolved);
    body.insert(u"id"_s, SaleRecordIds::sale(sale.businessId, sale.receiptNo));
    return body;
}

QJsonObject auditEntry(const SaleRequest& sale, const SaleLines& resolved) {
    QJsonObject body = SaleBodies::auditEntry(sale, resolved);
    body.insert(u"id"_s, SaleRecordIds::auditEntry(sale.businessId, sale.receiptNo));
    return body;
}

qint64 onHand(const std::optional<BackendRecord>& stockRecord) {
    return stockRecord ? stockRecord->getInt(QStringLiteral("quantity_on_hand")) : 0;
}

// The item's name as the server holds it; empty for an item it no longer has.
QString itemNameOf(const PocketBaseService::ResolvedItems& items, qsizetype line) {
    const BackendRecord& item = items.records[line];
    return items.readFromServer.contains(item.id()) ? item.getString(QStringLiteral("name")) : QString();
}

template <typename Refusal>
Refusal refusedAtCheck(Refusal refusal) {
    qWarning().noquote() << QStringLiteral("❌ Sale creation failed during branch stock validation: ") +
                                refusal.message();
    return refusal;
}

const QString kPatch = QStringLiteral("PATCH");
const QString kPost = QStringLiteral("POST");

}  // namespace

QCoro::Task<QList<std::optional<BackendRecord>>> PocketBaseService::_stockRecordsForLines(QString businessId,
                                                                                          QString branchId,
                                                                                          SaleLines lines) {
    QStringList itemIds;
    for (const QJsonObject& line : lines)
        if (!itemIds.contains(itemIdOf(line))) itemIds.append(itemIdOf(line));
    QHash<QString, BackendRecord> byItem;
    if (!itemIds.isEmpty()) {
        ListOptions options(1, 500, branchStockFilter(businessId, branchId, itemIds), {}, true);
        const ResultList page = co_await m_pb->getList(Collections::stock, options);
        for (const BackendRecord& record : page.items) {
            const QString itemId = record.getString(QStringLiteral("item_id"));
            if (!byItem.contains(itemId)) byItem.insert(itemId, record);
        }
    }
    QList<std::optional<BackendRecord>> records;
    for (const QJsonObject& line : lines) {
        const auto found = byItem.constFind(itemIdOf(line));
        records.append(found == byItem.constEnd() ? std::nullopt : std::optional<BackendRecord>(*found));
    }
    co_return records;
}

QCoro::Task<std::optional<BackendRecord>> PocketBaseService::_recordSaleInOneBatch(SaleRequest sale,
                                                                                   SaleLines resolved,
                                                                                   ResolvedItems items,
                                                                                   QList<bool> deducted) {
    BackendClient& client = *m_pb;

    // The stock check, one line at a time in order, on the records read in one request. A line
    // whose branch holds no record yet takes the full check, which starts the record of an item
    // that has none anywhere at its home branch.
    QList<std::optional<BackendRecord>> records =
        co_await _stockRecordsForLines(sale.businessId, sale.branchId, resolved);
    QList<QString> stockIds(resolved.size());
    for (qsizetype i = 0; i < resolved.size(); ++i) {
        if (deducted[i]) continue;
        const QJsonObject& line = resolved[i];
        const qint64 quantity = quantityOf(line);
        if (quantity < 1)
            throw refusedAtCheck(AppException(QStringLiteral("Invalid quantity for ") + nameOf(line)));
        if (!records[i]) {
            co_await getStockForBranch(sale.businessId, itemIdOf(line), sale.branchId);
            const QList<std::optional<BackendRecord>> again =
                co_await _stockRecordsForLines(sale.businessId, sale.branchId, SaleLines(1, line));
            records[i] = again.first();
        }
        const qint64 available = onHand(records[i]);
        if (available < quantity) {
            const QString branchName = co_await branchNameOf(sale.businessId, sale.branchId);
            throw refusedAtCheck(StockShortage(nameOf(line), branchName, available, quantity));
        }
        stockIds[i] = records[i]->id();
    }

    const std::optional<BackendRecord> period = co_await getOpenStockPeriod(sale.businessId, sale.branchId);
    const std::optional<QString> periodId = period ? std::optional<QString>(period->id()) : std::nullopt;

    QList<BatchRequest> requests;
    QList<qsizetype> lineOfRequest;  // the line a stock request serves, -1 for the others
    QHash<QString, qint64> soldOfItem;
    QStringList itemOrder;
    for (qsizetype i = 0; i < resolved.size(); ++i) {
        if (deducted[i]) continue;
        const QJsonObject& line = resolved[i];
        const QString itemId = itemIdOf(line);
        if (!soldOfItem.contains(itemId)) itemOrder.append(itemId);
        soldOfItem[itemId] += quantityOf(line);
        requests.append(
            BatchRequest(kPatch, BackendClient::recordUrl(Collections::stock, stockIds[i]),
                         StockBatch::quantityChange(QStringLiteral("quantity_on_hand"), -quantityOf(line))));
        lineOfRequest.append(i);
        requests.append(
            BatchRequest(kPost, BackendClient::recordsUrl(Collections::stockLedger),
                         ledgerEntry(SaleRecordIds::ledgerEntry(sale.businessId, sale.receiptNo, i), sale,
                                     line, itemNameOf(items, i), periodId)));
        lineOfRequest.append(-1);
    }
    // An item the server lost since it was cached has no total to move, and must not hold the sale back.
    for (const QString& itemId : std::as_const(itemOrder)) {
        if (!items.readFromServer.contains(itemId)) continue;
        requests.append(StockBatch::itemTotalChange(itemId, -soldOfItem.value(itemId)));
        lineOfRequest.append(-1);
    }
    const qsizetype saleIndex = requests.size();
    requests.append(
        BatchRequest(kPost, BackendClient::recordsUrl(Collections::sales), saleRecord(sale, resolved)));
    lineOfRequest.append(-1);
    // The entry names the sale's own seller, whoever is signed in when a queued sale goes.
    requests.append(
        BatchRequest(kPost, BackendClient::recordsUrl(Collections::auditLogs), auditEntry(sale, resolved)));

    const Outcome<QList<BatchAnswer>> sent = co_await attempt(client.batch(requests));
    if (sent) {
        qInfo().noquote() << QStringLiteral("✅ Sale created successfully: ") + sale.receiptNo;
        m_serverTakesBatches = true;
        co_return BackendRecord::fromJson(sent->at(saleIndex).body);
    }
    const std::optional<BackendError> error = sent.errorAs<BackendError>();
    if (!error || error->status() == 0) sent.rethrow();
    if (StockBatch::hasNoBatches(*error)) {
        qInfo().noquote() << QStringLiteral("The server applies no batches; recording sales step by step");
        m_serverTakesBatches = false;
        co_return std::nullopt;
    }
    const std::optional<StockBatch::Refusal> refusal = StockBatch::refusalOf(*error);
    if (!refusal) sent.rethrow();
    // The sale may be on the server already: an earlier sending of this batch went through unheard
    // (its records, under the same ids and receipt number, are what refused this one).
    const std::optional<BackendRecord> recorded =
        co_await _findSaleByReceipt(sale.businessId, sale.receiptNo);
    if (recorded) {
        qWarning().noquote() << QStringLiteral("⚠️ Sale already recorded: ") + sale.receiptNo;
        co_return *recorded;
    }
    const qsizetype line = refusal->index < lineOfRequest.size() ? lineOfRequest[refusal->index] : -1;
    if (line >= 0 && refusal->refusesField(QStringLiteral("quantity_on_hand"))) {
        qWarning().noquote() << QStringLiteral("❌ Insufficient stock at the batch: ") +
                                    nameOf(resolved[line]);
        const QString branchName = co_await branchNameOf(sale.businessId, sale.branchId);
        throw AppException(QStringLiteral("Stock deduction failed for %1 at branch %2")
                               .arg(nameOf(resolved[line]), branchName));
    }
    throw BackendError(error->url(), refusal->status, refusal->response);
}
