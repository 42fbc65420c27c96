/*
 * Supplies the ids, record bodies, lookups and refusal messages for stock changes of an item. Ids
 * are derived from the item, and for stock records the branch too, so a repeated save arrives at
 * the same id. ledgerEntry() can then fetch what an earlier attempt left and isSameMovement()
 * tells whether it matches.
 */
#include "core/services/item_stock_writes.h"

#include "core/async/attempt.h"
#include "core/backend/backend_error.h"
#include "core/services/pocketbase_service.h"
#include "core/services/pocketbase_service_collections.h"

#include <QDebug>

using namespace Qt::StringLiterals;

namespace ItemStockWrites {

// Built from the item alone, so edits at different branches share this reference.
QString adjustmentReference(const QString& itemId) {
    return QStringLiteral("adjust_") + itemId;
}

// The branch is not part of the derived text, which is what limits an item to one opening entry.
QString openingEntryId(const QString& itemId) {
    return PocketBaseService::derivedRecordId(QStringLiteral("opening_") + itemId);
}

QJsonObject stockRecordBody(const QString& businessId, const QString& itemId, const QString& branchId,
                            qint64 quantity) {
    // Changing this text would give existing item and branch pairs a new id, and a second stock
    // record could then be made.
    const QString id =
        PocketBaseService::derivedRecordId(QStringLiteral("stock_") + itemId + u'_' + branchId);
    return QJsonObject{{u"id"_s, id},
                       {u"business_id"_s, businessId},
                       {u"item_id"_s, itemId},
                       {u"branch_id"_s, branchId},
                       {u"quantity_on_hand"_s, quantity},
                       {u"minimum_stock_level"_s, 0}};
}

QString stockRecordFilter(const QString& businessId, const QString& itemId, const QString& branchId) {
    return PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId) +
           QStringLiteral(" && ") + PocketBaseService::filterEquals(QStringLiteral("item_id"), itemId) +
           QStringLiteral(" && ") + PocketBaseService::filterEquals(QStringLiteral("branch_id"), branchId);
}

// The texts are taken by value because the coroutine may still need them after the caller's own
// are gone; `client` is a reference and must outlive the task.
QCoro::Task<std::optional<BackendRecord>> findStockRecord(BackendClient& client, QString businessId,
                                                          QString itemId, QString branchId) {
    ListOptions options(1, 1, stockRecordFilter(businessId, itemId, branchId));
    // The total is not read here, so the server need not count the matches.
    options.skipTotal = true;
    const ResultList page = co_await client.getList(Collections::stock, options);
    if (page.items.isEmpty()) co_return std::nullopt;
    co_return page.items.first();
}

QCoro::Task<std::optional<BackendRecord>> ledgerEntry(BackendClient& client, QString entryId) {
    // The failure is caught as an outcome so that a missing entry can be told from other errors.
    const Outcome<BackendRecord> entry = co_await attempt(client.getOne(Collections::stockLedger, entryId));
    if (entry) co_return *entry;
    const std::optional<BackendError> error = entry.errorAs<BackendError>();
    // Only a 404 means "no entry". Treating a lost connection the same way would make a movement
    // already recorded look as if it had never happened.
    if (!error || error->status() != 404) entry.rethrow();
    co_return std::nullopt;
}

// The quantity counts too: an entry of -3 is not the same movement as one asking for -2.
bool isSameMovement(const BackendRecord& entry, const StockBatch::LedgerEntry& asked) {
    return entry.getString(QStringLiteral("business_id")) == asked.businessId &&
           entry.getString(QStringLiteral("item_id")) == asked.itemId &&
           entry.getString(QStringLiteral("branch_id")) == asked.branchId &&
           entry.getInt(QStringLiteral("quantity_delta")) == asked.quantityDelta;
}

// Like the two below, this returns the exception; throwing it is up to the caller.
AppException figureBelowZero(const QString& branchName) {
    return AppException(QStringLiteral("The stock at %1 cannot be below zero").arg(branchName));
}

// `takenOff` is the amount removed, written as a positive number: held 2 and taken off 5 reads
// "Only 2 in stock" and "taking off 5".
AppException wouldGoBelowZero(const QString& branchName, qint64 held, qint64 takenOff) {
    return AppException(QStringLiteral("Only %1 in stock at %2: taking off %3 would leave it below zero")
                            .arg(held)
                            .arg(branchName)
                            .arg(takenOff));
}

AppException earlierSaveDiffers(const QString& branchName, qint64 earlierDelta) {
    return AppException(QStringLiteral("An earlier save of this item, whose answer was lost, already "
                                       "changed the stock at %1 by %2. Open the item again to see its stock.")
                            .arg(branchName)
                            .arg(earlierDelta));
}

}  // namespace ItemStockWrites
