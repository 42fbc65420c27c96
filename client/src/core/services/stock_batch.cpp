/*
 * Builds the parts of a batch that move stock, and reads the error that comes back when the batch
 * fails. Quantities are sent as changes rather than as new values, so no current quantity has to
 * be read first. On failure, refusalOf finds the request at fault and its answer, which
 * refusesField then searches for a field.
 */
#include "core/services/stock_batch.h"

#include "core/services/pocketbase_service_collections.h"

using namespace Qt::StringLiterals;

namespace StockBatch {

QJsonObject ledgerEntryBody(const LedgerEntry& entry) {
    QJsonObject body{{u"id"_s, entry.id},
                     {u"business_id"_s, entry.businessId},
                     {u"item_id"_s, entry.itemId},
                     {u"branch_id"_s, entry.branchId},
                     {u"quantity_delta"_s, entry.quantityDelta},
                     {u"action_type"_s, entry.actionType},
                     {u"reference_id"_s, entry.reference},
                     {u"user_id"_s, entry.userId},
                     {u"item_name"_s, entry.itemName}};
    if (entry.periodId && !entry.periodId->isEmpty())
        body.insert(QStringLiteral("stock_period_id"), *entry.periodId);
    return body;
}

QJsonObject quantityChange(const QString& field, qint64 delta) {
    // The sign moves into the key and the number stays positive: -5 on stock_qty gives
    // "stock_qty-": 5. A delta of 0 takes the "+" form.
    return delta < 0 ? QJsonObject{{field + QLatin1Char('-'), -delta}}
                     : QJsonObject{{field + QLatin1Char('+'), delta}};
}

BatchRequest itemTotalChange(const QString& itemId, qint64 delta) {
    return BatchRequest(QStringLiteral("PATCH"), BackendClient::recordUrl(Collections::items, itemId),
                        quantityChange(QStringLiteral("stock_qty"), delta));
}

bool Refusal::refusesField(const QString& field) const {
    return response.value(QStringLiteral("data")).toObject().contains(field);
}

std::optional<Refusal> refusalOf(const BackendError& error) {
    // A missing step on this path yields an empty object, so an error of another shape reaches the
    // loop with nothing in it and ends as nullopt.
    const QJsonObject requests = error.response()
                                     .value(QStringLiteral("data"))
                                     .toObject()
                                     .value(QStringLiteral("requests"))
                                     .toObject();
    for (auto it = requests.begin(); it != requests.end(); ++it) {
        bool isIndex = false;
        // The keys are request positions written as text, so "2" means index 2. The first key that
        // reads as a number decides the result.
        const qsizetype index = it.key().toLongLong(&isIndex);
        if (!isIndex) continue;
        const QJsonObject response = it.value().toObject().value(QStringLiteral("response")).toObject();
        return Refusal{index, response.value(QStringLiteral("code")).toInt(), response};
    }
    return std::nullopt;
}

bool hasNoBatches(const BackendError& error) {
    // Judges by the status of the whole call; the code of a single refused request is in
    // Refusal::status.
    return error.status() == 404 || error.status() == 403;
}

}  // namespace StockBatch
