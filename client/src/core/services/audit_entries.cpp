/*
 * Builds audit log records and the details they carry. body() makes the record and request() wraps
 * it as a batch POST; fieldChanges() compares two JSON objects and lists the differences,
 * descending into nested maps through collectChanges().
 */
#include "core/services/audit_entries.h"

#include "core/services/pocketbase_service.h"

using namespace Qt::StringLiterals;

namespace {

// A number stored as 120 reads back as 120.0 and an absent field as nothing: neither is a change.
bool sameValue(const QJsonValue& before, const QJsonValue& after) {
    if (before.isDouble() && after.isDouble()) return before.toDouble() == after.toDouble();
    // Undefined, null and the empty string all count as empty. Zero and false do not, so going
    // from absent to 0 is a change.
    const bool beforeEmpty = before.isUndefined() || before.isNull() || before == QJsonValue(QString());
    const bool afterEmpty = after.isUndefined() || after.isNull() || after == QJsonValue(QString());
    if (beforeEmpty || afterEmpty) return beforeEmpty == afterEmpty;
    return before == after;
}

// Walks the keys of `after` only: a field found just in `before` is not reported, which lets
// `after` be a partial update.
void collectChanges(const QString& prefix, const QJsonObject& before, const QJsonObject& after,
                    const QStringList& ignored, QJsonArray& changes) {
    for (auto it = after.begin(); it != after.end(); ++it) {
        const QString field = prefix + it.key();
        // Matched on the full dotted name: "custom_data" leaves out the whole map,
        // "custom_data.size" a single field of it.
        if (ignored.contains(field)) continue;
        const QJsonValue old = before.value(it.key());
        // A map that was absent is compared with an empty one. If custom_data is new and holds
        // size "L", the entry is "custom_data.size" with old null and new "L". If the old value
        // was something else, such as a text, the map is recorded whole.
        if (it.value().isObject() && (old.isObject() || old.isUndefined() || old.isNull())) {
            collectChanges(field + u'.', old.toObject(), it.value().toObject(), ignored, changes);
            continue;
        }
        if (!sameValue(old, it.value())) changes.append(AuditEntries::fieldChange(field, old, it.value()));
    }
}

}  // namespace

namespace AuditEntries {

QString idFor(const QString& action, const QString& changeId) {
    // The action is part of the derived text, so different actions on one change do not share an
    // entry.
    return PocketBaseService::derivedRecordId(QStringLiteral("audit|%1|%2").arg(action, changeId));
}

QJsonObject body(const Author& author, const QString& action, const QJsonObject& details,
                 const QString& entryId) {
    QJsonObject entry{{u"business_id"_s, author.businessId},
                      {u"user"_s, author.userId},
                      {u"user_email"_s, author.userEmail},
                      {u"action"_s, action},
                      {u"details"_s, details}};
    if (!entryId.isEmpty()) entry.insert(u"id"_s, entryId);
    return entry;
}

BatchRequest request(const Author& author, const QString& action, const QJsonObject& details,
                     const QString& entryId) {
    return BatchRequest(QStringLiteral("POST"), BackendClient::recordsUrl(Collections::auditLogs),
                        body(author, action, details, entryId));
}

QJsonObject periodDetails(const BackendRecord& period, const QString& branchName) {
    return QJsonObject{{u"period_id"_s, period.id()},
                       {u"period_name"_s, period.getString(u"period_name"_s)},
                       {u"branch_id"_s, period.getString(u"branch_id"_s)},
                       {u"branch_name"_s, branchName}};
}

QJsonObject fieldChange(const QString& field, const QJsonValue& before, const QJsonValue& after) {
    // An undefined value would drop its key from a QJsonObject; null keeps "old" and "new"
    // present.
    return QJsonObject{{u"field"_s, field},
                       {u"old"_s, before.isUndefined() ? QJsonValue() : before},
                       {u"new"_s, after.isUndefined() ? QJsonValue() : after}};
}

QJsonArray fieldChanges(const QJsonObject& before, const QJsonObject& after, const QStringList& ignored) {
    QJsonArray changes;
    collectChanges(QString(), before, after, ignored, changes);
    return changes;
}

}  // namespace AuditEntries
