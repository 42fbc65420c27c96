#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"
#include "core/backend/backend_error.h"
#include "core/backend/not_found.h"
#include "core/errors/app_exception.h"
#include "core/errors/error_text.h"
#include "core/services/stock_batch.h"

#include <QDebug>
#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

// Both repairs read every page of the business's stock records and items, so that a business with
// thousands of them is consolidated or synchronised whole.
//
// Consolidating moves units between branches and leaves each item's total alone. Every move has its
// two "adjustment" ledger entries (out of the source, into the target), so that each branch's
// entries still add up to what it holds. On a server that applies batches the moves go in one
// transaction (whole items to a batch when there are very many); otherwise the target gains before
// any source is emptied.

namespace {

const QString kQuantityOnHand = QStringLiteral("quantity_on_hand");
const QString kAdjustment = QStringLiteral("adjustment");
// Well inside the server's limit on the requests of one batch; an item's changes never straddle
// two batches.
constexpr qsizetype kRequestsPerBatch = 500;

QString businessFilter(const QString& businessId) {
    return PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId);
}

QJsonObject numberBody(const QString& field, qint64 value) {
    return QJsonObject{{field, value}};
}

QJsonObject textField(const QString& field, const QString& value) {
    return QJsonObject{{field, value}};
}

// What consolidating does to one item: its records at other branches move into its record at the
// target (made when missing) and are deleted. An item with no record anywhere brings its own
// figure, once, as the target's opening quantity.
struct ItemMove {
    QString itemId;
    QString itemName;
    std::optional<BackendRecord> target;
    QList<BackendRecord> sources;
    qint64 opening = 0;

    qint64 incoming() const {
        qint64 sum = 0;
        for (const BackendRecord& source : sources)
            sum += std::max<qint64>(source.getInt(kQuantityOnHand), 0);
        return sum;
    }
    qint64 heldAfter() const { return (target ? target->getInt(kQuantityOnHand) : 0) + incoming() + opening; }
    // Whether anything is written for it at all.
    bool changes() const { return !sources.isEmpty() || opening > 0; }
};

QList<ItemMove> consolidationPlan(const QList<BackendRecord>& stock, const QList<BackendRecord>& items,
                                  const QString& targetBranchId) {
    QHash<QString, QString> names;
    for (const BackendRecord& item : items) names.insert(item.id(), item.getString(QStringLiteral("name")));
    QList<ItemMove> plan;
    QHash<QString, qsizetype> byItem;
    const auto moveOf = [&](const QString& itemId) -> ItemMove& {
        if (!byItem.contains(itemId)) {
            byItem.insert(itemId, plan.size());
            plan.append(ItemMove{itemId, names.value(itemId), std::nullopt, {}, 0});
        }
        return plan[byItem.value(itemId)];
    };
    for (const BackendRecord& record : stock) {
        const QString itemId = record.getString(QStringLiteral("item_id"));
        if (itemId.isEmpty()) continue;
        ItemMove& move = moveOf(itemId);
        if (record.getString(QStringLiteral("branch_id")) == targetBranchId && !move.target)
            move.target = record;
        else
            move.sources.append(record);
    }
    for (const BackendRecord& item : items) {
        const qint64 figure = item.getInt(QStringLiteral("stock_qty"));
        if (byItem.contains(item.id()) || figure <= 0) continue;
        moveOf(item.id()).opening = figure;
    }
    return plan;
}

QList<ItemMove> changing(const QList<ItemMove>& plan) {
    QList<ItemMove> moves;
    for (const ItemMove& move : plan)
        if (move.changes()) moves.append(move);
    return moves;
}

struct Consolidation {
    QString reference;
    QString businessId;
    QString targetBranchId;
    QString userId;
    QHash<QString, QString> periods;  // branch id -> its open period

    std::optional<QString> periodAt(const QString& branchId) const {
        const auto found = periods.constFind(branchId);
        return found == periods.cend() ? std::nullopt : std::optional<QString>(*found);
    }
};

// The ledger entries of a move carry ids derived from the source record they empty, so that the
// move is made once however often it is tried, on any path.
QString movedOutId(const BackendRecord& source) {
    return PocketBaseService::derivedRecordId(QStringLiteral("consolidation|%1|out").arg(source.id()));
}
QString movedInId(const BackendRecord& source) {
    return PocketBaseService::derivedRecordId(QStringLiteral("consolidation|%1|in").arg(source.id()));
}
QString openingId(const Consolidation& run, const ItemMove& move) {
    return PocketBaseService::derivedRecordId(
        QStringLiteral("%1|%2|opening").arg(run.reference, move.itemId));
}
QString targetStockId(const Consolidation& run, const ItemMove& move) {
    return PocketBaseService::derivedRecordId(QStringLiteral("%1|%2|stock").arg(run.reference, move.itemId));
}

QJsonObject entry(const Consolidation& run, const ItemMove& move, const QString& id, const QString& branchId,
                  qint64 delta) {
    return StockBatch::ledgerEntryBody({id, run.businessId, move.itemId, branchId, delta, kAdjustment,
                                        run.reference, run.userId, move.itemName, run.periodAt(branchId)});
}

QJsonObject outEntry(const Consolidation& run, const ItemMove& move, const BackendRecord& source) {
    return entry(run, move, movedOutId(source), source.getString(QStringLiteral("branch_id")),
                 -source.getInt(kQuantityOnHand));
}
QJsonObject inEntry(const Consolidation& run, const ItemMove& move, const BackendRecord& source) {
    return entry(run, move, movedInId(source), run.targetBranchId, source.getInt(kQuantityOnHand));
}
QJsonObject openingEntry(const Consolidation& run, const ItemMove& move) {
    return entry(run, move, openingId(run, move), run.targetBranchId, move.opening);
}

QJsonObject newTargetStock(const Consolidation& run, const ItemMove& move, qint64 quantity) {
    return QJsonObject{{u"id"_s, targetStockId(run, move)}, {u"business_id"_s, run.businessId},
                       {u"item_id"_s, move.itemId},         {u"branch_id"_s, run.targetBranchId},
                       {u"quantity_on_hand"_s, quantity},   {u"minimum_stock_level"_s, 0}};
}

// The target's record first, then each source emptied (a decrement the server refuses below zero,
// so a sale made there meanwhile stops the whole batch) and deleted. The item's total does not
// change: its units only change branch.
QList<BatchRequest> itemRequests(const ItemMove& move, const Consolidation& run) {
    const QString patch = QStringLiteral("PATCH");
    const QString post = QStringLiteral("POST");
    QList<BatchRequest> requests;
    const qint64 arriving = move.incoming() + move.opening;
    if (arriving > 0) {
        if (move.target)
            requests.append(BatchRequest(patch,
                                         BackendClient::recordUrl(Collections::stock, move.target->id()),
                                         StockBatch::quantityChange(kQuantityOnHand, arriving)));
        else
            requests.append(BatchRequest(post, BackendClient::recordsUrl(Collections::stock),
                                         newTargetStock(run, move, arriving)));
    }
    if (move.opening > 0)
        requests.append(
            BatchRequest(post, BackendClient::recordsUrl(Collections::stockLedger), openingEntry(run, move)));
    for (const BackendRecord& source : move.sources) {
        const qint64 quantity = source.getInt(kQuantityOnHand);
        if (quantity > 0) {
            requests.append(BatchRequest(post, BackendClient::recordsUrl(Collections::stockLedger),
                                         inEntry(run, move, source)));
            requests.append(BatchRequest(post, BackendClient::recordsUrl(Collections::stockLedger),
                                         outEntry(run, move, source)));
            requests.append(BatchRequest(patch, BackendClient::recordUrl(Collections::stock, source.id()),
                                         StockBatch::quantityChange(kQuantityOnHand, -quantity)));
        }
        requests.append(BatchRequest(QStringLiteral("DELETE"),
                                     BackendClient::recordUrl(Collections::stock, source.id())));
    }
    return requests;
}

QList<BatchRequest> consolidationRequests(const QList<ItemMove>& chunk, const Consolidation& run) {
    QList<BatchRequest> requests;
    for (const ItemMove& move : chunk) requests.append(itemRequests(move, run));
    return requests;
}

// Whole items to a batch.
QList<QList<ItemMove>> inBatches(const QList<ItemMove>& plan) {
    QList<QList<ItemMove>> chunks;
    qsizetype requests = 0;
    for (const ItemMove& move : plan) {
        // An item's requests: at most two at the target, then four per source.
        const qsizetype needed = 2 + 4 * move.sources.size();
        if (chunks.isEmpty() || requests + needed > kRequestsPerBatch) {
            chunks.append(QList<ItemMove>());
            requests = 0;
        }
        chunks.last().append(move);
        requests += needed;
    }
    return chunks;
}

// A record whose presence (or absence) tells whether a batch of the chunk was applied.
struct Probe {
    QString collection;
    QString id;
    bool madeByBatch = true;  // else deleted by it
};

Probe probeOf(const QList<ItemMove>& chunk, const Consolidation& run) {
    const ItemMove& first = chunk.first();
    if (first.opening > 0) return Probe{Collections::stockLedger, openingId(run, first), true};
    for (const BackendRecord& source : first.sources)
        if (source.getInt(kQuantityOnHand) > 0)
            return Probe{Collections::stockLedger, movedOutId(source), true};
    return Probe{Collections::stock, first.sources.first().id(), false};
}

// What the dialog says when consolidating stopped: nothing moved, or which part did.
std::exception_ptr consolidationFailure(const std::exception_ptr& error, qsizetype done, qsizetype total) {
    const QString reason = PocketBaseService::_formatErrorMessage(error);
    if (done > 0)
        return std::make_exception_ptr(
            AppException(QStringLiteral("%1 of %2 items were consolidated; the others were left as they "
                                        "were (%3). Consolidate again to move them.")
                             .arg(done)
                             .arg(total)
                             .arg(reason)));
    try {
        std::rethrow_exception(error);
    } catch (const BackendError& refused) {
        if (refused.status() == 400 &&
            refused.response().value(QStringLiteral("data")).toObject().contains(kQuantityOnHand))
            return std::make_exception_ptr(AppException(
                QStringLiteral("The stock changed at a branch while consolidating; nothing was moved. "
                               "Try again.")));
    } catch (...) {
    }
    return error;
}

QJsonObject added(qint64 quantity) {
    return StockBatch::quantityChange(kQuantityOnHand, quantity);
}

QJsonObject consolidationResult(qint64 items, qint64 units, const QString& targetBranchId) {
    return QJsonObject{
        {u"items_consolidated"_s, items}, {u"total_units"_s, units}, {u"target_branch_id"_s, targetBranchId}};
}

// The entry of a consolidation: where the stock went, how many items moved and what it holds now.
QJsonObject consolidationDetails(const QString& targetBranchId, const QString& targetName, qint64 itemsMoved,
                                 qint64 itemsHeld, qint64 units) {
    QJsonObject details = consolidationResult(itemsHeld, units, targetBranchId);
    details.insert(u"target_branch_name"_s, targetName);
    details.insert(u"items_moved"_s, itemsMoved);
    return details;
}

// On a server without batches, first every item's target gains (its record made when missing),
// then every source is emptied and deleted, so that an interruption never leaves units nowhere.
// Each change is claimed by its ledger entry, so consolidating again skips what was done.
QCoro::Task<void> gainAtTarget(BackendClient& client, PocketBaseService& service, ItemMove move,
                               Consolidation run) {
    if (move.incoming() + move.opening <= 0) co_return;
    std::optional<BackendRecord> target = move.target;
    if (!target)
        target = co_await service._getOrCreateStockRecord(run.businessId, move.itemId, run.targetBranchId);
    // An item that had no record anywhere: at its home branch the record starts with its figure
    // (and that entry) by itself; anywhere else the figure is brought here.
    const bool startedWithItsFigure = !move.target && target->getInt(kQuantityOnHand) >= move.opening;
    if (move.opening > 0 && !startedWithItsFigure) {
        const bool claimed = co_await service._claimLedgerEntry(openingEntry(run, move));
        if (claimed) co_await client.update(Collections::stock, target->id(), added(move.opening));
    }
    for (const BackendRecord& source : std::as_const(move.sources)) {
        const qint64 quantity = source.getInt(kQuantityOnHand);
        if (quantity <= 0) continue;
        const bool claimed = co_await service._claimLedgerEntry(inEntry(run, move, source));
        if (claimed) co_await client.update(Collections::stock, target->id(), added(quantity));
    }
}

QCoro::Task<void> emptySources(BackendClient& client, PocketBaseService& service, ItemMove move,
                               Consolidation run) {
    for (const BackendRecord& source : std::as_const(move.sources)) {
        const qint64 quantity = source.getInt(kQuantityOnHand);
        if (quantity > 0) {
            const bool claimed = co_await service._claimLedgerEntry(outEntry(run, move, source));
            if (claimed) co_await client.update(Collections::stock, source.id(), added(-quantity));
        }
        const Outcome<void> removed = co_await attempt(client.deleteRecord(Collections::stock, source.id()));
        if (!removed && !isNotFound(removed.error)) removed.rethrow();
    }
}

}  // namespace

QCoro::Task<void> PocketBaseService::syncStockFromItems(QString businessId) {
    co_await ensureSignedIn();
    BackendClient& client = *m_pb;
    const QList<BackendRecord> items =
        co_await client.getFullList(Collections::items, businessFilter(businessId));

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
            const Outcome<BackendRecord> assigned = co_await attempt(client.update(
                Collections::items, item.id(), textField(QStringLiteral("branch_id"), branchId)));
            if (assigned)
                qInfo().noquote() << QStringLiteral("✅ Assigned item %1 to default branch").arg(item.id());
            else
                qWarning().noquote() << QStringLiteral("⚠️ Could not update item %1: %2")
                                            .arg(item.id(), assigned.errorText());
        }
        co_await _getOrCreateStockRecord(businessId, item.id(), branchId);
    }
    co_await _repairItemTotals(businessId, items);
}

// Items whose stock_qty was written as one branch's figure (as older versions did) get their total
// over the branches back. A sale between the two reads would leave its quantity out: this is a
// repair the owner asks for, not a movement.
QCoro::Task<void> PocketBaseService::_repairItemTotals(QString businessId, QList<BackendRecord> items) {
    BackendClient& client = *m_pb;
    const QList<BackendRecord> records =
        co_await client.getFullList(Collections::stock, businessFilter(businessId));
    QHash<QString, qint64> totals;
    for (const BackendRecord& record : records)
        totals[record.getString(QStringLiteral("item_id"))] +=
            record.getInt(QStringLiteral("quantity_on_hand"));
    for (const BackendRecord& item : items) {
        const auto total = totals.constFind(item.id());
        if (total == totals.constEnd() || *total == item.getInt(QStringLiteral("stock_qty"))) continue;
        const QJsonObject body = numberBody(QStringLiteral("stock_qty"), *total);
        const Outcome<BackendRecord> repaired =
            co_await attempt(client.update(Collections::items, item.id(), body));
        if (repaired)
            qInfo().noquote() << QStringLiteral("📦 Item %1's total set to its branches' %2 (was %3)")
                                     .arg(item.id())
                                     .arg(*total)
                                     .arg(item.getInt(QStringLiteral("stock_qty")));
        else
            qWarning().noquote() << QStringLiteral("⚠️ Could not repair the total of item %1: %2")
                                        .arg(item.id(), repaired.errorText());
    }
}

QCoro::Task<QJsonObject> PocketBaseService::consolidateStockToBranch(QString businessId,
                                                                     QString targetBranchId, QString userId) {
    co_await ensureSignedIn();
    BackendClient& client = *m_pb;
    qInfo().noquote() << QStringLiteral("🔄 Consolidating all stock to branch: ") + targetBranchId;

    const QList<BackendRecord> stock =
        co_await client.getFullList(Collections::stock, businessFilter(businessId));
    const QList<BackendRecord> items =
        co_await client.getFullList(Collections::items, businessFilter(businessId));
    const QList<ItemMove> everyItem = consolidationPlan(stock, items, targetBranchId);
    const QList<ItemMove> plan = changing(everyItem);
    qInfo().noquote() << QStringLiteral("📊 Found %1 items with stock to consolidate").arg(plan.size());

    Consolidation run;
    run.reference = QStringLiteral("consolidation_") + newRecordId();
    run.businessId = businessId;
    run.targetBranchId = targetBranchId;
    run.userId = userId;
    QStringList branchIds{targetBranchId};
    for (const ItemMove& move : plan)
        for (const BackendRecord& source : move.sources)
            branchIds.append(source.getString(QStringLiteral("branch_id")));
    branchIds.removeDuplicates();
    for (const QString& branchId : std::as_const(branchIds)) {
        const std::optional<BackendRecord> period = co_await getOpenStockPeriod(businessId, branchId);
        if (period) run.periods.insert(branchId, period->id());
    }

    qsizetype consolidated = 0;  // items whose every change is made
    const QList<QList<ItemMove>> chunks = inBatches(plan);
    for (const QList<ItemMove>& chunk : chunks) {
        if (!m_serverTakesBatches.value_or(true)) break;
        const QList<BatchRequest> requests = consolidationRequests(chunk, run);
        const Outcome<std::optional<QList<BatchAnswer>>> sent = co_await attempt(_sendStockBatch(requests));
        if (sent && !*sent) break;
        if (!sent) {
            // Without an answer the batch may have been applied: its first change tells.
            const Probe probe = probeOf(chunk, run);
            const Outcome<BackendRecord> probed = co_await attempt(client.getOne(probe.collection, probe.id));
            const bool applied = probe.madeByBatch ? probed.ok() : isNotFound(probed.error);
            if (!applied) std::rethrow_exception(consolidationFailure(sent.error, consolidated, plan.size()));
            qWarning().noquote() << QStringLiteral(
                "⚠️ Consolidation batch found applied after a lost answer");
        }
        consolidated += chunk.size();
    }
    const qsizetype batched = consolidated;
    for (qsizetype index = batched; index < plan.size(); ++index) {
        const Outcome<void> gained = co_await attempt(gainAtTarget(client, *this, plan.at(index), run));
        if (!gained) std::rethrow_exception(consolidationFailure(gained.error, consolidated, plan.size()));
    }
    for (qsizetype index = batched; index < plan.size(); ++index) {
        const Outcome<void> emptied = co_await attempt(emptySources(client, *this, plan.at(index), run));
        if (!emptied) std::rethrow_exception(consolidationFailure(emptied.error, consolidated, plan.size()));
        ++consolidated;
    }

    qint64 heldItems = 0;
    qint64 units = 0;
    for (const ItemMove& move : everyItem) {
        if (move.heldAfter() <= 0) continue;
        ++heldItems;
        units += move.heldAfter();
    }
    qInfo().noquote() << QStringLiteral("📝 Consolidation completed – stock records updated.");
    // After the whole run rather than in a batch: a large business takes several.
    const QString targetName = co_await branchNameOf(businessId, targetBranchId);
    const QJsonObject details =
        consolidationDetails(targetBranchId, targetName, plan.size(), heldItems, units);
    co_await _auditChange(AuditAction::stockConsolidated, details, run.reference);
    qInfo().noquote() << QStringLiteral("✅ %1 items with %2 total units at branch %3")
                             .arg(heldItems)
                             .arg(units)
                             .arg(targetBranchId);
    co_return consolidationResult(heldItems, units, targetBranchId);
}
