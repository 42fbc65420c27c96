/*
 * Turns a hand count into stock corrections and a closed stock period. The sheet method supplies
 * expected quantities per item; the closing method reads the period, the branch's stock and the
 * business's items, works out a variance per counted item, and builds the closing body before it
 * writes anything. It then sends everything as one batch or, where the batch yields no answers,
 * writes item by item with the period last. The helpers in the unnamed namespace only build values
 * and make no requests, so every await sits in the service methods. The last two methods read and
 * set a flag on the business record.
 */
#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"
#include "core/backend/backend_error.h"
#include "core/errors/app_exception.h"
#include "core/services/stock_batch.h"

#include <QDebug>
#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

// A stock take closes a period with a hand count. Each counted item's branch record is compared
// with the count when the count is saved, and the difference goes in as an "adjustment" ledger
// entry beside the branch's stock change and the item's total; the count (expected, counted,
// variance per item) and the ending snapshot go onto the period, which closes. On a server that
// applies batches all of it is one transaction. Every entry's id follows from the period and the
// item, so sending the count again changes nothing twice.

namespace {

const QString kQuantityOnHand = QStringLiteral("quantity_on_hand");
const QString kStaffStockTake = QStringLiteral("staff_stock_take");
// closedWithCount writes this field with its own literal, so both spellings have to stay the same;
// otherwise isClosedWithCount would not recognise a count that was already saved.
const QString kStockCount = QStringLiteral("stock_count");

QString branchFilter(const QString& businessId, const QString& branchId) {
    return PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId) +
           QStringLiteral(" && ") + PocketBaseService::filterEquals(QStringLiteral("branch_id"), branchId);
}

// One reference is shared by all entries of a count: period "p1" gives "stocktake_p1" whichever
// item the entry is for.
QString countReference(const QString& periodId) {
    return QStringLiteral("stocktake_") + periodId;
}

// Derived from the text "stocktake|p1|i1" for period p1 and item i1, with no time or random part.
// That is what lets a repeated sending meet the entry of the first one, so the text must not
// change between releases.
QString adjustmentId(const QString& periodId, const QString& itemId) {
    return PocketBaseService::derivedRecordId(QStringLiteral("stocktake|%1|%2").arg(periodId, itemId));
}

// The "|stock" ending keeps this text apart from the one behind adjustmentId for the same period
// and item.
QString newStockId(const QString& periodId, const QString& itemId) {
    return PocketBaseService::derivedRecordId(QStringLiteral("stocktake|%1|%2|stock").arg(periodId, itemId));
}

// One counted item: what its branch record held when the count was saved, and the count.
struct CountedItem {
    QString itemId;
    QString itemName;
    // Empty when the branch has no record for the item. It decides whether the batch patches a
    // record or creates one, and expected then stays 0.
    std::optional<BackendRecord> record;
    qint64 expected = 0;
    qint64 counted = 0;

    // Negative when stock is missing: expected 10 and counted 7 give -3. Without a branch record,
    // a count of 4 gives 4.
    qint64 variance() const { return counted - expected; }
};

// The period a count is for and what the count is saved with.
struct StockTake {
    QString periodId;
    QString businessId;
    QString branchId;
    QString userId;
};

// Both conditions matter: a period can be closed without a count, and a missing or null count
// field is treated as no count.
bool isClosedWithCount(const BackendRecord& period) {
    return period.getString(QStringLiteral("status")) == QLatin1String("closed") && period.has(kStockCount) &&
           !period.value(kStockCount).isNull();
}

QHash<QString, BackendRecord> byItem(const QList<BackendRecord>& stock) {
    QHash<QString, BackendRecord> records;
    for (const BackendRecord& record : stock) {
        const QString itemId = record.getString(QStringLiteral("item_id"));
        // The first record wins if an item has several in the branch, so the sheet and the saved
        // count pick the same way as long as the records arrive in the same order.
        if (!records.contains(itemId)) records.insert(itemId, record);
    }
    return records;
}

// Pairs each count with the item's name and branch record. It throws on the first bad count, and
// since its caller runs it ahead of the writes, one bad line stops the whole stock take. Items
// missing from the counts get no line here and are left unchanged.
QList<CountedItem> countedItems(const QHash<QString, qint64>& counts, const QList<BackendRecord>& stock,
                                const QList<BackendRecord>& items) {
    const QHash<QString, BackendRecord> records = byItem(stock);
    QHash<QString, QString> names;
    for (const BackendRecord& item : items) names.insert(item.id(), item.getString(QStringLiteral("name")));
    QList<CountedItem> counted;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (!names.contains(it.key()))
            throw AppException(
                QStringLiteral("A counted item no longer exists (%1); nothing was saved").arg(it.key()));
        // Checked after the name lookup so that the message can show the item's name. A count of 0
        // is valid and means that nothing was found.
        if (it.value() < 0)
            throw AppException(
                QStringLiteral("A counted quantity cannot be below 0 (%1)").arg(names.value(it.key())));
        const auto record = records.constFind(it.key());
        CountedItem item{it.key(), names.value(it.key()), std::nullopt, 0, it.value()};
        if (record != records.cend()) {
            item.record = *record;
            item.expected = record->getInt(kQuantityOnHand);
        }
        counted.append(item);
    }
    // A QHash has no dependable iteration order, so sorting by name gives the saved count and the
    // audit differences a readable order.
    std::sort(counted.begin(), counted.end(), [](const CountedItem& a, const CountedItem& b) {
        return a.itemName.localeAwareCompare(b.itemName) < 0;
    });
    return counted;
}

QJsonArray stockCount(const QList<CountedItem>& counted) {
    QJsonArray lines;
    for (const CountedItem& item : counted)
        lines.append(QJsonObject{{u"item_id"_s, item.itemId},
                                 {u"item_name"_s, item.itemName},
                                 {u"expected"_s, item.expected},
                                 {u"counted"_s, item.counted},
                                 {u"variance"_s, item.variance()}});
    return lines;
}

QJsonObject snapshotEntry(const QString& stockId, const QString& itemId, const QString& itemName,
                          const QString& branchId, qint64 quantity, qint64 minimum) {
    // The name is empty when a stock record points to an item that is not in the business's list;
    // the entry is kept under the placeholder instead of being dropped.
    return QJsonObject{{u"stock_id"_s, stockId},
                       {u"item_id"_s, itemId},
                       {u"item_name"_s, itemName.isEmpty() ? u"Unknown Item"_s : itemName},
                       {u"branch_id"_s, branchId},
                       {u"quantity_on_hand"_s, quantity},
                       {u"minimum_stock_level"_s, minimum}};
}

// The branch's stock as the count leaves it, by item id.
QJsonArray endingSnapshot(const StockTake& take, const QList<BackendRecord>& stock,
                          const QList<BackendRecord>& items, const QList<CountedItem>& counted) {
    QHash<QString, QString> names;
    for (const BackendRecord& item : items) names.insert(item.id(), item.getString(QStringLiteral("name")));
    QHash<QString, qint64> countOf;
    for (const CountedItem& item : counted) countOf.insert(item.itemId, item.counted);
    QList<QJsonObject> entries;
    for (const BackendRecord& record : stock) {
        const QString itemId = record.getString(QStringLiteral("item_id"));
        // A counted item takes its count, an uncounted one keeps the quantity on its record. With
        // 10 on hand, a count of 7 puts 7 in the snapshot, and no count leaves 10.
        entries.append(snapshotEntry(record.id(), itemId, names.value(itemId), take.branchId,
                                     countOf.value(itemId, record.getInt(kQuantityOnHand)),
                                     record.getInt(QStringLiteral("minimum_stock_level"))));
    }
    // Items counted without a branch record are not in the stock list, so they are added here
    // under the id the batch creates them with. A count of 0 adds nothing, as no record is created
    // for it.
    for (const CountedItem& item : counted)
        if (!item.record && item.counted > 0)
            entries.append(snapshotEntry(newStockId(take.periodId, item.itemId), item.itemId, item.itemName,
                                         take.branchId, item.counted, 0));
    std::stable_sort(entries.begin(), entries.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value(QStringLiteral("item_id")).toString() < b.value(QStringLiteral("item_id")).toString();
    });
    QJsonArray snapshot;
    for (const QJsonObject& entry : entries) snapshot.append(entry);
    return snapshot;
}

QJsonObject closedWithCount(const QString& userId, const QJsonArray& snapshot, const QJsonArray& count) {
    return QJsonObject{{u"status"_s, u"closed"_s},
                       {u"end_date"_s, PocketBaseService::localDateTimeText()},
                       {u"closed_by"_s, userId},
                       {u"ending_stock_snapshot"_s, snapshot},
                       {u"stock_count"_s, count}};
}

// The entry's quantity is the signed variance, not the count. Both callers skip items whose
// variance is 0.
QJsonObject adjustmentEntry(const StockTake& take, const CountedItem& item) {
    return StockBatch::ledgerEntryBody({adjustmentId(take.periodId, item.itemId), take.businessId,
                                        item.itemId, take.branchId, item.variance(),
                                        QStringLiteral("adjustment"), countReference(take.periodId),
                                        take.userId, item.itemName, take.periodId});
}

// Holds the full count, which equals the variance here because expected is 0 without a record. No
// separate quantity change must follow it.
QJsonObject newStockRecord(const StockTake& take, const CountedItem& item) {
    return QJsonObject{{u"id"_s, newStockId(take.periodId, item.itemId)},
                       {u"business_id"_s, take.businessId},
                       {u"item_id"_s, item.itemId},
                       {u"branch_id"_s, take.branchId},
                       {u"quantity_on_hand"_s, item.counted},
                       {u"minimum_stock_level"_s, 0}};
}

// Each differing item's stock change, its entry and its total, then the period closed with the count.
QList<BatchRequest> stockTakeRequests(const StockTake& take, const QList<CountedItem>& counted,
                                      const QJsonObject& closing) {
    QList<BatchRequest> requests;
    for (const CountedItem& item : counted) {
        // An item that matches its record needs no write; it still appears in the period's stock
        // count.
        if (item.variance() == 0) continue;
        // An existing record is sent the variance instead of the counted figure, while a missing
        // one is created with the count already in it.
        if (item.record)
            requests.append(BatchRequest(QStringLiteral("PATCH"),
                                         BackendClient::recordUrl(Collections::stock, item.record->id()),
                                         StockBatch::quantityChange(kQuantityOnHand, item.variance())));
        else
            requests.append(BatchRequest(QStringLiteral("POST"),
                                         BackendClient::recordsUrl(Collections::stock),
                                         newStockRecord(take, item)));
        requests.append(BatchRequest(QStringLiteral("POST"),
                                     BackendClient::recordsUrl(Collections::stockLedger),
                                     adjustmentEntry(take, item)));
        requests.append(StockBatch::itemTotalChange(item.itemId, item.variance()));
    }
    // Has to stay the last request added here: the caller finds the period's answer by this
    // position.
    requests.append(BatchRequest(QStringLiteral("PATCH"),
                                 BackendClient::recordUrl(Collections::stockPeriods, take.periodId),
                                 closing));
    return requests;
}

// The period counted and each item whose count differed from what its branch held.
QJsonObject stockTakeDetails(const BackendRecord& period, const QString& branchName,
                             const QList<CountedItem>& counted) {
    // Only differing items are listed, while items_counted covers every counted one, so 40 counted
    // items with 2 differences give 40 and a list of two.
    QJsonObject details = AuditEntries::periodDetails(period, branchName);
    QJsonArray differences;
    for (const CountedItem& item : counted) {
        if (item.variance() == 0) continue;
        differences.append(QJsonObject{{u"item_id"_s, item.itemId},
                                       {u"item_name"_s, item.itemName},
                                       {u"expected"_s, item.expected},
                                       {u"counted"_s, item.counted},
                                       {u"variance"_s, item.variance()}});
    }
    details.insert(u"items_counted"_s, counted.size());
    details.insert(u"differences"_s, differences);
    return details;
}

QJsonObject staffStockTake(bool allowed) {
    return QJsonObject{{kStaffStockTake, allowed}};
}

AppException changedWhileCounting() {
    return AppException(QStringLiteral(
        "The stock changed while the count was saved; nothing was written. Save the count again."));
}

}  // namespace

// The ids are taken by value because a coroutine can outlive its caller's arguments; references
// could dangle after the first await.
QCoro::Task<QList<QJsonObject>> PocketBaseService::getStockTakeSheet(QString businessId, QString branchId) {
    co_await ensureSignedIn();
    const QList<BackendRecord> stock =
        co_await m_pb->getFullList(Collections::stock, branchFilter(businessId, branchId));
    const QList<BackendRecord> items = co_await m_pb->getFullList(
        Collections::items, filterEquals(QStringLiteral("business_id"), businessId), QStringLiteral("name"));
    const QHash<QString, BackendRecord> records = byItem(stock);
    QList<QJsonObject> sheet;
    for (const BackendRecord& item : items) {
        const auto record = records.constFind(item.id());
        // Items the branch has no record for are listed as well, with 0 expected, so that they can
        // be counted.
        const qint64 expected = record == records.cend() ? 0 : record->getInt(kQuantityOnHand);
        QJsonObject line;
        line.insert(QStringLiteral("item_id"), item.id());
        line.insert(QStringLiteral("item_name"), item.getString(QStringLiteral("name")));
        line.insert(QStringLiteral("expected"), expected);
        sheet.append(line);
    }
    co_return sheet;
}

QCoro::Task<BackendRecord> PocketBaseService::closePeriodWithStockCount(QString periodId, QString userId,
                                                                        QHash<QString, qint64> counts) {
    co_await ensureSignedIn();
    BackendClient& client = *m_pb;
    const BackendRecord period = co_await client.getOne(Collections::stockPeriods, periodId);
    if (isClosedWithCount(period)) co_return period;  // an earlier sending whose answer was lost
    // Has to follow the check above, which lets a repeated sending succeed. A period closed
    // without a count ends up here and is refused.
    if (period.getString(QStringLiteral("status")) != QLatin1String("open"))
        throw AppException(QStringLiteral("This stock period is already closed"));

    StockTake take;
    take.periodId = periodId;
    take.businessId = period.getString(QStringLiteral("business_id"));
    take.branchId = period.getString(QStringLiteral("branch_id"));
    take.userId = userId;
    const QList<BackendRecord> stock = co_await client.getFullList(
        Collections::stock, branchFilter(take.businessId, take.branchId), QStringLiteral("item_id"));
    const QList<BackendRecord> items = co_await client.getFullList(
        Collections::items, filterEquals(QStringLiteral("business_id"), take.businessId));
    // The expected figures come from the stock just read, not from the sheet handed out earlier,
    // so stock sold between the two is already taken off.
    const QList<CountedItem> counted = countedItems(counts, stock, items);
    const QJsonObject closing =
        closedWithCount(userId, endingSnapshot(take, stock, items, counted), stockCount(counted));

    const QString branchName = co_await branchNameOf(take.businessId, take.branchId);
    const QJsonObject details = stockTakeDetails(period, branchName, counted);

    // When it is not yet known whether the server takes batches, the batch is tried first.
    if (m_serverTakesBatches.value_or(true)) {
        QList<BatchRequest> requests = stockTakeRequests(take, counted, closing);
        // Taken before the audit entry is appended, so it keeps pointing at the period. Two
        // differing items make 3 + 3 + 1 = 7 requests, and the period's answer is at index 6.
        const qsizetype periodAnswer = requests.size() - 1;
        _appendAuditEntry(requests, AuditAction::stockTakeCompleted, details, periodId);
        // Three outcomes are possible: answers, an error, or success with no answers. Only the
        // last one goes on to the item by item writes below.
        const Outcome<std::optional<QList<BatchAnswer>>> sent = co_await attempt(_sendStockBatch(requests));
        if (sent && *sent) {
            qInfo().noquote() << QStringLiteral("✅ Stock period closed with a count: ") + periodId;
            co_return BackendRecord::fromJson((*sent)->at(periodAnswer).body);
        }
        if (!sent) {
            // An error does not prove that the batch failed, as the answer may have been lost on
            // the way. The period is read again, and one closed with a count is returned as
            // success.
            const Outcome<BackendRecord> now =
                co_await attempt(client.getOne(Collections::stockPeriods, periodId));
            if (now && isClosedWithCount(*now)) {
                qWarning().noquote() << QStringLiteral("⚠️ Stock count already saved: ") + periodId;
                co_return *now;
            }
            // A 400 that names the quantity field becomes the request to save the count again; any
            // other error is passed on as it came.
            const std::optional<BackendError> error = sent.errorAs<BackendError>();
            if (error && error->status() == 400 &&
                error->response().value(QStringLiteral("data")).toObject().contains(kQuantityOnHand))
                throw changedWhileCounting();
            sent.rethrow();
        }
    }

    for (const CountedItem& item : counted) {
        if (item.variance() == 0) continue;
        const QJsonObject entry = adjustmentEntry(take, item);
        // The entry is claimed before the stock is touched. When the claim is refused, the item's
        // stock and total are skipped, so its variance is not applied a second time.
        const bool claimed = co_await _claimLedgerEntry(entry);
        if (!claimed) continue;
        QString stockId;
        if (item.record) {
            stockId = item.record->id();
        } else {
            // Takes the id from the record returned rather than from newStockId, and the variance
            // is then applied to that record.
            const BackendRecord created =
                co_await _getOrCreateStockRecord(take.businessId, item.itemId, take.branchId);
            stockId = created.id();
        }
        const QJsonObject change = StockBatch::quantityChange(kQuantityOnHand, item.variance());
        const Outcome<BackendRecord> changed =
            co_await attempt(client.update(Collections::stock, stockId, change));
        if (!changed) {
            // Refused (a sale took the stock meanwhile): the entry goes too, so that counting again
            // can make the change.
            const std::optional<BackendError> error = changed.errorAs<BackendError>();
            // The entry is deleted only when the error carries a status of 400 or above; after any
            // other failure it stays in place.
            if (error && error->status() >= 400)
                co_await client.deleteRecord(Collections::stockLedger,
                                             entry.value(QStringLiteral("id")).toString());
            if (error && error->status() == 400) throw changedWhileCounting();
            changed.rethrow();
        }
        co_await client.update(Collections::items, item.itemId,
                               StockBatch::quantityChange(QStringLiteral("stock_qty"), item.variance()));
    }
    // Closing comes after all items: an exception in the loop leaves the period open, so the count
    // can be sent again.
    const BackendRecord closed = co_await client.update(Collections::stockPeriods, periodId, closing);
    qInfo().noquote() << QStringLiteral("✅ Stock period closed with a count: ") + periodId;
    co_await _auditChange(AuditAction::stockTakeCompleted, details, periodId);
    co_return closed;
}

QCoro::Task<bool> PocketBaseService::staffMayTakeStock(QString businessId) {
    co_await ensureSignedIn();
    const BackendRecord business = co_await m_pb->getOne(Collections::businesses, businessId);
    co_return business.getBool(kStaffStockTake);
}

QCoro::Task<void> PocketBaseService::setStaffMayTakeStock(QString businessId, bool allowed) {
    co_await ensureSignedIn();
    // Read before the update, because the audit entry needs the values from before the change.
    const BackendRecord before = co_await m_pb->getOne(Collections::businesses, businessId);
    co_await m_pb->update(Collections::businesses, businessId, staffStockTake(allowed));
    co_await _auditBusinessChange(before, staffStockTake(allowed));
}
