/*
 * Lists, creates, switches and deletes the branches of a business on the server, and keeps a
 * reduced copy of the last list in a local box. getBranches refreshes that copy; savedBranches
 * reads it back, and branchNameOf tries it before asking the server. The methods that change
 * something sign in first, write to the server, and call _auditChange once the write has gone
 * through. Server errors reach the caller, except in branchNameOf, which falls back to a fixed
 * phrase.
 */
#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"
#include "core/backend/not_found.h"
#include "core/errors/app_exception.h"
#include "core/store/box_error.h"
#include "core/store/box_store.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

namespace {

// Serves as field name and also as sort key, so the lists below are ordered by name.
const QString kBranchName = QStringLiteral("branch_name");

// Built outside the coroutines: g++ 12 rejects string literals in braced initialisers inside one.
QJsonObject branchBody(const QString& businessId, const QString& branchName, const QString& address,
                       const QString& phone) {
    // A new branch starts active. When _createOnce finds an earlier record that differs from this
    // body it updates it with the body, so a late retry also switches a deactivated branch back
    // on.
    return QJsonObject{{u"business_id"_s, businessId},
                       {u"branch_name"_s, branchName},
                       {u"address"_s, address},
                       {u"phone"_s, phone},
                       {u"is_active"_s, true}};
}

QJsonObject activeBody(bool isActive) {
    return QJsonObject{{u"is_active"_s, isActive}};
}

QJsonObject homelessItemBody() {
    return QJsonObject{{u"branch_id"_s, u""_s}};
}

QString ofBranch(const QString& branchId) {
    return PocketBaseService::filterEquals(QStringLiteral("branch_id"), branchId);
}

// Only what a choice of branch needs; a store that cannot be written keeps its earlier list.
void saveBranches(BoxStore* store, const QString& businessId, const QList<BackendRecord>& branches) {
    if (!store) return;
    QJsonArray saved;
    for (const BackendRecord& branch : branches)
        saved.append(QJsonObject{{u"id"_s, branch.id()},
                                 {u"branch_name"_s, branch.getString(kBranchName)},
                                 {u"is_active"_s, branch.value(u"is_active"_s)}});
    try {
        // The list is kept as one JSON text under the business id, so businesses don't overwrite
        // one another, and a branch gone from the server drops out at the next successful save.
        store->openBox(PocketBaseService::kBranchesCacheBox)
            .put(businessId, QString::fromUtf8(QJsonDocument(saved).toJson(QJsonDocument::Compact)));
    } catch (const BoxError& error) {
        qWarning().noquote() << QStringLiteral("⚠️ Branches could not be saved on this device: ") +
                                    error.message();
    }
}

// The name is stored beside the id so that the audit entry stays readable after the branch is
// gone.
QJsonObject branchDetails(const BackendRecord& branch) {
    return QJsonObject{{u"branch_id"_s, branch.id()}, {u"branch_name"_s, branch.getString(kBranchName)}};
}

}  // namespace

QCoro::Task<QList<BackendRecord>> PocketBaseService::getBranches(QString businessId) {
    co_await ensureSignedIn();
    // Just page 1 is requested, so branches beyond kBranchesPageSize are neither returned nor
    // saved.
    ListOptions options(1, kBranchesPageSize, filterEquals(QStringLiteral("business_id"), businessId),
                        kBranchName);
    const QList<BackendRecord> branches = (co_await m_pb->getList(Collections::branches, options)).items;
    saveBranches(m_store, businessId, branches);
    co_return branches;
}

// Doesn't contact the server. The records hold just the three fields that saveBranches writes, so
// they can't stand in for full branch records. Without a store, or after a BoxError, the list is
// empty.
QList<BackendRecord> PocketBaseService::savedBranches(const QString& businessId) {
    QList<BackendRecord> branches;
    if (!m_store) return branches;
    try {
        const QVariant saved = m_store->openBox(kBranchesCacheBox).get(businessId);
        // Text that isn't a JSON array parses to an empty array, and elements that aren't objects
        // are skipped, so damaged data shortens the list instead of throwing.
        for (const QJsonValue& branch : QJsonDocument::fromJson(saved.toString().toUtf8()).array())
            if (branch.isObject()) branches.append(BackendRecord::fromJson(branch.toObject()));
    } catch (const BoxError& error) {
        qWarning().noquote() << QStringLiteral("⚠️ Saved branches could not be read: ") + error.message();
    }
    return branches;
}

// Pass the same recordId when retrying a submission: _createOnce then finds the record of the
// earlier attempt. With an empty one a fresh id is made per call, and a retry can create a second
// branch. The parameters are all QString, with address before branchName, so the compiler won't
// notice a swap.
QCoro::Task<BackendRecord> PocketBaseService::createBranch(QString address, QString branchName,
                                                           QString businessId, QString phone,
                                                           QString recordId) {
    co_await ensureSignedIn();
    if (recordId.isEmpty()) recordId = newRecordId();
    const BackendRecord branch = co_await _createOnce(*m_pb, Collections::branches, recordId,
                                                      branchBody(businessId, branchName, address, phone));
    const QJsonObject details = branchDetails(branch);
    // The record id doubles as change id, which leads a retry to the entry already written.
    co_await _auditChange(AuditAction::branchAdded, details, recordId);
    co_return branch;
}

// The default is the first active branch by name: with "Airport" and "Main" both active it is
// "Airport", and once that is switched off it is "Main". Without an active branch the result is
// nullopt.
QCoro::Task<std::optional<BackendRecord>> PocketBaseService::getDefaultBranch(QString businessId) {
    co_await ensureSignedIn();
    ListOptions options(
        1, 1,
        filterEquals(QStringLiteral("business_id"), businessId) + QStringLiteral(" && is_active = true"),
        kBranchName);
    const ResultList page = co_await m_pb->getList(Collections::branches, options);
    if (page.items.isEmpty()) co_return std::nullopt;
    co_return page.items.first();
}

// Looks in the saved copy first, so a name already on the device needs no sign-in; a name changed
// on the server shows up here after the next getBranches.
QCoro::Task<QString> PocketBaseService::branchNameOf(QString businessId, QString branchId) {
    for (const BackendRecord& branch : savedBranches(businessId))
        if (branch.id() == branchId) co_return branch.getString(kBranchName);
    const Outcome<void> signedIn = co_await attempt(ensureSignedIn());
    if (signedIn) {
        const Outcome<BackendRecord> branch = co_await attempt(m_pb->getOne(Collections::branches, branchId));
        // The id alone isn't enough: a branch of another business gets the fallback phrase.
        if (branch && branch->getString(QStringLiteral("business_id")) == businessId)
            co_return branch->getString(kBranchName);
    }
    co_return QStringLiteral("this branch");
}

QCoro::Task<BackendRecord> PocketBaseService::setBranchActive(QString branchId, bool isActive) {
    co_await ensureSignedIn();
    // Must be read before the update, as the old value is needed to work out what changed.
    const BackendRecord before = co_await m_pb->getOne(Collections::branches, branchId);
    const BackendRecord branch = co_await m_pb->update(Collections::branches, branchId, activeBody(isActive));
    const QJsonArray changes = AuditEntries::fieldChanges(before.toJson(), activeBody(isActive));
    if (!changes.isEmpty()) {
        QJsonObject details = branchDetails(branch);
        details.insert(QStringLiteral("changes"), changes);
        // Passed without a change id because a branch can be switched many times: an id made from
        // branchId would make the second switch look like an entry already written.
        co_await _auditChange(AuditAction::branchChanged, details);
    }
    co_return branch;
}

QCoro::Task<void> PocketBaseService::deleteBranch(QString businessId, QString branchId) {
    co_await ensureSignedIn();
    BackendClient& client = *m_pb;

    // Another business's branch is out of the signed-in user's sight: the server says it is not there.
    const Outcome<BackendRecord> read = co_await attempt(client.getOne(Collections::branches, branchId));
    // Only "not found" goes on to the ownership message below; other failures, such as a lost
    // connection, keep their own error.
    if (!read && !isNotFound(read.error)) read.rethrow();
    if (!read || read->getString(QStringLiteral("business_id")) != businessId)
        throw AppException(QStringLiteral("This branch does not belong to this business"));
    const BackendRecord& branch = *read;
    // Two records are enough to decide: a business with five branches gets 2 back and passes, one
    // with a single branch gets 1 and is refused. The total isn't needed, so it is skipped.
    ListOptions siblings(1, 2, filterEquals(QStringLiteral("business_id"), businessId));
    siblings.skipTotal = true;
    if ((co_await client.getList(Collections::branches, siblings)).items.size() <= 1)
        throw AppException(QStringLiteral("Cannot delete the only branch. Create another branch first."));

    // Every record is read, not only a first page, so that none is left pointing at the deleted
    // branch. The branch itself goes last: after a failure part-way it is still there, and
    // deleting it again finishes the work.
    const QList<BackendRecord> stock = co_await client.getFullList(Collections::stock, ofBranch(branchId));
    for (const BackendRecord& record : stock) co_await client.deleteRecord(Collections::stock, record.id());
    // Stock records are deleted with the branch, but items are kept and just lose their branch_id.
    const QList<BackendRecord> items = co_await client.getFullList(Collections::items, ofBranch(branchId));
    for (const BackendRecord& item : items)
        co_await client.update(Collections::items, item.id(), homelessItemBody());
    co_await client.deleteRecord(Collections::branches, branchId);
    QJsonObject details = branchDetails(branch);
    // The counts cover this run alone: if 6 of 10 stock records went before a failure, the run
    // that finishes the work reports 4.
    details.insert(QStringLiteral("stock_records_removed"), stock.size());
    details.insert(QStringLiteral("items_unassigned"), items.size());
    co_await _auditChange(AuditAction::branchDeleted, details, branchId);
    qInfo().noquote() << QStringLiteral(
                             "✅ Branch %1 deleted with %2 stock records; %3 items lost their branch")
                             .arg(branchId)
                             .arg(stock.size())
                             .arg(items.size());
}
