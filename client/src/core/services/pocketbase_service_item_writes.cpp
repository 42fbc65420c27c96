#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"
#include "core/backend/backend_error.h"
#include "core/services/item_stock_writes.h"
#include "core/services/stock_batch.h"

#include <QDebug>

using namespace ItemStockWrites;

// The item form's stock figure is a branch's quantity. Creating an item puts its opening stock at
// the first branch with an "adjustment" entry; editing the figure moves the difference at the
// chosen branch with its entry. Each goes to the server as one batch with the item's fields and
// its total, or, on servers without batches, as claimed movements that happen once.

namespace {

const QString kBranchId = QStringLiteral("branch_id");
const QString kBusinessId = QStringLiteral("business_id");
const QString kStockQty = QStringLiteral("stock_qty");
const QString kQuantityOnHand = QStringLiteral("quantity_on_hand");
const QString kPost = QStringLiteral("POST");
const QString kPatch = QStringLiteral("PATCH");

// Built outside the coroutines: g++ 12 rejects string literals in braced initialisers inside one.
QJsonObject mainStoreBody(const QString& businessId) {
    return QJsonObject{{kBusinessId, businessId},
                       {QStringLiteral("branch_name"), QStringLiteral("Main Store")},
                       {QStringLiteral("is_active"), true}};
}

// The ledger entry of an adjustment: a change of the stock that no sale, transfer or receipt made.
StockBatch::LedgerEntry adjustmentEntry(const QString& entryId, const QString& businessId,
                                        const QString& itemId, const QString& itemName,
                                        const QString& branchId, qint64 delta, const QString& reference,
                                        const QString& userId, const std::optional<BackendRecord>& period) {
    StockBatch::LedgerEntry entry;
    entry.id = entryId;
    entry.businessId = businessId;
    entry.itemId = itemId;
    entry.itemName = itemName;
    entry.branchId = branchId;
    entry.quantityDelta = delta;
    entry.actionType = kAdjustment;
    entry.reference = reference;
    entry.userId = userId;
    if (period) entry.periodId = period->id();
    return entry;
}

void logWarning(const QString& prefix, const QString& error) {
    qWarning().noquote() << prefix + error;
}

// The item, its first stock record and, with opening stock, its entry and the item's total.
QList<BatchRequest> creationBatch(const QString& itemId, QJsonObject item, const QJsonObject& stock,
                                  const std::optional<StockBatch::LedgerEntry>& opening) {
    item.insert(QStringLiteral("id"), itemId);
    QList<BatchRequest> requests;
    requests.append(BatchRequest(kPost, BackendClient::recordsUrl(Collections::items), item));
    requests.append(BatchRequest(kPost, BackendClient::recordsUrl(Collections::stock), stock));
    if (opening) {
        requests.append(BatchRequest(kPost, BackendClient::recordsUrl(Collections::stockLedger),
                                     StockBatch::ledgerEntryBody(*opening)));
        requests.append(StockBatch::itemTotalChange(itemId, opening->quantityDelta));
    }
    return requests;
}

// The branch's change (an existing record moved, or a new one holding the difference), its entry,
// then the item's fields and its total in one request. The last answer is the item.
constexpr qsizetype kAdjustedStockRequest = 0;
QList<BatchRequest> adjustmentBatch(const QJsonObject& fields, const std::optional<BackendRecord>& stock,
                                    const StockBatch::LedgerEntry& entry) {
    QList<BatchRequest> requests;
    if (stock)
        requests.append(BatchRequest(kPatch, BackendClient::recordUrl(Collections::stock, stock->id()),
                                     StockBatch::quantityChange(kQuantityOnHand, entry.quantityDelta)));
    else
        requests.append(BatchRequest(
            kPost, BackendClient::recordsUrl(Collections::stock),
            stockRecordBody(entry.businessId, entry.itemId, entry.branchId, entry.quantityDelta)));
    requests.append(BatchRequest(kPost, BackendClient::recordsUrl(Collections::stockLedger),
                                 StockBatch::ledgerEntryBody(entry)));
    BatchRequest item = StockBatch::itemTotalChange(entry.itemId, entry.quantityDelta);
    for (auto it = fields.begin(); it != fields.end(); ++it) item.body->insert(it.key(), it.value());
    requests.append(item);
    return requests;
}

// A batch the server did not apply: it has no batches, or it refused one of the requests. A
// batch that got no answer may have been applied, so that error is raised as it is.
struct Unapplied {
    bool noBatches = false;
    StockBatch::Refusal refusal;
    QString url;

    BackendError asError() const { return BackendError(url, refusal.status, refusal.response); }
};
Unapplied unappliedBatch(const Outcome<QList<BatchAnswer>>& sent) {
    const std::optional<BackendError> error = sent.errorAs<BackendError>();
    if (!error || error->status() == 0) sent.rethrow();
    if (StockBatch::hasNoBatches(*error)) return Unapplied{true, {}, {}};
    const std::optional<StockBatch::Refusal> refusal = StockBatch::refusalOf(*error);
    if (!refusal) sent.rethrow();
    return Unapplied{false, *refusal, error->url()};
}

// What an item's creation entry says: the item, its prices and where its opening stock lies.
QJsonObject creationDetails(const QString& itemId, const QJsonObject& item, qint64 opening,
                            const QString& branchId, const QString& branchName) {
    QJsonObject details{{QStringLiteral("item_id"), itemId},
                        {QStringLiteral("item_name"), item.value(QStringLiteral("name"))},
                        {QStringLiteral("opening_stock"), opening},
                        {QStringLiteral("branch_id"), branchId},
                        {QStringLiteral("branch_name"), branchName}};
    for (const QString& field :
         {QStringLiteral("price"), QStringLiteral("cost_price"), QStringLiteral("category")})
        if (item.contains(field)) details.insert(field, item.value(field));
    return details;
}

QJsonObject itemDetails(const QString& itemId, const QString& itemName) {
    return QJsonObject{{QStringLiteral("item_id"), itemId}, {QStringLiteral("item_name"), itemName}};
}

// The stock figure typed in the form, as one of an edit's changes.
QJsonObject stockFigureChange(const PocketBaseService::StockEdit& edit, const QString& branchName) {
    QJsonObject change = AuditEntries::fieldChange(kQuantityOnHand, edit.shownQuantity, edit.typedQuantity);
    change.insert(kBranchId, edit.branchId);
    change.insert(QStringLiteral("branch_name"), branchName);
    return change;
}

bool refusesBelowZero(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const BackendError& backendError) {
        return backendError.status() == 400 &&
               backendError.response().value(QStringLiteral("data")).toObject().contains(kQuantityOnHand);
    } catch (...) {
        return false;
    }
}

}  // namespace

QCoro::Task<BackendRecord> PocketBaseService::createItem(QString businessId, QJsonObject data,
                                                         QString recordId, QString userId) {
    co_await ensureSignedIn();
    BackendClient& client = *m_pb;
    data.insert(kBusinessId, businessId);
    // The total over the branches starts from nothing and moves with the opening stock.
    const qint64 opening = data.value(kStockQty).toInteger();
    data.remove(kStockQty);
    if (opening < 0) throw AppException(QStringLiteral("The opening stock cannot be below zero"));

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

    // The opening stock lies at the branch the item calls home (the one chosen in the form), else
    // at the default branch.
    const QString home = data.value(kBranchId).toString();
    const Outcome<QString> stockBranch = co_await attempt([&]() -> QCoro::Task<QString> {
        if (!home.isEmpty()) co_return home;
        const std::optional<BackendRecord> fallback = co_await getDefaultBranch(businessId);
        if (fallback) co_return fallback->id();
        co_return (co_await client.create(Collections::branches, mainStoreBody(businessId))).id();
    });
    QString branchId;
    if (stockBranch) {
        branchId = *stockBranch;
    } else {
        logWarning(QStringLiteral("⚠️ Failed to get/create branch: "), stockBranch.errorText());
        ListOptions first(1, 1, filterEquals(kBusinessId, businessId));
        const ResultList page = co_await client.getList(Collections::branches, first);
        if (!page.items.isEmpty())
            branchId = page.items.first().id();
        else
            branchId = (co_await client.create(Collections::branches, mainStoreBody(businessId))).id();
    }

    // With an id chosen by the form, a save repeated after a lost answer finds its item instead of
    // making a second one, and its opening entry (derived from the item's id) instead of a second.
    if (recordId.isEmpty()) recordId = newRecordId();
    std::optional<StockBatch::LedgerEntry> openingEntry;
    if (opening > 0) {
        const std::optional<BackendRecord> period = co_await getOpenStockPeriod(businessId, branchId);
        const QString itemName = data.value(QStringLiteral("name")).toString();
        openingEntry = adjustmentEntry(openingEntryId(recordId), businessId, recordId, itemName, branchId,
                                       opening, kOpeningStockReference, userId, period);
    }

    const QString branchName = co_await branchNameOf(businessId, branchId);
    const QJsonObject details = creationDetails(recordId, data, opening, branchId, branchName);

    if (m_serverTakesBatches.value_or(true)) {
        const QJsonObject firstStock = stockRecordBody(businessId, recordId, branchId, opening);
        QList<BatchRequest> requests = creationBatch(recordId, data, firstStock, openingEntry);
        // With opening stock the answer of the item's total is the item; else its creation's is.
        const qsizetype itemAnswer = openingEntry ? requests.size() - 1 : 0;
        _appendAuditEntry(requests, AuditAction::itemCreated, details, recordId);
        const Outcome<QList<BatchAnswer>> sent = co_await attempt(client.batch(requests));
        if (sent) {
            m_serverTakesBatches = true;
            co_return BackendRecord::fromJson(sent->at(itemAnswer).body);
        }
        const std::optional<BackendError> heard = sent.errorAs<BackendError>();
        if (!heard || heard->status() == 0) {
            logWarning(QStringLiteral("❌ Item creation failed: "), sent.errorText());
            sent.rethrow();
        }
        const Unapplied unapplied = unappliedBatch(sent);
        if (unapplied.noBatches) {
            qInfo().noquote() << QStringLiteral(
                "The server applies no batches; creating the item step by step");
            m_serverTakesBatches = false;
        } else {
            // Refused because an earlier sending went through unheard: the item is there, with its
            // stock, and the steps below find each part made. Any other refusal stands.
            const Outcome<BackendRecord> earlier =
                co_await attempt(client.getOne(Collections::items, recordId));
            if (!earlier || earlier->getString(kBusinessId) != businessId) {
                logWarning(QStringLiteral("❌ Item creation failed: "), sent.errorText());
                throw unapplied.asError();
            }
        }
    }

    const Outcome<BackendRecord> created =
        co_await attempt(_createOnce(client, Collections::items, recordId, data));
    if (!created) {
        logWarning(QStringLiteral("❌ Item creation failed: "), created.errorText());
        created.rethrow();
    }
    if (openingEntry) {
        const std::optional<BackendRecord> earlier = co_await ledgerEntry(client, openingEntry->id);
        if (earlier && earlier->getInt(QStringLiteral("quantity_delta")) != opening) {
            const QString branchName = co_await branchNameOf(businessId, earlier->getString(kBranchId));
            throw earlierSaveDiffers(branchName, earlier->getInt(QStringLiteral("quantity_delta")));
        }
        if (!earlier)
            co_await _applyClaimedMovement(openingEntry->id, kAdjustment, branchId, businessId, recordId,
                                           opening, kOpeningStockReference, userId, true);
    } else {
        co_await _getOrCreateStockRecord(businessId, recordId, branchId);
    }
    const BackendRecord item = co_await client.getOne(Collections::items, recordId);
    co_await _auditChange(AuditAction::itemCreated, details, recordId);
    co_return item;
}

QCoro::Task<BackendRecord> PocketBaseService::updateItem(QString itemId, QJsonObject data,
                                                         std::optional<StockEdit> stockEdit) {
    co_await ensureSignedIn();
    BackendClient& client = *m_pb;
    data.remove(kStockQty);
    // The item as it was, for the entry's old values.
    const BackendRecord stored = co_await client.getOne(Collections::items, itemId);
    const QString businessId = stored.getString(kBusinessId);
    const QString itemName = data.contains(QStringLiteral("name"))
                                 ? data.value(QStringLiteral("name")).toString()
                                 : stored.getString(QStringLiteral("name"));
    QJsonArray changes = AuditEntries::fieldChanges(stored.toJson(), data, {kBusinessId});
    for (qsizetype i = 0; i < changes.size(); ++i) {
        QJsonObject change = changes.at(i).toObject();
        if (change.value(QStringLiteral("field")).toString() != kBranchId) continue;
        // Names for the branches it names; an item without a home branch has none.
        const QString oldBranch = change.value(QStringLiteral("old")).toString();
        const QString newBranch = change.value(QStringLiteral("new")).toString();
        QString oldName;
        QString newName;
        if (!oldBranch.isEmpty()) oldName = co_await branchNameOf(businessId, oldBranch);
        if (!newBranch.isEmpty()) newName = co_await branchNameOf(businessId, newBranch);
        change.insert(QStringLiteral("old_name"), oldName);
        change.insert(QStringLiteral("new_name"), newName);
        changes.replace(i, change);
    }
    QJsonObject details = itemDetails(itemId, itemName);

    if (!stockEdit || stockEdit->typedQuantity == stockEdit->shownQuantity) {
        const BackendRecord item = co_await client.update(Collections::items, itemId, data);
        const QString givenBranch = data.value(kBranchId).toString();
        if (!givenBranch.isEmpty()) {
            const Outcome<BackendRecord> stock =
                co_await attempt(_getOrCreateStockRecord(item.getString(kBusinessId), itemId, givenBranch));
            if (!stock)
                logWarning(QStringLiteral("⚠️ Failed to create stock for new branch: "),
                           stock.errorText());
        }
        // A save that changed nothing (or repeats one whose answer was lost) is no change.
        if (!changes.isEmpty()) {
            details.insert(QStringLiteral("changes"), changes);
            co_await _auditChange(AuditAction::itemEdited, details);
        }
        co_return item;
    }

    const StockEdit edit = *stockEdit;
    if (edit.typedQuantity < 0) {
        const QString branchName = co_await branchNameOf(businessId, edit.branchId);
        throw figureBelowZero(branchName);
    }
    const qint64 delta = edit.typedQuantity - edit.shownQuantity;
    const std::optional<BackendRecord> period = co_await getOpenStockPeriod(businessId, edit.branchId);
    const StockBatch::LedgerEntry entry =
        adjustmentEntry(edit.entryId, businessId, itemId, itemName, edit.branchId, delta,
                        adjustmentReference(itemId), edit.userId, period);
    const QString stockBranchName = co_await branchNameOf(businessId, edit.branchId);
    changes.append(stockFigureChange(edit, stockBranchName));
    details.insert(QStringLiteral("changes"), changes);

    const auto belowZero = [&]() -> QCoro::Task<AppException> {
        const std::optional<BackendRecord> stock =
            co_await findStockRecord(client, businessId, itemId, edit.branchId);
        const qint64 held = stock ? stock->getInt(kQuantityOnHand) : 0;
        const QString branchName = co_await branchNameOf(businessId, edit.branchId);
        qWarning().noquote()
            << QStringLiteral("❌ Stock adjustment refused: available=%1, required=%2").arg(held).arg(-delta);
        co_return wouldGoBelowZero(branchName, held, -delta);
    };
    // The entry is there when an earlier sending of this save went through unheard: then only the
    // fields are written again, which may have been changed since.
    const auto finishEarlier = [&](BackendRecord earlier) -> QCoro::Task<BackendRecord> {
        if (!isSameMovement(earlier, entry)) {
            const QString branchName = co_await branchNameOf(businessId, earlier.getString(kBranchId));
            throw earlierSaveDiffers(branchName, earlier.getInt(QStringLiteral("quantity_delta")));
        }
        qInfo().noquote() << QStringLiteral("📦 Stock adjustment %1 was made before").arg(entry.id);
        const BackendRecord item = co_await client.update(Collections::items, itemId, data);
        co_await _auditChange(AuditAction::itemEdited, details, entry.id);
        co_return item;
    };

    bool stockMayHaveAppeared = true;
    while (m_serverTakesBatches.value_or(true)) {
        const std::optional<BackendRecord> stock =
            co_await findStockRecord(client, businessId, itemId, edit.branchId);
        if (!stock && delta < 0) {
            const AppException refusal = co_await belowZero();
            throw refusal;
        }
        QList<BatchRequest> requests = adjustmentBatch(data, stock, entry);
        const qsizetype itemAnswer = requests.size() - 1;
        _appendAuditEntry(requests, AuditAction::itemEdited, details, entry.id);
        const Outcome<QList<BatchAnswer>> sent = co_await attempt(client.batch(requests));
        if (sent) {
            m_serverTakesBatches = true;
            qInfo().noquote() << QStringLiteral("✅ Ledger entry created: adjustment, delta: %1").arg(delta);
            co_return BackendRecord::fromJson(sent->at(itemAnswer).body);
        }
        const Unapplied unapplied = unappliedBatch(sent);
        if (unapplied.noBatches) {
            qInfo().noquote() << QStringLiteral("The server applies no batches; adjusting step by step");
            m_serverTakesBatches = false;
            break;
        }
        const std::optional<BackendRecord> earlier = co_await ledgerEntry(client, entry.id);
        if (earlier) {
            const BackendRecord item = co_await finishEarlier(*earlier);
            co_return item;
        }
        if (unapplied.refusal.index == kAdjustedStockRequest) {
            if (stock && unapplied.refusal.refusesField(kQuantityOnHand)) {
                const AppException refusal = co_await belowZero();
                throw refusal;
            }
            // Another device made the branch's record meanwhile: move that one instead.
            if (!stock && stockMayHaveAppeared) {
                stockMayHaveAppeared = false;
                continue;
            }
        }
        throw unapplied.asError();
    }

    const std::optional<BackendRecord> earlier = co_await ledgerEntry(client, entry.id);
    if (earlier) {
        const BackendRecord item = co_await finishEarlier(*earlier);
        co_return item;
    }
    // The stock moves first: a refused movement leaves the fields as they were too.
    const Outcome<Movement> moved = co_await attempt(_applyClaimedMovement(
        entry.id, kAdjustment, edit.branchId, businessId, itemId, delta, entry.reference, edit.userId, true));
    if ((moved && *moved == Movement::Insufficient) || (!moved && refusesBelowZero(moved.error))) {
        const AppException refusal = co_await belowZero();
        throw refusal;
    }
    moved.rethrow();
    const BackendRecord item = co_await client.update(Collections::items, itemId, data);
    co_await _auditChange(AuditAction::itemEdited, details, entry.id);
    co_return item;
}

QCoro::Task<QList<BackendRecord>> PocketBaseService::getBottleItems(QString businessId) {
    const Outcome<ResultList> page = co_await attempt([&]() -> QCoro::Task<ResultList> {
        co_await ensureSignedIn();
        ListOptions options(1, 30,
                            filterEquals(QStringLiteral("business_id"), businessId) +
                                QStringLiteral(" && item_type = \"bottle\""),
                            QStringLiteral("name"));
        co_return co_await m_pb->getList(Collections::items, options);
    });
    if (!page) {
        logWarning(QStringLiteral("❌ getBottleItems failed: "), page.errorText());
        co_return QList<BackendRecord>{};
    }
    co_return page->items;
}

QCoro::Task<void> PocketBaseService::deleteItem(QString itemId) {
    co_await ensureSignedIn();
    // Read first for the entry's name; an item that cannot be read is still deleted.
    const Outcome<BackendRecord> item = co_await attempt(m_pb->getOne(Collections::items, itemId));
    co_await m_pb->deleteRecord(Collections::items, itemId);
    QString itemName;
    if (item) itemName = item->getString(QStringLiteral("name"));
    const QJsonObject details = itemDetails(itemId, itemName);
    co_await _auditChange(AuditAction::itemDeleted, details, itemId);
}
