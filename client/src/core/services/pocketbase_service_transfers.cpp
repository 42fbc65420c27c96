/*
 * Moves a quantity of one item from one branch to another and records the move.
 * createStockTransfer looks for an earlier attempt, checks the source's stock, then tries
 * _transferInOneBatch; if that returns no record it writes a pending transfer and hands it to
 * _finishTransferStepByStep. Both ways build their movement ids from movementReference, and
 * m_serverTakesBatches carries what one transfer learned about the server to the next.
 */
#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"
#include "core/backend/backend_error.h"
#include "core/errors/app_exception.h"
#include "core/services/stock_batch.h"

#include <QDebug>

using namespace Qt::StringLiterals;

// A transfer is its record and two stock movements under ids derived from the record's id, so
// that asking again with the same id (the screen keeps it for its submission) moves nothing twice.
// On a server that applies batches the record, both movements and the item's new home branch are
// one transaction. Otherwise the record is written "pending", each end moves once (a claimed
// movement, see pocketbase_service_stock_movements.cpp), and only then does it read "completed";
// asking again finishes a transfer that stopped part-way.

namespace {

const QString kCompleted = QStringLiteral("completed");
const QString kQuantityOnHand = QStringLiteral("quantity_on_hand");

// The status starts as pending for both ways; _transferInOneBatch overwrites it in its own copy
// before sending.
QJsonObject transferBody(const QString& recordId, const QString& businessId, const QString& itemId,
                         const QString& itemName, const QString& fromBranchId, const QString& toBranchId,
                         qint64 quantity, const QString& userId, const QString& createdAt) {
    return QJsonObject{
        {u"id"_s, recordId},         {u"business_id"_s, businessId},      {u"item_id"_s, itemId},
        {u"item_name"_s, itemName},  {u"from_branch_id"_s, fromBranchId}, {u"to_branch_id"_s, toBranchId},
        {u"quantity"_s, quantity},   {u"status"_s, u"pending"_s},         {u"requested_by"_s, userId},
        {u"created_at"_s, createdAt}};
}

// Both callers pass the transfer's own created_at, so the record reads alike whichever way it was
// completed.
QJsonObject completion(const QString& createdAt) {
    return QJsonObject{{u"status"_s, kCompleted}, {u"completed_at"_s, createdAt}};
}

QJsonObject homeBranch(const QString& branchId) {
    return QJsonObject{{u"branch_id"_s, branchId}};
}

QString textOf(const QJsonObject& body, const QString& field) {
    return body.value(field).toString();
}

// For the id abc this gives transfer_abc, and the two movements take their ids from
// transfer_abc_out and transfer_abc_in. Changing the text changes those ids, and a transfer left
// pending would no longer match the movement it had already made.
QString movementReference(const QString& transferId) {
    return QStringLiteral("transfer_") + transferId;
}

// What moved where, by name as well as by id.
QJsonObject transferDetails(const QJsonObject& transfer, const QString& fromName, const QString& toName) {
    return QJsonObject{{u"transfer_id"_s, transfer.value(u"id"_s)},
                       {u"item_id"_s, transfer.value(u"item_id"_s)},
                       {u"item_name"_s, transfer.value(u"item_name"_s)},
                       {u"quantity"_s, transfer.value(u"quantity"_s)},
                       {u"from_branch_id"_s, transfer.value(u"from_branch_id"_s)},
                       {u"from_branch_name"_s, fromName},
                       {u"to_branch_id"_s, transfer.value(u"to_branch_id"_s)},
                       {u"to_branch_name"_s, toName}};
}

// Thrown when the first check passed but the stock was short at the move itself. The quantity
// available is not known at that point, so only the required one is named.
AppException changedDuringTransfer(qint64 quantity) {
    return AppException(
        QStringLiteral(
            "Insufficient stock at source branch. The stock changed during the transfer; Required: %1")
            .arg(quantity));
}

}  // namespace

QCoro::Task<QList<BackendRecord>> PocketBaseService::getItemChoices(QString businessId, int perPage) {
    co_await ensureSignedIn();
    const ResultList page = co_await m_pb->getList(
        Collections::items, ListOptions(1, perPage, filterEquals(QStringLiteral("business_id"), businessId)));
    co_return page.items;
}

QCoro::Task<BackendRecord> PocketBaseService::createStockTransfer(QString businessId, QString fromBranchId,
                                                                  QString itemId, qint64 quantity,
                                                                  QString toBranchId, QString userId,
                                                                  QString recordId) {
    co_await ensureSignedIn();
    BackendClient& client = *m_pb;
    // The id must be settled before anything is looked up or written, since the record and both
    // movements hang on it.
    if (recordId.isEmpty()) recordId = newRecordId();

    // An earlier attempt of this submission may have recorded the transfer, or moved one end.
    const Outcome<BackendRecord> earlier =
        co_await attempt(client.getOne(Collections::stockTransfers, recordId));
    if (!earlier) {
        // Only a server that says it has no such record tells that there was no earlier attempt;
        // without an answer nothing can be checked or moved.
        const std::optional<BackendError> error = earlier.errorAs<BackendError>();
        if (!error || error->status() != 404) earlier.rethrow();
    }
    // A record of another business under this id is neither returned nor finished; the call goes
    // on as for a new transfer.
    if (earlier && earlier->getString(QStringLiteral("business_id")) == businessId) {
        if (earlier->getString(QStringLiteral("status")) == kCompleted) co_return *earlier;
        qInfo().noquote() << QStringLiteral("🔄 Finishing transfer ") + recordId;
        // This comes before the stock check on purpose. If 5 of 5 had already left the source, the
        // check would find 0 and refuse a transfer that only lacks its second half. The quantity
        // and branches come from the record here, not from this call's arguments.
        const BackendRecord finished = co_await _finishTransferStepByStep(*earlier, businessId, userId);
        co_return finished;
    }

    // An early answer that can name the available quantity: 3 against 5 stops here, 5 against 5
    // goes on. It reserves nothing, so the move itself still has to deal with a shortage.
    const qint64 available = co_await getStockForBranch(businessId, itemId, fromBranchId);
    if (available < quantity)
        throw AppException(QStringLiteral("Insufficient stock at source branch. Available: %1, Required: %2")
                               .arg(available)
                               .arg(quantity));
    QString itemName;
    // The name is only a label, so failing to read it does not stop the transfer. The outcome also
    // decides whether the batch sets the item's home branch, because one refused request would
    // refuse the whole batch.
    const Outcome<BackendRecord> item = co_await attempt(client.getOne(Collections::items, itemId));
    if (item)
        itemName = item->getString(QStringLiteral("name"));
    else
        qWarning().noquote() << QStringLiteral("Could not fetch item name: ") + item.errorText();
    const QJsonObject body = transferBody(recordId, businessId, itemId, itemName, fromBranchId, toBranchId,
                                          quantity, userId, localDateTimeText());

    // Unset means that no batch has been answered yet, so one is tried. Once the value is false,
    // later transfers go straight to the steps.
    if (m_serverTakesBatches.value_or(true)) {
        const std::optional<BackendRecord> batched = co_await _transferInOneBatch(body, item.ok());
        if (batched) co_return *batched;
    }
    // The body still reads pending, as the batch method changed only its copy. Were it completed
    // already, a repeat after an interruption would return the record with stock not yet moved.
    const BackendRecord pending = co_await _createOnce(client, Collections::stockTransfers, recordId, body);
    const BackendRecord finished = co_await _finishTransferStepByStep(pending, businessId, userId);
    co_return finished;
}

// Returns the completed record, or nothing when the server applies no batches, the one case in
// which the caller may go on step by step. Other failures are thrown, because the batch may have
// been applied or was refused for a reason the steps would not cure.
QCoro::Task<std::optional<BackendRecord>> PocketBaseService::_transferInOneBatch(QJsonObject transfer,
                                                                                 bool homeItem) {
    BackendClient& client = *m_pb;
    const QString id = textOf(transfer, QStringLiteral("id"));
    const QString businessId = textOf(transfer, QStringLiteral("business_id"));
    const QString itemId = textOf(transfer, QStringLiteral("item_id"));
    const QString from = textOf(transfer, QStringLiteral("from_branch_id"));
    const QString to = textOf(transfer, QStringLiteral("to_branch_id"));
    const QString userId = textOf(transfer, QStringLiteral("requested_by"));
    const QString itemName = textOf(transfer, QStringLiteral("item_name"));
    const qint64 quantity = transfer.value(QStringLiteral("quantity")).toInteger();
    const QString reference = movementReference(id);

    // Both stock records are needed before the batch is built, since its PATCH requests address
    // them by id.
    const BackendRecord source = co_await _getOrCreateStockRecord(businessId, itemId, from);
    const BackendRecord destination = co_await _getOrCreateStockRecord(businessId, itemId, to);
    const std::optional<BackendRecord> sourcePeriod = co_await getOpenStockPeriod(businessId, from);
    const std::optional<BackendRecord> destinationPeriod = co_await getOpenStockPeriod(businessId, to);
    // A branch without an open stock period gets a ledger entry with no period; the transfer does
    // not require one.
    const auto periodId = [](const std::optional<BackendRecord>& period) {
        return period ? std::optional<QString>(period->id()) : std::nullopt;
    };

    const QJsonObject completed = completion(textOf(transfer, QStringLiteral("created_at")));
    // Replaces the pending status and adds completed_at. The batch is applied whole or not at all,
    // so the record needs no pending stage.
    for (auto it = completed.begin(); it != completed.end(); ++it) transfer.insert(it.key(), it.value());
    const QString patch = QStringLiteral("PATCH");
    const QString post = QStringLiteral("POST");
    // Positions in the list of requests, which the answers and a refusal's index follow. The
    // transfer must stay first and the source's stock change second; anything new belongs after
    // them, or these constants must change too.
    constexpr qsizetype kTransferAnswer = 0;
    constexpr qsizetype kSourceAnswer = 1;
    QList<BatchRequest> requests;
    requests.append(BatchRequest(post, BackendClient::recordsUrl(Collections::stockTransfers), transfer));
    // The stock is sent as a change, not as a total worked out from the record read above: for a
    // quantity of 5 the source gets -5 and the destination 5. A sale made in between is therefore
    // not overwritten.
    requests.append(BatchRequest(patch, BackendClient::recordUrl(Collections::stock, source.id()),
                                 StockBatch::quantityChange(kQuantityOnHand, -quantity)));
    // The ledger ids are derived exactly as in _finishTransferStepByStep, so one transfer has the
    // same two entries whichever way it is made.
    requests.append(
        BatchRequest(post, BackendClient::recordsUrl(Collections::stockLedger),
                     StockBatch::ledgerEntryBody({derivedRecordId(reference + QStringLiteral("_out")),
                                                  businessId, itemId, from, -quantity, QStringLiteral("sale"),
                                                  reference, userId, itemName, periodId(sourcePeriod)})));
    requests.append(BatchRequest(patch, BackendClient::recordUrl(Collections::stock, destination.id()),
                                 StockBatch::quantityChange(kQuantityOnHand, quantity)));
    requests.append(BatchRequest(
        post, BackendClient::recordsUrl(Collections::stockLedger),
        StockBatch::ledgerEntryBody({derivedRecordId(reference + QStringLiteral("_in")), businessId, itemId,
                                     to, quantity, QStringLiteral("restock"), reference, userId, itemName,
                                     periodId(destinationPeriod)})));
    // A move between branches leaves the item's total as it is.
    if (homeItem)
        requests.append(
            BatchRequest(patch, BackendClient::recordUrl(Collections::items, itemId), homeBranch(to)));
    const QString fromName = co_await branchNameOf(businessId, from);
    const QString toName = co_await branchNameOf(businessId, to);
    // The audit entry travels in the same batch, so it is not written for a transfer that was
    // refused. It goes last and leaves the positions above as they are.
    _appendAuditEntry(requests, AuditAction::stockTransferred, transferDetails(transfer, fromName, toName),
                      id);

    const Outcome<QList<BatchAnswer>> sent = co_await attempt(client.batch(requests));
    if (sent) {
        m_serverTakesBatches = true;
        qInfo().noquote() << QStringLiteral("✅ Stock transfer completed: ") + id;
        co_return BackendRecord::fromJson(sent->at(kTransferAnswer).body);
    }
    const std::optional<BackendError> error = sent.errorAs<BackendError>();
    // Without an HTTP status it is unknown whether the batch was applied. Going on step by step
    // could then clash with it, so the error goes to the caller, who can ask again with the same
    // id.
    if (!error || error->status() == 0) sent.rethrow();
    if (StockBatch::hasNoBatches(*error)) {
        qInfo().noquote() << QStringLiteral("The server applies no batches; transferring step by step");
        m_serverTakesBatches = false;
        co_return std::nullopt;
    }
    const std::optional<StockBatch::Refusal> refusal = StockBatch::refusalOf(*error);
    if (!refusal) sent.rethrow();
    // An earlier sending of this batch may have gone through unheard: its record under this id is
    // what refused this one.
    const Outcome<BackendRecord> recorded = co_await attempt(client.getOne(Collections::stockTransfers, id));
    // Looked at before the shortage below: if the first sending took the last 5, the repeat may be
    // refused for lack of stock although the transfer succeeded.
    if (recorded && recorded->getString(QStringLiteral("business_id")) == businessId) {
        qWarning().noquote() << QStringLiteral("⚠️ Transfer already recorded: ") + id;
        co_return *recorded;
    }
    // Only the source's change can mean a shortage. The same field refused at the destination,
    // position 3, falls through to the general error.
    if (refusal->index == kSourceAnswer && refusal->refusesField(kQuantityOnHand)) {
        qWarning().noquote() << QStringLiteral("❌ Insufficient stock at the batch for transfer ") + id;
        throw changedDuringTransfer(quantity);
    }
    // Carries the status and response of the request that was refused, which say more than those
    // of the batch around it.
    throw BackendError(error->url(), refusal->status, refusal->response);
}

// Takes a recorded transfer through its remaining steps: out of the source, into the destination,
// the item's home branch, then completed. It starts from the top each time and relies on the
// claimed movements to pass over an end that has already moved.
QCoro::Task<BackendRecord> PocketBaseService::_finishTransferStepByStep(BackendRecord transfer,
                                                                        QString businessId, QString userId) {
    BackendClient& client = *m_pb;
    // What is moved is what the record says, also when finishing an earlier attempt.
    const QString item = transfer.getString(QStringLiteral("item_id"));
    const QString from = transfer.getString(QStringLiteral("from_branch_id"));
    const QString to = transfer.getString(QStringLiteral("to_branch_id"));
    const qint64 moved = transfer.getInt(QStringLiteral("quantity"));
    const QString reference = movementReference(transfer.id());

    // The source goes first, so a shortage shows before anything is added to the destination.
    const Movement out = co_await _applyClaimedMovement(derivedRecordId(reference + QStringLiteral("_out")),
                                                        QStringLiteral("sale"), from, businessId, item,
                                                        -moved, reference, userId, true);
    if (out == Movement::Insufficient) {
        // Nothing moved: the transfer is not recorded either.
        const Outcome<void> removed =
            co_await attempt(client.deleteRecord(Collections::stockTransfers, transfer.id()));
        // If the record cannot be removed it stays pending, and a repeat with this id will try to
        // finish it. The caller is told of the shortage either way.
        if (!removed)
            qWarning().noquote() << QStringLiteral("⚠️ Could not remove transfer: ") +
                                        removed.errorText();
        throw changedDuringTransfer(moved);
    }
    // If this throws, the record is still pending with the stock already out of the source; asking
    // again with the same id carries on from here.
    co_await _applyClaimedMovement(derivedRecordId(reference + QStringLiteral("_in")),
                                   QStringLiteral("restock"), to, businessId, item, moved, reference, userId,
                                   true);

    // The stock has moved by now, so a failure to update the item is logged and does not hold back
    // the completion.
    const Outcome<BackendRecord> homed =
        co_await attempt(client.update(Collections::items, item, homeBranch(to)));
    if (!homed)
        qWarning().noquote() << QStringLiteral("⚠️ Could not update item branch_id: ") +
                                    homed.errorText();

    // Must come after both movements: createStockTransfer takes completed to mean that nothing is
    // left to do and returns such a record untouched.
    const BackendRecord completed =
        co_await client.update(Collections::stockTransfers, transfer.id(),
                               completion(transfer.getString(QStringLiteral("created_at"))));
    qInfo().noquote() << QStringLiteral("✅ Stock transfer completed: ") + transfer.id();
    const QString fromName = co_await branchNameOf(businessId, from);
    const QString toName = co_await branchNameOf(businessId, to);
    const QJsonObject details = transferDetails(completed.toJson(), fromName, toName);
    co_await _auditChange(AuditAction::stockTransferred, details, transfer.id());
    co_return completed;
}
