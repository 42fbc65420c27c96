/*
 * Serves a business's stock ledger in two shapes: the stored records as they are, and flat JSON
 * rows in which ids are paired with readable names. The second builds on the first: it takes the
 * same newest entries, fetches branches, items and periods one request after another, turns each
 * list into an id-to-name map and resolves every entry in memory. Ledger, items and periods are
 * each read as a single page, so a lookup can miss, and the row then carries a fallback value.
 */
#include "core/services/pocketbase_service.h"

#include <QHash>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLedgerPageSize = 200;
constexpr int kLedgerPeriodsPageSize = 500;
constexpr int kLedgerItemsPageSize = 500;

QString businessFilter(const QString& businessId) {
    return PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId);
}

QHash<QString, QString> namesById(const QList<BackendRecord>& records, const QString& field) {
    QHash<QString, QString> names;
    for (const BackendRecord& record : records) names.insert(record.id(), record.getString(field));
    return names;
}

// A whole number as stored; a fraction or text that is not a whole number counts as 0.
qint64 wholeNumber(const QJsonValue& value) {
    if (value.isDouble()) {
        const double number = value.toDouble();
        // The cast drops any fraction, so only whole numbers survive the comparison: 3.0 becomes 3
        // and matches, while 2.5 becomes 2, differs and yields 0.
        return number == double(qint64(number)) ? qint64(number) : 0;
    }
    bool ok = false;
    // A missing or null value becomes empty text here, which does not parse and so counts as 0.
    const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
    return ok ? parsed : 0;
}

}  // namespace

QCoro::Task<QList<BackendRecord>> PocketBaseService::getStockLedger(QString businessId) {
    co_await ensureSignedIn();
    // Newest first, so the page limit cuts off the oldest entries.
    const ResultList page = co_await m_pb->getList(
        Collections::stockLedger,
        ListOptions(1, kLedgerPageSize, businessFilter(businessId), QStringLiteral("-created")));
    co_return page.items;
}

QCoro::Task<QList<QJsonObject>> PocketBaseService::getEnhancedStockLedger(QString businessId) {
    co_await ensureSignedIn();
    const QList<BackendRecord> entries = co_await getStockLedger(businessId);
    const QList<BackendRecord> branches = co_await getBranches(businessId);
    const QList<BackendRecord> items =
        (co_await m_pb->getList(Collections::items,
                                ListOptions(1, kLedgerItemsPageSize, businessFilter(businessId))))
            .items;
    const QList<BackendRecord> periods = co_await getStockPeriods(businessId, kLedgerPeriodsPageSize);

    const QHash<QString, QString> branchNames = namesById(branches, QStringLiteral("branch_name"));
    const QHash<QString, QString> itemNames = namesById(items, QStringLiteral("name"));
    const QHash<QString, QString> periodNames = namesById(periods, QStringLiteral("period_name"));

    QList<QJsonObject> enhanced;
    enhanced.reserve(entries.size());
    for (const BackendRecord& entry : entries) {
        const QString itemId = entry.getString(QStringLiteral("item_id"));
        // The name written on the entry wins over the item's current one, so renaming an item
        // leaves such rows unchanged; the map serves entries stored without a name.
        QString itemName = entry.getString(QStringLiteral("item_name"));
        if (itemName.isEmpty()) itemName = itemNames.value(itemId);
        if (itemName.isEmpty()) itemName = QStringLiteral("Unknown Item");
        const QString branchId = entry.getString(QStringLiteral("branch_id"));
        const QString periodId = entry.getString(QStringLiteral("stock_period_id"));
        // No period id gives N/A, while an id outside the fetched periods is shown as itself,
        // which keeps the two cases apart.
        const QString periodName =
            periodId.isEmpty() ? QStringLiteral("N/A") : periodNames.value(periodId, periodId);
        enhanced.append(
            QJsonObject{{u"ledger_id"_s, entry.id()},
                        {u"item_id"_s, itemId},
                        {u"item_name"_s, itemName},
                        {u"branch_id"_s, branchId},
                        {u"branch_name"_s, branchNames.value(branchId, branchId)},
                        {u"quantity_delta"_s, wholeNumber(entry.value(QStringLiteral("quantity_delta")))},
                        {u"action_type"_s, entry.getString(QStringLiteral("action_type"))},
                        {u"reference_id"_s, entry.getString(QStringLiteral("reference_id"))},
                        {u"user_id"_s, entry.getString(QStringLiteral("user_id"))},
                        {u"stock_period_id"_s, periodId},
                        {u"stock_period_name"_s, periodName},
                        {u"created"_s, entry.created()}});
    }
    co_return enhanced;
}
