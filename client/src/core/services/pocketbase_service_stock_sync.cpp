#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"
#include "core/errors/error_text.h"

#include <QDebug>
#include <QHash>

using namespace Qt::StringLiterals;

// Both repairs read every page of the business's stock records and items, so that a business with
// thousands of them is consolidated or synchronised whole.

namespace {

QString businessFilter(const QString& businessId) {
    return PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId);
}

QJsonObject consolidatedStock(const QString& businessId, const QString& itemId, const QString& branchId,
                              qint64 quantity) {
    return QJsonObject{{u"business_id"_s, businessId},
                       {u"item_id"_s, itemId},
                       {u"branch_id"_s, branchId},
                       {u"quantity_on_hand"_s, quantity},
                       {u"minimum_stock_level"_s, 0}};
}

QJsonObject numberField(const QString& field, qint64 value) {
    return QJsonObject{{field, value}};
}

QJsonObject textField(const QString& field, const QString& value) {
    return QJsonObject{{field, value}};
}

}  // namespace

QCoro::Task<void> PocketBaseService::syncStockFromItems(QString businessId) {
    co_await ensureAdminAuth();
    BackendClient& admin = *m_adminPb;
    const QList<BackendRecord> items =
        co_await admin.getFullList(Collections::items, businessFilter(businessId));

    // The branch for items without one, looked up once when the first such item comes.
    std::optional<QString> fallbackBranch;
    for (const BackendRecord& item : items) {
        QString branchId = item.getString(QStringLiteral("branch_id"));
        if (branchId.isEmpty()) {
            if (!fallbackBranch) {
                const std::optional<BackendRecord> defaultBranch = co_await getDefaultBranch(businessId);
                const QList<BackendRecord> branches = co_await getBranches(businessId);
                fallbackBranch = defaultBranch        ? defaultBranch->id()
                                 : branches.isEmpty() ? QString()
                                                      : branches.first().id();
            }
            branchId = *fallbackBranch;
            if (branchId.isEmpty()) {
                qWarning().noquote() << QStringLiteral(
                                            "⚠️ Item %1 has no branch and no branches exist, skipping")
                                            .arg(item.id());
                continue;
            }
            const Outcome<BackendRecord> assigned = co_await attempt(admin.update(
                Collections::items, item.id(), textField(QStringLiteral("branch_id"), branchId)));
            if (assigned)
                qInfo().noquote() << QStringLiteral("✅ Assigned item %1 to default branch").arg(item.id());
            else
                qWarning().noquote() << QStringLiteral("⚠️ Could not update item %1: %2")
                                            .arg(item.id(), assigned.errorText());
        }
        co_await _getOrCreateStockRecord(businessId, item.id(), branchId);
    }
}

QCoro::Task<QJsonObject> PocketBaseService::consolidateStockToBranch(QString businessId,
                                                                     QString targetBranchId) {
    co_await ensureAdminAuth();
    BackendClient& admin = *m_adminPb;
    qInfo().noquote() << QStringLiteral("🔄 Consolidating all stock to branch: ") + targetBranchId;

    const QList<BackendRecord> stock =
        co_await admin.getFullList(Collections::stock, businessFilter(businessId));
    const QList<BackendRecord> items =
        co_await admin.getFullList(Collections::items, businessFilter(businessId));

    QStringList order;
    QHash<QString, qint64> totals;
    for (const BackendRecord& record : stock) {
        const QString itemId = record.getString(QStringLiteral("item_id"));
        if (itemId.isEmpty()) continue;
        if (!totals.contains(itemId)) order.append(itemId);
        totals[itemId] += record.getInt(QStringLiteral("quantity_on_hand"));
    }
    for (const BackendRecord& item : items) {
        const qint64 itemStock = item.getInt(QStringLiteral("stock_qty"));
        if (totals.contains(item.id()) || itemStock <= 0) continue;
        order.append(item.id());
        totals.insert(item.id(), itemStock);
    }
    qInfo().noquote() << QStringLiteral("📊 Found %1 items with stock to consolidate").arg(order.size());

    int deleted = 0;
    for (const BackendRecord& record : stock) {
        const Outcome<void> removed = co_await attempt(admin.deleteRecord(Collections::stock, record.id()));
        if (removed)
            ++deleted;
        else
            qWarning().noquote() << QStringLiteral("⚠️ Failed to delete stock %1: %2")
                                        .arg(record.id(), removed.errorText());
    }
    qInfo().noquote() << QStringLiteral("🗑️ Deleted %1 stock records").arg(deleted);

    int consolidated = 0;
    qint64 units = 0;
    for (const QString& itemId : order) {
        const qint64 total = totals.value(itemId);
        if (total <= 0) continue;
        const Outcome<BackendRecord> created = co_await attempt(
            admin.create(Collections::stock, consolidatedStock(businessId, itemId, targetBranchId, total)));
        if (!created) {
            qWarning().noquote() << QStringLiteral("❌ Failed to create stock for item %1: %2")
                                        .arg(itemId, created.errorText());
            continue;
        }
        const Outcome<BackendRecord> updated = co_await attempt(
            admin.update(Collections::items, itemId, numberField(QStringLiteral("stock_qty"), total)));
        if (!updated)
            qWarning().noquote()
                << QStringLiteral("⚠️ Could not update item %1: %2").arg(itemId, updated.errorText());
        ++consolidated;
        units += total;
    }
    qInfo().noquote() << QStringLiteral("📝 Consolidation completed – stock records updated.");
    qInfo().noquote() << QStringLiteral("✅ Created %1 stock records with %2 total units at branch %3")
                             .arg(consolidated)
                             .arg(units)
                             .arg(targetBranchId);
    co_return QJsonObject{{u"items_consolidated"_s, consolidated},
                          {u"total_units"_s, units},
                          {u"target_branch_id"_s, targetBranchId}};
}
