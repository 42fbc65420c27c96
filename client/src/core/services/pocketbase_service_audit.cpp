/*
 * Writes and reads the audit trail of a business. An entry takes one of three routes:
 * logAuditAction creates it with the user id and email its caller passes, _auditChange creates it
 * after a change with the signed-in user as author, and _appendAuditEntry adds it to a list of
 * batch requests that the caller sends. The last two share _auditAuthor and AuditEntries::idFor,
 * so one change gets the same entry id by either route. A write that fails ends in a warning, so
 * that a change already made isn't reported as failed because its entry was lost.
 */
#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"
#include "core/backend/backend_error.h"
#include "core/backend/newest_first_reader.h"
#include "core/errors/error_text.h"

#include <QDebug>

using namespace Qt::StringLiterals;

namespace {

// Built outside the coroutine: g++ 12 rejects string literals in braced initialisers inside one.
QJsonObject auditEntryBody(const QString& businessId, const QString& userId, const QString& userEmail,
                           const QString& action, const QJsonObject& details) {
    return QJsonObject{{u"business_id"_s, businessId},
                       {u"user"_s, userId},
                       {u"user_email"_s, userEmail},
                       {u"action"_s, action},
                       {u"details"_s, details}};
}

}  // namespace

// The business id comes from the signed-in record, but userId and userEmail are taken as given and
// not compared with it. The body carries no id, so a repeated call is not recognised as a repeat.
QCoro::Task<void> PocketBaseService::logAuditAction(QString action, QJsonObject details, QString userEmail,
                                                    QString userId) {
    try {
        _ensureInitialised();
        const std::optional<BackendRecord>& user = m_pb->authRecord();
        if (!user) {
            qWarning().noquote() << QStringLiteral("⚠️ Skipping audit log: No authenticated user");
            co_return;
        }
        // Copied out before the first co_await, so the entry doesn't depend on the auth record
        // staying the same through the sign-in.
        const QString businessId = user->getString(QStringLiteral("business_id"));
        if (businessId.isEmpty()) {
            qWarning().noquote() << QStringLiteral("⚠️ Skipping audit log: No business_id");
            co_return;
        }
        // An expired token would otherwise lose the entry.
        co_await ensureSignedIn();
        co_await m_pb->create(Collections::auditLogs,
                              auditEntryBody(businessId, userId, userEmail, action, details));
        qInfo().noquote() << QStringLiteral("✅ Audit log created: ") + action;
    } catch (...) {
        // Nothing is rethrown: awaiting this method doesn't tell the caller whether the entry was
        // written.
        qWarning().noquote() << QStringLiteral("❌ Failed to log audit action: ") +
                                    errorText(std::current_exception());
    }
}

// An empty list means either that the business has no entries or that the read failed; the log
// alone tells the two apart.
QCoro::Task<QList<BackendRecord>> PocketBaseService::getAuditLogs(QString businessId) {
    try {
        _ensureInitialised();
        co_await ensureSignedIn();
        const NewestFirstRead read(Collections::auditLogs,
                                   filterEquals(QStringLiteral("business_id"), businessId));
        const QList<BackendRecord> entries = co_await readNewestFirst(*m_pb, read);
        qInfo().noquote() << QStringLiteral("✅ Loaded %1 audit logs").arg(entries.size());
        co_return entries;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("❌ getAuditLogs failed: ") +
                                    errorText(std::current_exception());
    }
    co_return QList<BackendRecord>();
}

std::optional<AuditEntries::Author> PocketBaseService::_auditAuthor() const {
    // m_pb is touched only once the service is initialised; before that the call takes the same
    // path as having no user.
    const std::optional<BackendRecord> user = m_initialised ? m_pb->authRecord() : std::nullopt;
    if (!user) {
        qWarning().noquote() << QStringLiteral("⚠️ Skipping audit log: No authenticated user");
        return std::nullopt;
    }
    const QString businessId = user->getString(QStringLiteral("business_id"));
    if (businessId.isEmpty()) {
        qWarning().noquote() << QStringLiteral("⚠️ Skipping audit log: No business_id");
        return std::nullopt;
    }
    return AuditEntries::Author{user->id(), user->getString(QStringLiteral("email")), businessId};
}

// Without an author the list stays as it was, so the caller's batch still goes out, just without
// an audit entry.
void PocketBaseService::_appendAuditEntry(QList<BatchRequest>& requests, const QString& action,
                                          const QJsonObject& details, const QString& changeId) const {
    const std::optional<AuditEntries::Author> author = _auditAuthor();
    if (author)
        requests.append(
            AuditEntries::request(*author, action, details, AuditEntries::idFor(action, changeId)));
}

QCoro::Task<void> PocketBaseService::_auditChange(QString action, QJsonObject details, QString changeId) {
    const std::optional<AuditEntries::Author> author = _auditAuthor();
    if (!author) co_return;
    // An empty change id gives an empty entry id, which also switches off the search for an
    // earlier entry below.
    const QString entryId = changeId.isEmpty() ? QString() : AuditEntries::idFor(action, changeId);
    const QJsonObject entry = AuditEntries::body(*author, action, details, entryId);
    // Captures by reference hold because the lambda is awaited in this same statement, while this
    // frame keeps the locals alive. A failed sign-in and a failed create both end up in `written`.
    const Outcome<BackendRecord> written = co_await attempt([&]() -> QCoro::Task<BackendRecord> {
        co_await ensureSignedIn();
        co_return co_await m_pb->create(Collections::auditLogs, entry);
    });
    if (written) {
        qInfo().noquote() << QStringLiteral("✅ Audit log created: ") + action;
        co_return;
    }
    // Refused because the entry is there: the change's batch or an earlier attempt wrote it.
    const std::optional<BackendError> refusal = written.errorAs<BackendError>();
    // A 400 can have other causes, so the entry is looked up before the refusal is taken as
    // harmless. When createBranch is retried with the same recordId, for example, the action and
    // change id are the same, the create is refused, the lookup finds the first entry and the
    // method ends without a warning.
    if (!entryId.isEmpty() && refusal && refusal->status() == 400) {
        const Outcome<BackendRecord> earlier =
            co_await attempt(m_pb->getOne(Collections::auditLogs, entryId));
        // An entry under another business doesn't count as this change's entry.
        if (earlier && earlier->getString(QStringLiteral("business_id")) == author->businessId) co_return;
    }
    qWarning().noquote() << QStringLiteral("❌ Failed to log audit action: ") + written.errorText();
}
