/*
 * Changes a business's logo and profile fields and records in the audit log what changed. Both
 * updates read the record first, write to the server, and then hand the old record and the written
 * fields to _auditBusinessChange(), which compares them. The read must come before the write, or
 * the old values would be gone.
 */
#include "core/services/pocketbase_service.h"

#include "core/errors/error_text.h"

#include <QDebug>

#include <QCoro/QCoroTimer>

#include <chrono>

namespace {

constexpr int kLogoAttempts = 3;
constexpr std::chrono::milliseconds kLogoPause{500};

// Takes the logo's name from the record the server returned, since the upload itself carries just
// a local path that cannot be compared with the old value.
QJsonObject logoField(const BackendRecord& business) {
    return QJsonObject{{QStringLiteral("logo"), business.getString(QStringLiteral("logo"))}};
}

QList<FileUpload> logoUpload(const QString& filePath) {
    return {FileUpload(QStringLiteral("logo"), filePath)};
}

}  // namespace

QCoro::Task<void> PocketBaseService::updateBusinessLogo(QString businessId, QString filePath) {
    co_await ensureSignedIn();
    co_await QCoro::sleepFor(kLogoPause);
    // The record is read first so that a missing business fails before any file is sent.
    const BackendRecord before = co_await m_pb->getOne(Collections::businesses, businessId);
    const BackendRecord after =
        co_await m_pb->update(Collections::businesses, businessId, QJsonObject(), logoUpload(filePath));
    qInfo().noquote() << QStringLiteral("✅ Logo uploaded for business ") + businessId;
    co_await _auditBusinessChange(before, logoField(after));
}

// Reports failure as false and does not throw; the errors of the attempts go to the log.
QCoro::Task<bool> PocketBaseService::updateBusinessLogoWithRetries(QString businessId, QString filePath) {
    for (int attempt = 1; attempt <= kLogoAttempts; ++attempt) {
        try {
            co_await updateBusinessLogo(businessId, filePath);
            co_return true;
        } catch (...) {
            qWarning().noquote() << QStringLiteral("⚠️ Logo upload attempt %1 failed: ").arg(attempt) +
                                        errorText(std::current_exception());
        }
        // The pause grows with each attempt: 500, 1000, then 1500 ms, the last one before false is
        // returned. It stands outside the handler because co_await is not allowed inside a catch
        // block.
        co_await QCoro::sleepFor(attempt * kLogoPause);
    }
    co_return false;
}

QCoro::Task<void> PocketBaseService::updateBusinessProfile(QString businessId, QJsonObject fields) {
    co_await ensureSignedIn();
    const BackendRecord before = co_await m_pb->getOne(Collections::businesses, businessId);
    co_await m_pb->update(Collections::businesses, businessId, fields);
    co_await _auditBusinessChange(before, fields);
}

QCoro::Task<void> PocketBaseService::_auditBusinessChange(BackendRecord before, QJsonObject written) {
    const QJsonArray changes = AuditEntries::fieldChanges(before.toJson(), written);
    // Writing the values the record already had leaves no audit entry.
    if (changes.isEmpty()) co_return;
    QJsonObject details;
    details.insert(QStringLiteral("business_id"), before.id());
    const QString nameField = QStringLiteral("business_name");
    // Uses the new name when this change writes one, otherwise the name from before. A logo change
    // writes no name, so its entry carries the old one.
    details.insert(nameField, written.contains(nameField) ? written.value(nameField).toString()
                                                          : before.getString(nameField));
    details.insert(QStringLiteral("changes"), changes);
    co_await _auditChange(AuditAction::businessProfileChanged, details);
}
