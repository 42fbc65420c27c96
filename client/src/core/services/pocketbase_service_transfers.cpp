#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"
#include "core/errors/app_exception.h"

#include <QDebug>

using namespace Qt::StringLiterals;

// A transfer is recorded "pending" under the id its screen keeps for the submission, then each
// end moves once (a claimed movement, see pocketbase_service_stock_movements.cpp), and only then
// does the record read "completed". Asking again with the same id finishes a transfer that
// stopped part-way and moves nothing twice.

namespace {

const QString kCompleted = QStringLiteral("completed");

QJsonObject transferBody(const QString& businessId, const QString& itemId, const QString& itemName,
                         const QString& fromBranchId, const QString& toBranchId, qint64 quantity,
                         const QString& userId, const QString& createdAt) {
    return QJsonObject{
        {u"business_id"_s, businessId},      {u"item_id"_s, itemId},          {u"item_name"_s, itemName},
        {u"from_branch_id"_s, fromBranchId}, {u"to_branch_id"_s, toBranchId}, {u"quantity"_s, quantity},
        {u"status"_s, u"pending"_s},         {u"requested_by"_s, userId},     {u"created_at"_s, createdAt}};
}

QJsonObject completion(const BackendRecord& transfer) {
    return QJsonObject{{u"status"_s, kCompleted},
                       {u"completed_at"_s, transfer.getString(QStringLiteral("created_at"))}};
}

QJsonObject homeBranch(const QString& branchId) {
    return QJsonObject{{u"branch_id"_s, branchId}};
}

}  // namespace

QCoro::Task<QList<BackendRecord>> PocketBaseService::getItemChoices(QString businessId, int perPage) {
    co_await ensureAdminAuth();
    const ResultList page = co_await m_adminPb->getList(
        Collections::items, ListOptions(1, perPage, filterEquals(QStringLiteral("business_id"), businessId)));
    co_return page.items;
}

QCoro::Task<BackendRecord> PocketBaseService::createStockTransfer(QString businessId, QString fromBranchId,
                                                                  QString itemId, qint64 quantity,
                                                                  QString toBranchId, QString userId,
                                                                  QString recordId) {
    co_await ensureAdminAuth();
    BackendClient& admin = *m_adminPb;
    if (recordId.isEmpty()) recordId = newRecordId();

    // An earlier attempt of this submission may have recorded the transfer and moved one end.
    const Outcome<BackendRecord> earlier =
        co_await attempt(admin.getOne(Collections::stockTransfers, recordId));
    BackendRecord transfer;
    if (earlier && earlier->getString(QStringLiteral("business_id")) == businessId) {
        transfer = *earlier;
        if (transfer.getString(QStringLiteral("status")) == kCompleted) co_return transfer;
        qInfo().noquote() << QStringLiteral("🔄 Finishing transfer ") + recordId;
    } else {
        const qint64 available = co_await getStockForBranch(businessId, itemId, fromBranchId);
        if (available < quantity)
            throw AppException(
                QStringLiteral("Insufficient stock at source branch. Available: %1, Required: %2")
                    .arg(available)
                    .arg(quantity));
        QString itemName;
        const Outcome<BackendRecord> item = co_await attempt(admin.getOne(Collections::items, itemId));
        if (item)
            itemName = item->getString(QStringLiteral("name"));
        else
            qWarning().noquote() << QStringLiteral("Could not fetch item name: ") + item.errorText();
        transfer = co_await _createOnce(admin, Collections::stockTransfers, recordId,
                                        transferBody(businessId, itemId, itemName, fromBranchId, toBranchId,
                                                     quantity, userId, localDateTimeText()));
    }

    // What is moved is what the record says, also when finishing an earlier attempt.
    const QString item = transfer.getString(QStringLiteral("item_id"));
    const QString from = transfer.getString(QStringLiteral("from_branch_id"));
    const QString to = transfer.getString(QStringLiteral("to_branch_id"));
    const qint64 moved = transfer.getInt(QStringLiteral("quantity"));
    const QString reference = QStringLiteral("transfer_") + transfer.id();

    const Movement out = co_await _applyClaimedMovement(derivedRecordId(reference + QStringLiteral("_out")),
                                                        QStringLiteral("sale"), from, businessId, item,
                                                        -moved, reference, userId, true);
    if (out == Movement::Insufficient) {
        // Nothing moved: the transfer is not recorded either.
        const Outcome<void> removed =
            co_await attempt(admin.deleteRecord(Collections::stockTransfers, transfer.id()));
        if (!removed)
            qWarning().noquote() << QStringLiteral("⚠️ Could not remove transfer: ") +
                                        removed.errorText();
        throw AppException(
            QStringLiteral(
                "Insufficient stock at source branch. The stock changed during the transfer; Required: %1")
                .arg(moved));
    }
    co_await _applyClaimedMovement(derivedRecordId(reference + QStringLiteral("_in")),
                                   QStringLiteral("restock"), to, businessId, item, moved, reference, userId,
                                   true);

    const Outcome<BackendRecord> homed =
        co_await attempt(admin.update(Collections::items, item, homeBranch(to)));
    if (!homed)
        qWarning().noquote() << QStringLiteral("⚠️ Could not update item branch_id: ") +
                                    homed.errorText();

    const BackendRecord completed =
        co_await admin.update(Collections::stockTransfers, transfer.id(), completion(transfer));
    qInfo().noquote() << QStringLiteral("✅ Stock transfer completed: ") + transfer.id();
    co_return completed;
}
