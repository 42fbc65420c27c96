#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"
#include "core/backend/field_refusal.h"
#include "core/backend/not_found.h"
#include "core/errors/app_exception.h"
#include "core/errors/error_text.h"
#include "core/services/credential_text.h"

#include <QDebug>

using namespace Qt::StringLiterals;

namespace {

constexpr int kStaffPageSize = 30;
const QString kStaffRole = QStringLiteral("staff");

// Built outside the coroutines: g++ 12 rejects string literals in braced initialisers inside one.
QJsonObject staffBody(const QString& email, const QString& name, const QString& password,
                      const QString& businessId) {
    return QJsonObject{{u"email"_s, email},       {u"name"_s, name},
                       {u"password"_s, password}, {u"passwordConfirm"_s, password},
                       {u"role"_s, kStaffRole},   {u"business_id"_s, businessId}};
}

QJsonObject passwordBody(const QString& password) {
    return QJsonObject{{u"password"_s, password}, {u"passwordConfirm"_s, password}};
}

// The staff account, read fresh, so that an id from elsewhere cannot reach the owner's own account
// (the server keeps other businesses' accounts out of reach).
QCoro::Task<BackendRecord> staffAccountOf(BackendClient& client, QString businessId, QString staffId) {
    const Outcome<BackendRecord> read = co_await attempt(client.getOne(Collections::user, staffId));
    if (!read && !isNotFound(read.error)) read.rethrow();
    const BackendRecord account = read ? *read : BackendRecord();
    if (!read || account.getString(QStringLiteral("business_id")) != businessId ||
        account.getString(QStringLiteral("role")) != kStaffRole)
        throw AppException(QStringLiteral("This account is not a staff member of this business"));
    co_return account;
}

// Who a staff entry is about; never the password.
QJsonObject staffDetails(const BackendRecord& account) {
    return QJsonObject{{u"staff_id"_s, account.id()},
                       {u"staff_name"_s, account.getString(u"name"_s)},
                       {u"staff_email"_s, account.getString(u"email"_s)}};
}

}  // namespace

QString PocketBaseService::generateRandomPassword() const {
    return CredentialText::password(m_randomWords);
}

QCoro::Task<QList<BackendRecord>> PocketBaseService::getStaffList(QString businessId) {
    try {
        co_await ensureSignedIn();
        ListOptions options(1, kStaffPageSize,
                            filterEquals(QStringLiteral("business_id"), businessId) + QStringLiteral(" && ") +
                                filterEquals(QStringLiteral("role"), kStaffRole),
                            QStringLiteral("-created"));
        co_return (co_await m_pb->getList(Collections::user, options)).items;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("❌ getStaffList failed: ") +
                                    errorText(std::current_exception());
        throw;
    }
}

QCoro::Task<CreatedStaff> PocketBaseService::createStaff(QString businessId, QString email, QString name,
                                                         QString password, QString recordId) {
    co_await ensureSignedIn();
    if (recordId.isEmpty()) recordId = newRecordId();

    // Only this business's accounts can be looked up; an address another business uses shows as
    // the server's refusal of the new account, and the account is then made under a derived one.
    ListOptions lookup(1, 1, filterEquals(QStringLiteral("email"), email));
    const ResultList existing = co_await m_pb->getList(Collections::user, lookup);
    // An account under this submission's id is the one an earlier attempt made: not a clash.
    if (!existing.items.isEmpty() && existing.items.first().id() != recordId)
        throw AppException(QStringLiteral("User with email ") + email +
                           QStringLiteral(" is already staff in this business"));

    QString accountPassword = password.trimmed();
    if (accountPassword.isEmpty()) accountPassword = generateRandomPassword();
    Outcome<BackendRecord> created = co_await attempt(
        _createOnce(*m_pb, Collections::user, recordId, staffBody(email, name, accountPassword, businessId)));
    QString accountEmail = email;
    if (!created && isFieldRefused(created.error, QStringLiteral("email"))) {
        const std::optional<QString> derived = CredentialText::staffEmail(email, businessId);
        if (!derived) throw AppException(QStringLiteral("Could not create unique email for user"));
        accountEmail = *derived;
        qInfo().noquote() << QStringLiteral("📧 Email already used, creating with unique email: ") +
                                 accountEmail;
        created = co_await attempt(_createOnce(*m_pb, Collections::user, recordId,
                                               staffBody(accountEmail, name, accountPassword, businessId)));
    }
    if (!created) {
        qWarning().noquote() << QStringLiteral("❌ Staff creation failed: ") + created.errorText();
        created.rethrow();
    }
    // The address the account really has: an earlier attempt of this submission may have made it.
    const QString storedEmail = created->getString(QStringLiteral("email"));
    const QJsonObject details = staffDetails(*created);
    co_await _auditChange(AuditAction::staffAdded, details, recordId);
    co_return CreatedStaff{storedEmail.isEmpty() ? accountEmail : storedEmail, accountPassword};
}

QCoro::Task<void> PocketBaseService::setStaffPassword(QString businessId, QString staffId, QString password) {
    co_await ensureSignedIn();
    const BackendRecord account = co_await staffAccountOf(*m_pb, businessId, staffId);
    co_await m_pb->update(Collections::user, staffId, passwordBody(password));
    const QJsonObject details = staffDetails(account);
    co_await _auditChange(AuditAction::staffPasswordSet, details);
}

QCoro::Task<void> PocketBaseService::deleteStaff(QString businessId, QString staffId) {
    co_await ensureSignedIn();
    const BackendRecord account = co_await staffAccountOf(*m_pb, businessId, staffId);
    co_await m_pb->deleteRecord(Collections::user, staffId);
    const QJsonObject details = staffDetails(account);
    co_await _auditChange(AuditAction::staffRemoved, details, staffId);
}
