#pragma once

#include "core/backend/backend_client.h"
#include "core/backend/backend_record.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

// The audit entries that owner changes leave: who made the change, what it was, and the details
// a reader needs without looking anything up (names beside ids, the old and new value of each
// changed field).
namespace AuditEntries {

// The person signed in, whose change an entry records, and their business.
struct Author {
    QString userId;
    QString userEmail;
    QString businessId;
};

// The entry's id for the change known by `changeId` (the change's own record id or submission id):
// a change sent again names the same entry, which the server then holds at most once.
QString idFor(const QString& action, const QString& changeId);

// The audit_logs record; `entryId` empty leaves the id to the server.
QJsonObject body(const Author& author, const QString& action, const QJsonObject& details,
                 const QString& entryId = {});

// The record's creation as a request of a batch.
BatchRequest request(const Author& author, const QString& action, const QJsonObject& details,
                     const QString& entryId);

// The period (id, name) and its branch (id, name).
QJsonObject periodDetails(const BackendRecord& period, const QString& branchName);

// {field, old, new}: one changed field as the details' "changes" list holds it.
QJsonObject fieldChange(const QString& field, const QJsonValue& before, const QJsonValue& after);

// Each field written in `after` whose value differs from `before`, by field name. Fields
// of a map (such as custom_data) are compared one by one as "<map>.<field>"; `ignored` fields are
// left out.
QJsonArray fieldChanges(const QJsonObject& before, const QJsonObject& after, const QStringList& ignored = {});

}  // namespace AuditEntries
