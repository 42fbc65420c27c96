/*
 * Opens, closes and lists stock periods and builds the stock figures that go with them. The
 * snapshot methods only gather and return JSON; opening and closing store whatever snapshot the
 * caller hands in, so the caller must take it first. Opening looks for an open period, creates the
 * record under an id fixed beforehand, and looks again if the server refuses. Each successful
 * opening or closing then makes an audit call, which needs the branch's name looked up. The small
 * filter and body builders at the top keep queries and stored fields alike across the methods.
 */
#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"
#include "core/backend/backend_error.h"
#include "core/errors/app_exception.h"

#include <QDebug>
#include <QHash>

using namespace Qt::StringLiterals;

// Snapshots and totals read every page of the business's stock records and items: a business
// with thousands of records is counted whole, not up to the first page.
//
// A branch has at most one open period. Besides the check before opening, the server holds a
// unique index on (business_id, branch_id) over the open periods, so that two devices opening a
// period for the same branch at the same moment end with one of them refused.

namespace {

const QString kUnknownItem = QStringLiteral("Unknown Item");

QString businessFilter(const QString& businessId) {
    return PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId);
}

// An empty branch id leaves the branch condition out, which widens the query to the whole business
// instead of matching records without a branch.
QString branchFilter(const QString& businessId, const QString& branchId) {
    QString filter = businessFilter(businessId);
    if (!branchId.isEmpty())
        filter +=
            QStringLiteral(" && ") + PocketBaseService::filterEquals(QStringLiteral("branch_id"), branchId);
    return filter;
}

// With an empty branch id this matches the open periods of all the business's branches, which
// matters most to the forced closing below.
QString openFilter(const QString& businessId, const QString& branchId) {
    return branchFilter(businessId, branchId) + QStringLiteral(" && ") +
           PocketBaseService::filterEquals(QStringLiteral("status"), QStringLiteral("open"));
}

QHash<QString, QString> itemNames(const QList<BackendRecord>& items) {
    QHash<QString, QString> names;
    for (const BackendRecord& item : items) names.insert(item.id(), item.getString(QStringLiteral("name")));
    return names;
}

// The item's name is copied into the entry, so a stored snapshot still reads the same after the
// item is renamed or deleted. An item that is missing and one with an empty name both end up as
// the unknown item.
QJsonObject snapshotEntry(const BackendRecord& stock, const QHash<QString, QString>& names) {
    const QString itemId = stock.getString(QStringLiteral("item_id"));
    const QString name = names.value(itemId);
    return QJsonObject{{u"stock_id"_s, stock.id()},
                       {u"item_id"_s, itemId},
                       {u"item_name"_s, name.isEmpty() ? kUnknownItem : name},
                       {u"branch_id"_s, stock.getString(QStringLiteral("branch_id"))},
                       {u"quantity_on_hand"_s, stock.getInt(QStringLiteral("quantity_on_hand"))},
                       {u"minimum_stock_level"_s, stock.getInt(QStringLiteral("minimum_stock_level"))}};
}

QJsonObject periodBody(const QString& branchId, const QString& businessId, const QString& userId,
                       const QString& periodName, const QJsonArray& snapshot) {
    return QJsonObject{{u"business_id"_s, businessId},
                       {u"branch_id"_s, branchId},
                       {u"period_name"_s, periodName},
                       {u"status"_s, u"open"_s},
                       {u"start_date"_s, PocketBaseService::localDateTimeText()},
                       {u"opened_by"_s, userId},
                       {u"starting_stock_snapshot"_s, snapshot}};
}

QJsonObject closingBody(const QString& userId, const QJsonArray& snapshot) {
    QJsonObject body{{u"status"_s, u"closed"_s},
                     {u"end_date"_s, PocketBaseService::localDateTimeText()},
                     {u"ending_stock_snapshot"_s, snapshot}};
    // Without a user the field is left out rather than sent empty, so the update does not
    // overwrite what the record holds there.
    if (!userId.isEmpty()) body.insert(QStringLiteral("closed_by"), userId);
    return body;
}

AppException alreadyOpen(const BackendRecord& period) {
    return AppException(QStringLiteral("A stock period is already open for this branch (%1). Close it before "
                                       "opening a new one.")
                            .arg(period.getString(QStringLiteral("period_name"))));
}

// Unlike getOpenStockPeriod, a failed lookup fails: opening on a guess could open a second period.
QCoro::Task<std::optional<BackendRecord>> findOpenPeriod(BackendClient& client, QString businessId,
                                                         QString branchId) {
    // One record is enough to know that the branch is taken; the newest is asked for so that the
    // error names the latest period should there be several.
    const ResultList page = co_await client.getList(
        Collections::stockPeriods,
        ListOptions(1, 1, openFilter(businessId, branchId), QStringLiteral("-created")));
    if (page.items.isEmpty()) co_return std::nullopt;
    co_return page.items.first();
}

// Per-key sums in the order the keys first occur.
struct OrderedSums {
    // QHash iterates in no dependable order, so the keys are kept in a list of their own and
    // results are written out by walking that list.
    QStringList order;
    QHash<QString, qint64> sums;

    void add(const QString& key, qint64 value) {
        // This test must come before the addition, because the subscript below inserts a missing
        // key with 0. Adding a=3, b=1 and a=2 gives the order a, b and the sums a=5, b=1.
        if (!sums.contains(key)) order.append(key);
        sums[key] += value;
    }
};

}  // namespace

QCoro::Task<QList<BackendRecord>> PocketBaseService::getStockPeriods(QString businessId, int perPage,
                                                                     QString branchId) {
    co_await ensureSignedIn();
    // A single page, newest first: perPage is the upper limit on what comes back, and older
    // periods beyond it are left out.
    const ResultList page = co_await m_pb->getList(
        Collections::stockPeriods,
        ListOptions(1, perPage, branchFilter(businessId, branchId), QStringLiteral("-created")));
    co_return page.items;
}

QCoro::Task<QJsonObject> PocketBaseService::getStockSnapshot(QString businessId, QString branchId) {
    co_await ensureSignedIn();
    // When no branch is given, sorting by item puts the records of one item at different branches
    // next to each other. Each stock record gets its own entry, so the count below is of stock
    // records, not of distinct items.
    const QList<BackendRecord> stock = co_await m_pb->getFullList(
        Collections::stock, branchFilter(businessId, branchId), QStringLiteral("item_id"));
    const QList<BackendRecord> items =
        co_await m_pb->getFullList(Collections::items, businessFilter(businessId));
    const QHash<QString, QString> names = itemNames(items);

    QJsonArray snapshot;
    for (const BackendRecord& record : stock) snapshot.append(snapshotEntry(record, names));
    co_return QJsonObject{{u"branch_id"_s, branchId},
                          {u"business_id"_s, businessId},
                          {u"snapshot"_s, snapshot},
                          {u"count"_s, snapshot.size()}};
}

QCoro::Task<QJsonObject> PocketBaseService::getTotalStockSnapshot(QString businessId) {
    co_await ensureSignedIn();
    const QList<BackendRecord> stock =
        co_await m_pb->getFullList(Collections::stock, businessFilter(businessId));
    const QList<BackendRecord> items =
        co_await m_pb->getFullList(Collections::items, businessFilter(businessId));
    const QHash<QString, QString> names = itemNames(items);

    OrderedSums byItem;
    QStringList branchOrder;
    QHash<QString, OrderedSums> byBranch;
    qint64 totalUnits = 0;
    for (const BackendRecord& record : stock) {
        const QString branchId = record.getString(QStringLiteral("branch_id"));
        const QString itemId = record.getString(QStringLiteral("item_id"));
        // Skipped before any sum is touched, so that the branch totals and the item totals both
        // add up to total_units.
        if (branchId.isEmpty() || itemId.isEmpty()) continue;
        const qint64 quantity = record.getInt(QStringLiteral("quantity_on_hand"));
        // Has to run before the subscript below creates the branch's sums, or the branch would
        // never enter the order and would be missing from the result.
        if (!byBranch.contains(branchId)) branchOrder.append(branchId);
        byBranch[branchId].add(itemId, quantity);
        byItem.add(itemId, quantity);
        // With 5 of x and 2 of y at branch A and 3 of x at branch B, this ends at 10 units: A
        // holds 7 over two items, B holds 3, and x comes to 8 across the branches.
        totalUnits += quantity;
    }

    const QList<BackendRecord> branches = co_await getBranches(businessId);
    QHash<QString, QString> branchNames;
    for (const BackendRecord& branch : branches)
        branchNames.insert(branch.id(), branch.getString(QStringLiteral("branch_name")));

    QJsonArray branchTotals;
    for (const QString& branchId : branchOrder) {
        // value() returns a copy, and binding it to a const reference keeps that copy alive for
        // the rest of the loop body.
        const OrderedSums& sums = byBranch.value(branchId);
        qint64 units = 0;
        for (const qint64 quantity : sums.sums) units += quantity;
        branchTotals.append(QJsonObject{{u"branch_id"_s, branchId},
                                        {u"branch_name"_s, branchNames.value(branchId, branchId)},
                                        {u"item_count"_s, sums.order.size()},
                                        {u"total_units"_s, units}});
    }
    QJsonArray itemTotals;
    for (const QString& itemId : byItem.order)
        itemTotals.append(QJsonObject{{u"item_id"_s, itemId},
                                      {u"item_name"_s, names.value(itemId, kUnknownItem)},
                                      {u"total_quantity"_s, byItem.sums.value(itemId)}});
    co_return QJsonObject{{u"total_items"_s, byItem.order.size()},
                          {u"total_units"_s, totalUnits},
                          {u"branches"_s, branchTotals},
                          {u"items"_s, itemTotals}};
}

QCoro::Task<BackendRecord> PocketBaseService::createStockPeriod(QString branchId, QString businessId,
                                                                QString userId, QString periodName,
                                                                QJsonArray startingSnapshot,
                                                                QString recordId) {
    co_await ensureSignedIn();
    BackendClient& client = *m_pb;
    // A caller that wants to retry safely must pass the same id each time. With a fresh id, a
    // period opened by an earlier attempt is not recognised and is reported as already open.
    if (recordId.isEmpty()) recordId = newRecordId();

    const std::optional<BackendRecord> open = co_await findOpenPeriod(client, businessId, branchId);
    if (open) {
        // An earlier attempt of this opening whose answer was lost.
        if (open->id() == recordId) {
            const QString branchName = co_await branchNameOf(businessId, branchId);
            const QJsonObject details = AuditEntries::periodDetails(*open, branchName);
            // The audit call is made again here because the earlier attempt may have stopped
            // between creating the period and recording it.
            co_await _auditChange(AuditAction::stockPeriodOpened, details, recordId);
            co_return *open;
        }
        throw alreadyOpen(*open);
    }

    // The failure is kept as a value instead of caught, since C++ does not allow co_await inside a
    // catch handler and the refusal below needs another lookup.
    const Outcome<BackendRecord> created =
        co_await attempt(_createOnce(client, Collections::stockPeriods, recordId,
                                     periodBody(branchId, businessId, userId, periodName, startingSnapshot)));
    if (created) {
        qInfo().noquote() << QStringLiteral("✅ Stock period opened: ") + periodName;
        const QString branchName = co_await branchNameOf(businessId, branchId);
        const QJsonObject details = AuditEntries::periodDetails(*created, branchName);
        co_await _auditChange(AuditAction::stockPeriodOpened, details, recordId);
        co_return *created;
    }
    // Refused by the one-open-period rule: another device opened one a moment ago.
    const std::optional<BackendError> refusal = created.errorAs<BackendError>();
    // Status 400 alone does not prove a conflict, as other invalid input is refused the same way.
    // Only an open period under a different id turns it into the already-open message; otherwise
    // the original error goes to the caller.
    if (refusal && refusal->status() == 400) {
        const std::optional<BackendRecord> openedElsewhere =
            co_await findOpenPeriod(client, businessId, branchId);
        if (openedElsewhere && openedElsewhere->id() != recordId) throw alreadyOpen(*openedElsewhere);
    }
    created.rethrow();
    // Keeps this path from running off the end of the coroutine without a result, should the
    // rethrow ever return.
    throw AppException(QStringLiteral("Could not open the stock period"));
}

QCoro::Task<BackendRecord> PocketBaseService::closeStockPeriod(QString userId, QJsonArray endingSnapshot,
                                                               QString periodId) {
    co_await ensureSignedIn();
    const BackendRecord closed =
        co_await m_pb->update(Collections::stockPeriods, periodId, closingBody(userId, endingSnapshot));
    qInfo().noquote() << QStringLiteral("✅ Stock period closed: ") + periodId;
    // The caller passes only the period's id, so the business and branch for the audit call are
    // read from the updated record.
    const QString businessId = closed.getString(QStringLiteral("business_id"));
    const QString branchId = closed.getString(QStringLiteral("branch_id"));
    const QString branchName = co_await branchNameOf(businessId, branchId);
    const QJsonObject details = AuditEntries::periodDetails(closed, branchName);
    co_await _auditChange(AuditAction::stockPeriodClosed, details, periodId);
    co_return closed;
}

// Closes the open periods one by one, storing the same ending snapshot in each, and returns how
// many there were. A failure stops the loop with the earlier ones already closed; calling again
// picks up the rest, because the filter matches only periods still open.
QCoro::Task<int> PocketBaseService::forceCloseStockPeriods(QString businessId, QString branchId,
                                                           QString userId, QJsonArray endingSnapshot) {
    co_await ensureSignedIn();
    // The whole list is read before the first update: a closed period no longer matches the
    // filter, so closing while paging would shift later pages and skip records.
    const QList<BackendRecord> open =
        co_await m_pb->getFullList(Collections::stockPeriods, openFilter(businessId, branchId));
    QString branchName;
    // Looked up once for the loop, and not at all when there is nothing to close.
    if (!open.isEmpty()) branchName = co_await branchNameOf(businessId, branchId);
    for (const BackendRecord& period : open) {
        co_await m_pb->update(Collections::stockPeriods, period.id(), closingBody(userId, endingSnapshot));
        const QJsonObject details = AuditEntries::periodDetails(period, branchName);
        co_await _auditChange(AuditAction::stockPeriodForceClosed, details, period.id());
    }
    qInfo().noquote() << QStringLiteral("✅ Force-closed %1 open period(s)").arg(open.size());
    co_return int(open.size());
}
