#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"

#include <QDebug>

namespace {

const QString kBranchId = QStringLiteral("branch_id");
const QString kStockQty = QStringLiteral("stock_qty");
const QString kQuantityOnHand = QStringLiteral("quantity_on_hand");

// Built outside the coroutines: g++ 12 rejects string literals in braced initialisers inside one.
QJsonObject mainStoreBody(const QString& businessId) {
    return QJsonObject{{QStringLiteral("business_id"), businessId},
                       {QStringLiteral("branch_name"), QStringLiteral("Main Store")},
                       {QStringLiteral("is_active"), true}};
}

QJsonObject stockBody(const QString& businessId, const QString& itemId, const QString& branchId) {
    return QJsonObject{{QStringLiteral("business_id"), businessId},
                       {QStringLiteral("item_id"), itemId},
                       {kBranchId, branchId}};
}

QJsonObject stockBodyWithQuantity(const QString& businessId, const QString& itemId, const QString& branchId,
                                  qint64 quantity) {
    QJsonObject body = stockBody(businessId, itemId, branchId);
    body.insert(QStringLiteral("quantity_on_hand"), quantity);
    body.insert(QStringLiteral("minimum_stock_level"), 0);
    return body;
}

QJsonObject quantityBody(qint64 quantity) {
    return QJsonObject{{kQuantityOnHand, quantity}};
}

void logWarning(const QString& prefix, const QString& error) {
    qWarning().noquote() << prefix + error;
}

}  // namespace

QCoro::Task<BackendRecord> PocketBaseService::createItem(QString businessId, QJsonObject data,
                                                         QString recordId) {
    co_await ensureAdminAuth();
    data.insert(QStringLiteral("business_id"), businessId);

    if (data.value(kBranchId).toString().trimmed().isEmpty()) {
        const std::optional<BackendRecord> home = co_await getDefaultBranch(businessId);
        QString branchId = home ? home->id() : QString();
        if (branchId.isEmpty()) {
            const QList<BackendRecord> branches = co_await getBranches(businessId);
            if (!branches.isEmpty()) branchId = branches.first().id();
        }
        if (branchId.isEmpty())
            data.remove(kBranchId);
        else
            data.insert(kBranchId, branchId);
    }

    // With an id chosen by the form, a save repeated after a lost answer finds its item instead of
    // making a second one.
    QCoro::Task<BackendRecord> creation = recordId.isEmpty()
                                              ? m_adminPb->create(Collections::items, data)
                                              : _createOnce(*m_adminPb, Collections::items, recordId, data);
    const Outcome<BackendRecord> created = co_await attempt(std::move(creation));
    if (!created) {
        logWarning(QStringLiteral("❌ Item creation failed: "), created.errorText());
        created.rethrow();
    }
    const BackendRecord item = *created;

    // The first stock lies at the default branch, whatever branch the item calls home.
    const Outcome<QString> stockBranch = co_await attempt([&]() -> QCoro::Task<QString> {
        const std::optional<BackendRecord> fallback = co_await getDefaultBranch(businessId);
        if (fallback) co_return fallback->id();
        co_return (co_await m_adminPb->create(Collections::branches, mainStoreBody(businessId))).id();
    });
    QString branchId;
    if (stockBranch) {
        branchId = *stockBranch;
    } else {
        logWarning(QStringLiteral("⚠️ Failed to get/create branch: "), stockBranch.errorText());
        ListOptions first(1, 1, filterEquals(QStringLiteral("business_id"), businessId));
        const ResultList page = co_await m_adminPb->getList(Collections::branches, first);
        if (!page.items.isEmpty())
            branchId = page.items.first().id();
        else
            branchId = (co_await m_adminPb->create(Collections::branches, mainStoreBody(businessId))).id();
    }

    const qint64 quantity = item.getInt(kStockQty);
    const Outcome<BackendRecord> stock =
        co_await attempt(m_adminPb->create(Collections::stock, stockBody(businessId, item.id(), branchId)));
    if (stock) {
        if (quantity > 0) {
            // The record exists: a second one for the same item and branch would double the stock,
            // so a failure here is only reported.
            const Outcome<BackendRecord> set =
                co_await attempt(m_adminPb->update(Collections::stock, stock->id(), quantityBody(quantity)));
            if (!set)
                logWarning(QStringLiteral("⚠️ Could not set the first stock of item %1 to %2: ")
                               .arg(item.id())
                               .arg(quantity),
                           set.errorText());
        }
        co_return item;
    }
    logWarning(QStringLiteral("⚠️ Approach 1 failed: "), stock.errorText());
    const Outcome<BackendRecord> withQuantity = co_await attempt(m_adminPb->create(
        Collections::stock, stockBodyWithQuantity(businessId, item.id(), branchId, quantity)));
    if (!withQuantity) {
        logWarning(QStringLiteral("⚠️ Approach 2 failed: "), withQuantity.errorText());
        qWarning().noquote() << QStringLiteral(
                                    "⚠️ Could not create stock record for item %1. Sales will use "
                                    "item.stock_qty as fallback.")
                                    .arg(item.id());
    }
    co_return item;
}

QCoro::Task<BackendRecord> PocketBaseService::updateItem(QString itemId, QJsonObject data) {
    co_await ensureAdminAuth();
    const BackendRecord item = co_await m_adminPb->update(Collections::items, itemId, data);

    const QString givenBranch = data.value(kBranchId).toString();
    if (data.contains(kStockQty)) {
        const QString businessId = item.getString(QStringLiteral("business_id"));
        const QString branchId = givenBranch.isEmpty() ? item.getString(kBranchId) : givenBranch;
        if (!branchId.isEmpty()) {
            const qint64 quantity = data.value(kStockQty).toInteger();
            const Outcome<void> set = co_await attempt([&]() -> QCoro::Task<void> {
                const BackendRecord stock = co_await _getOrCreateStockRecord(businessId, itemId, branchId);
                co_await m_adminPb->update(Collections::stock, stock.id(), quantityBody(quantity));
            });
            if (!set) logWarning(QStringLiteral("⚠️ Failed to update stock: "), set.errorText());
        }
    }
    if (!givenBranch.isEmpty()) {
        const Outcome<BackendRecord> stock = co_await attempt(
            _getOrCreateStockRecord(item.getString(QStringLiteral("business_id")), itemId, givenBranch));
        if (!stock)
            logWarning(QStringLiteral("⚠️ Failed to create stock for new branch: "), stock.errorText());
    }
    co_return item;
}

QCoro::Task<QList<BackendRecord>> PocketBaseService::getBottleItems(QString businessId) {
    const Outcome<ResultList> page = co_await attempt([&]() -> QCoro::Task<ResultList> {
        co_await ensureAdminAuth();
        ListOptions options(1, 30,
                            filterEquals(QStringLiteral("business_id"), businessId) +
                                QStringLiteral(" && item_type = \"bottle\""),
                            QStringLiteral("name"));
        co_return co_await m_adminPb->getList(Collections::items, options);
    });
    if (!page) {
        logWarning(QStringLiteral("❌ getBottleItems failed: "), page.errorText());
        co_return QList<BackendRecord>{};
    }
    co_return page->items;
}

QCoro::Task<void> PocketBaseService::deleteItem(QString itemId) {
    co_await ensureAdminAuth();
    co_await m_adminPb->deleteRecord(Collections::items, itemId);
}
