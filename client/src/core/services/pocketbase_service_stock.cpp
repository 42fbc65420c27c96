#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"
#include "core/backend/backend_error.h"
#include "core/errors/app_exception.h"
#include "core/errors/error_text.h"

#include <QDebug>

using namespace Qt::StringLiterals;

// Branch stock is changed with the server's atomic `field-`/`field+` modifiers rather than by
// writing back a quantity computed on the device: two devices selling the same item at the same
// branch at the same moment then both count, and a decrement that went below zero is put back.

namespace {

const QString kQuantityOnHand = QStringLiteral("quantity_on_hand");
const QString kStockQty = QStringLiteral("stock_qty");

// Bodies and filters are built outside the coroutines: g++ 12 rejects string literals in braced
// initialisers inside one.
QString stockFilter(const QString& businessId, const QString& itemId, const QString& branchId) {
    return PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId) +
           QStringLiteral(" && ") + PocketBaseService::filterEquals(QStringLiteral("item_id"), itemId) +
           QStringLiteral(" && ") + PocketBaseService::filterEquals(QStringLiteral("branch_id"), branchId);
}

QJsonObject stockIds(const QString& businessId, const QString& itemId, const QString& branchId) {
    return QJsonObject{{u"business_id"_s, businessId}, {u"item_id"_s, itemId}, {u"branch_id"_s, branchId}};
}

QJsonObject stockIdsWithDefaults(const QString& businessId, const QString& itemId, const QString& branchId) {
    QJsonObject body = stockIds(businessId, itemId, branchId);
    body.insert(kQuantityOnHand, 0);
    body.insert(QStringLiteral("minimum_stock_level"), 0);
    return body;
}

QJsonObject fieldValue(const QString& field, qint64 value) {
    return QJsonObject{{field, value}};
}

// PATCH body that changes a number field on the server by `delta`, atomically.
QJsonObject fieldChange(const QString& field, qint64 delta) {
    return delta < 0 ? QJsonObject{{field + QLatin1Char('-'), -delta}}
                     : QJsonObject{{field + QLatin1Char('+'), delta}};
}

QJsonObject ledgerBody(const QString& actionType, const QString& branchId, const QString& businessId,
                       qint64 quantityDelta, const QString& itemId, const QString& reference,
                       const std::optional<QString>& stockPeriodId, const QString& userId,
                       const QString& itemName) {
    QJsonObject body{{u"business_id"_s, businessId}, {u"item_id"_s, itemId},
                     {u"branch_id"_s, branchId},     {u"quantity_delta"_s, quantityDelta},
                     {u"action_type"_s, actionType}, {u"reference_id"_s, reference},
                     {u"user_id"_s, userId},         {u"item_name"_s, itemName}};
    if (stockPeriodId && !stockPeriodId->isEmpty())
        body.insert(QStringLiteral("stock_period_id"), *stockPeriodId);
    return body;
}

QString openPeriodFilter(const QString& businessId, const QString& branchId) {
    return PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId) +
           QStringLiteral(" && ") + PocketBaseService::filterEquals(QStringLiteral("branch_id"), branchId) +
           QStringLiteral(" && ") +
           PocketBaseService::filterEquals(QStringLiteral("status"), QStringLiteral("open"));
}

QString itemByNameFilter(const QString& businessId, const QString& name) {
    return PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId) +
           QStringLiteral(" && ") + PocketBaseService::filterEquals(QStringLiteral("name"), name);
}

// The server refused a record because it would break a unique rule: 400 with field errors.
bool isRefusedWithFieldErrors(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const BackendError& backendError) {
        return backendError.status() == 400 &&
               !backendError.response().value(QStringLiteral("data")).toObject().isEmpty();
    } catch (...) {
        return false;
    }
}

// A 400 whose field errors name `field`.
bool refusesField(const std::exception_ptr& error, const QString& field) {
    try {
        std::rethrow_exception(error);
    } catch (const BackendError& backendError) {
        return backendError.status() == 400 &&
               backendError.response().value(QStringLiteral("data")).toObject().contains(field);
    } catch (...) {
        return false;
    }
}

QCoro::Task<std::optional<BackendRecord>> findStockRecord(BackendClient& admin, QString businessId,
                                                          QString itemId, QString branchId) {
    const ResultList page = co_await admin.getList(
        Collections::stock, ListOptions(1, 1, stockFilter(businessId, itemId, branchId)));
    if (page.items.isEmpty()) co_return std::nullopt;
    co_return page.items.first();
}

// A creation refused by the unique rule means another device created the record meanwhile.
QCoro::Task<std::optional<BackendRecord>> recordCreatedElsewhere(BackendClient& admin,
                                                                 std::exception_ptr error, QString businessId,
                                                                 QString itemId, QString branchId) {
    if (!isRefusedWithFieldErrors(error)) co_return std::nullopt;
    const std::optional<BackendRecord> existing =
        co_await findStockRecord(admin, businessId, itemId, branchId);
    if (existing)
        qInfo().noquote() << QStringLiteral("📦 Stock record created meanwhile; using ") + existing->id();
    co_return existing;
}

QString ledgerOfStockRecordFilter(const BackendRecord& stockRecord) {
    return PocketBaseService::filterEquals(QStringLiteral("business_id"),
                                           stockRecord.getString(QStringLiteral("business_id"))) +
           QStringLiteral(" && ") +
           PocketBaseService::filterEquals(QStringLiteral("item_id"),
                                           stockRecord.getString(QStringLiteral("item_id"))) +
           QStringLiteral(" && ") +
           PocketBaseService::filterEquals(QStringLiteral("branch_id"),
                                           stockRecord.getString(QStringLiteral("branch_id")));
}

// Whether a branch record below 1 may take over the item-wide stock_qty: only while its stock has
// never moved. A record that sales, transfers or receipts have moved holds its true quantity even
// at 0, and under concurrent sales the item number lags behind it, so taking that number over
// would bring back stock that was already sold.
// - A record this very call created has never moved, whatever its timestamps say (two clock reads
//   on the server may differ for a record nobody changed).
// - Any other record must show no change since its creation and no movement in the ledger. The
//   ledger alone is not enough: a sale writes its entry only after taking the stock off, so a
//   record sold out a moment ago may have no entry yet.
QCoro::Task<bool> stockNeverMoved(BackendClient& admin, BackendRecord stockRecord, bool createdNow) {
    if (createdNow) co_return true;
    if (stockRecord.updated() != stockRecord.created()) co_return false;
    ListOptions options(1, 1, ledgerOfStockRecordFilter(stockRecord));
    options.skipTotal = true;
    const ResultList movements = co_await admin.getList(Collections::stockLedger, options);
    co_return movements.items.isEmpty();
}

// Synchronisation from item stock for a branch record holding less than 1: gives the item's
// stock_qty after writing it into the record, or none when the record keeps its quantity.
QCoro::Task<std::optional<qint64>> takeOverItemStock(BackendClient& admin, BackendRecord stockRecord,
                                                     bool createdNow) {
    const QString itemId = stockRecord.getString(QStringLiteral("item_id"));
    const bool neverMoved = co_await stockNeverMoved(admin, stockRecord, createdNow);
    if (!neverMoved) {
        qInfo().noquote() << QStringLiteral("📦 Branch stock of item %1 has moved before; keeping %2")
                                 .arg(itemId)
                                 .arg(stockRecord.getInt(kQuantityOnHand));
        co_return std::nullopt;
    }
    const BackendRecord item = co_await admin.getOne(Collections::items, itemId);
    const qint64 itemStock = item.getInt(kStockQty);
    if (itemStock <= 0) co_return std::nullopt;
    co_await admin.update(Collections::stock, stockRecord.id(), fieldValue(kQuantityOnHand, itemStock));
    qInfo().noquote() << QStringLiteral("📦 Branch stock synchronised from item stock: %1").arg(itemStock);
    co_return itemStock;
}

// Changes a number field of a record atomically by minus `quantity` and gives the value that
// resulted, or none (after putting the quantity back) when it went below zero.
QCoro::Task<std::optional<qint64>> takeOff(BackendClient& admin, QString collection, QString recordId,
                                           QString field, qint64 quantity) {
    const Outcome<BackendRecord> changed =
        co_await attempt(admin.update(collection, recordId, fieldChange(field, -quantity)));
    // A server that keeps the field from going below zero refuses the change instead.
    if (!changed && refusesField(changed.error, field)) {
        qWarning().noquote() << QStringLiteral("📦 The server refused to go below zero; nothing taken off");
        co_return std::nullopt;
    }
    changed.rethrow();
    const BackendRecord after = *changed;
    const qint64 left = after.getInt(field);
    if (left >= 0) co_return left;
    co_await admin.update(collection, recordId, fieldChange(field, quantity));
    qWarning().noquote() << QStringLiteral("📦 Another sale took the stock first; %1 put back").arg(quantity);
    co_return std::nullopt;
}

// The stock record of an item at a branch, and whether this call created it.
struct StockRecordLookup {
    BackendRecord record;
    bool createdNow = false;
};

// Creates the stock record of an item at a branch, starting at `initialQuantity` when given (else
// at the server's default); a record another device created meanwhile is used instead.
QCoro::Task<StockRecordLookup> createStockRecord(BackendClient& admin, QString businessId, QString itemId,
                                                 QString branchId, std::optional<qint64> initialQuantity) {
    QJsonObject body = stockIds(businessId, itemId, branchId);
    if (initialQuantity) body.insert(kQuantityOnHand, *initialQuantity);
    const Outcome<BackendRecord> first = co_await attempt(admin.create(Collections::stock, body));
    if (first) co_return StockRecordLookup{*first, true};
    qWarning().noquote() << QStringLiteral("⚠️ Stock record creation failed, retrying with defaults: ") +
                                first.errorText();
    const std::optional<BackendRecord> createdMeanwhile =
        co_await recordCreatedElsewhere(admin, first.error, businessId, itemId, branchId);
    if (createdMeanwhile) co_return StockRecordLookup{*createdMeanwhile, false};

    QJsonObject withDefaults = stockIdsWithDefaults(businessId, itemId, branchId);
    if (initialQuantity) withDefaults.insert(kQuantityOnHand, *initialQuantity);
    const Outcome<BackendRecord> second = co_await attempt(admin.create(Collections::stock, withDefaults));
    if (second) co_return StockRecordLookup{*second, true};
    qWarning().noquote() << QStringLiteral("❌ Stock record creation with defaults failed: ") +
                                second.errorText();
    const std::optional<BackendRecord> createdElsewhere =
        co_await recordCreatedElsewhere(admin, second.error, businessId, itemId, branchId);
    if (createdElsewhere) co_return StockRecordLookup{*createdElsewhere, false};
    throw AppException(QStringLiteral(
        "Could not create stock record. Please add default values to the stock collection schema."));
}

// The stock record of an item at a branch, created when missing. `fromItemStock` (a stock check):
// the new record holds the item's stock_qty from the start. Created at 0 and taken over afterwards, it
// would show 0 for a moment: a second device finding it then would take it over as well, possibly
// after the first had sold from it, and bring that sale's quantity back.
QCoro::Task<StockRecordLookup> findOrCreateStockRecord(BackendClient& admin, QString businessId,
                                                       QString itemId, QString branchId,
                                                       bool fromItemStock = false) {
    const std::optional<BackendRecord> found = co_await findStockRecord(admin, businessId, itemId, branchId);
    if (found) co_return StockRecordLookup{*found, false};
    std::optional<qint64> initialQuantity;
    if (fromItemStock) {
        const Outcome<BackendRecord> item = co_await attempt(admin.getOne(Collections::items, itemId));
        if (item && item->getInt(kStockQty) > 0) initialQuantity = item->getInt(kStockQty);
    }
    co_return co_await createStockRecord(admin, businessId, itemId, branchId, initialQuantity);
}

void logInsufficient(qint64 available, qint64 required) {
    qWarning().noquote()
        << QStringLiteral("❌ Insufficient stock: available=%1, required=%2").arg(available).arg(required);
}

QString lineName(const QJsonObject& line) {
    const QJsonValue name = line.value(QStringLiteral("name"));
    return name.isString() ? name.toString() : QStringLiteral("Unknown");
}

}  // namespace

QCoro::Task<BackendRecord> PocketBaseService::_getOrCreateStockRecord(QString businessId, QString itemId,
                                                                      QString branchId) {
    co_await ensureAdminAuth();
    co_return (co_await findOrCreateStockRecord(*m_adminPb, businessId, itemId, branchId)).record;
}

QCoro::Task<qint64> PocketBaseService::getStockForBranch(QString businessId, QString itemId,
                                                         QString branchId) {
    std::optional<StockRecordLookup> lookup;
    try {
        co_await ensureAdminAuth();
        lookup = co_await findOrCreateStockRecord(*m_adminPb, businessId, itemId, branchId,
                                                  /*fromItemStock=*/true);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("⚠️ Could not read branch stock, using item stock: ") +
                                    errorText(std::current_exception());
    }

    if (lookup) {
        const qint64 quantity = lookup->record.getInt(kQuantityOnHand);
        if (quantity < 1) {
            try {
                const std::optional<qint64> taken =
                    co_await takeOverItemStock(*m_adminPb, lookup->record, lookup->createdNow);
                if (taken) co_return *taken;
            } catch (...) {
                qWarning().noquote() << QStringLiteral("⚠️ Stock sync from item failed: ") +
                                            errorText(std::current_exception());
            }
        }
        co_return quantity;
    }

    try {
        co_await ensureAdminAuth();
        const BackendRecord item = co_await m_adminPb->getOne(Collections::items, itemId);
        co_return item.getInt(kStockQty);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("❌ Could not read item stock: ") +
                                    errorText(std::current_exception());
    }
    co_return 0;
}

QCoro::Task<void> PocketBaseService::_validateBranchStockForItems(QString businessId, QString branchId,
                                                                  SaleLines lines) {
    for (const QJsonObject& line : lines) {
        const QString itemId = line.value(QStringLiteral("item_id")).toString();
        const QString name = lineName(line);
        const qint64 quantity = line.value(QStringLiteral("quantity")).toInteger(0);
        if (quantity < 1) throw AppException(QStringLiteral("Invalid quantity for ") + name);

        const qint64 available = co_await getStockForBranch(businessId, itemId, branchId);
        if (available < quantity)
            throw AppException(
                QStringLiteral("Insufficient stock for %1 at branch %2 (available: %3, required: %4)")
                    .arg(name, branchId)
                    .arg(available)
                    .arg(quantity));
    }
}

QCoro::Task<BackendRecord> PocketBaseService::_resolveItemRecord(QString businessId, QString itemId,
                                                                 QString itemName) {
    co_await ensureAdminAuth();
    const QString id = itemId.trimmed();
    if (!id.isEmpty()) {
        try {
            co_return co_await m_adminPb->getOne(Collections::items, id);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("⚠️ Item %1 not found by id: %2")
                                        .arg(id, errorText(std::current_exception()));
        }
    }

    const QString name = itemName.trimmed();
    if (!name.isEmpty()) {
        try {
            const ResultList page = co_await m_adminPb->getList(
                Collections::items, ListOptions(1, 1, itemByNameFilter(businessId, name)));
            if (!page.items.isEmpty()) co_return page.items.first();
            qWarning().noquote() << QStringLiteral("⚠️ No item named \"%1\" on the server").arg(name);
        } catch (...) {
            qWarning().noquote() << QStringLiteral("⚠️ Item lookup by name failed: ") +
                                        errorText(std::current_exception());
        }
        if (std::optional<BackendRecord> cached = _findCachedItemByName(businessId, name)) co_return *cached;
    }

    throw AppException(QStringLiteral("Could not resolve item record for \"%1\" (%2)").arg(itemName, itemId));
}

std::optional<BackendRecord> PocketBaseService::_findCachedItemByName(const QString& businessId,
                                                                      const QString& name) const {
    const QString sought = name.trimmed();
    if (sought.isEmpty()) return std::nullopt;
    QList<BackendRecord> cached;
    try {
        cached = _getCachedItems(businessId);
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("⚠️ Item cache unreadable: ") + errorText(error);
        return std::nullopt;
    }
    for (const BackendRecord& record : cached)
        if (record.getString(QStringLiteral("name")).trimmed() == sought) return record;
    const QString soughtLower = sought.toLower();
    for (const BackendRecord& record : cached)
        if (record.getString(QStringLiteral("name")).trimmed().toLower() == soughtLower) return record;
    return std::nullopt;
}

QCoro::Task<bool> PocketBaseService::deductStockForSale(QString branchId, QString businessId, QString itemId,
                                                        qint64 quantity, QString reference, QString userId) {
    co_await ensureAdminAuth();
    BackendClient& admin = *m_adminPb;

    std::optional<BackendRecord> stockRecord;
    bool createdNow = false;
    qint64 available = 0;
    try {
        const StockRecordLookup lookup =
            co_await findOrCreateStockRecord(admin, businessId, itemId, branchId);
        stockRecord = lookup.record;
        createdNow = lookup.createdNow;
        available = stockRecord->getInt(kQuantityOnHand);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("⚠️ No branch stock record, using item stock: ") +
                                    errorText(std::current_exception());
    }
    if (!stockRecord) available = (co_await admin.getOne(Collections::items, itemId)).getInt(kStockQty);

    if (stockRecord && available < 1) {
        try {
            const std::optional<qint64> taken = co_await takeOverItemStock(admin, *stockRecord, createdNow);
            if (taken) available = *taken;
        } catch (...) {
            qWarning().noquote() << QStringLiteral("⚠️ Stock sync from item failed: ") +
                                        errorText(std::current_exception());
        }
    }

    if (available < quantity) {
        logInsufficient(available, quantity);
        co_return false;
    }

    if (stockRecord) {
        const Outcome<std::optional<qint64>> takenOff = co_await attempt(
            takeOff(admin, Collections::stock, stockRecord->id(), kQuantityOnHand, quantity));
        const std::optional<qint64> left = takenOff ? *takenOff : std::nullopt;
        if (!takenOff) {
            qWarning().noquote() << QStringLiteral("❌ Branch stock update failed, updating item stock: ") +
                                        takenOff.errorText();
            co_await admin.update(Collections::items, itemId, fieldValue(kStockQty, available - quantity));
        } else if (!left) {
            logInsufficient(available, quantity);
            co_return false;
        } else {
            try {
                co_await admin.update(Collections::items, itemId, fieldValue(kStockQty, *left));
            } catch (...) {
                qWarning().noquote() << QStringLiteral("⚠️ Item stock update failed: ") +
                                            errorText(std::current_exception());
            }
        }
    } else {
        const std::optional<qint64> left =
            co_await takeOff(admin, Collections::items, itemId, kStockQty, quantity);
        if (!left) {
            logInsufficient(available, quantity);
            co_return false;
        }
    }

    const std::optional<BackendRecord> period = co_await getOpenStockPeriod(businessId, branchId);
    std::optional<QString> periodId;
    if (period) periodId = period->id();
    co_await _writeLedger(QStringLiteral("sale"), branchId, businessId, -quantity, itemId, reference,
                          periodId, userId);
    co_return true;
}

QCoro::Task<std::optional<BackendRecord>> PocketBaseService::getOpenStockPeriod(QString businessId,
                                                                                QString branchId) {
    try {
        co_await ensureAdminAuth();
        const ResultList page = co_await m_adminPb->getList(
            Collections::stockPeriods,
            ListOptions(1, 1, openPeriodFilter(businessId, branchId), QStringLiteral("-created")));
        if (!page.items.isEmpty()) co_return page.items.first();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Error checking open stock period: ") +
                                    errorText(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<void> PocketBaseService::_writeLedger(QString actionType, QString branchId, QString businessId,
                                                  qint64 quantityDelta, QString itemId, QString reference,
                                                  std::optional<QString> stockPeriodId, QString userId) {
    co_await ensureAdminAuth();
    QString itemName;
    try {
        itemName = (co_await m_adminPb->getOne(Collections::items, itemId)).getString(QStringLiteral("name"));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("⚠️ Could not read item name for ledger: ") +
                                    errorText(std::current_exception());
    }
    co_await m_adminPb->create(Collections::stockLedger,
                               ledgerBody(actionType, branchId, businessId, quantityDelta, itemId, reference,
                                          stockPeriodId, userId, itemName));
    qInfo().noquote()
        << QStringLiteral("✅ Ledger entry created: %1, delta: %2").arg(actionType).arg(quantityDelta);
}
