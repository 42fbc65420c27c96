#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"
#include "core/backend/backend_error.h"
#include "core/errors/app_exception.h"
#include "core/errors/error_text.h"
#include "core/services/credential_text.h"

#include <QDateTime>
#include <QDebug>

using namespace Qt::StringLiterals;

namespace {

constexpr int kBusinessCodeAttempts = 5;
const QString kDefaultBranchName = QStringLiteral("Main Store");

// Built outside the coroutines: g++ 12 rejects string literals in braced initialisers inside one.
QJsonObject businessBody(const QString& businessName, const QString& phone, const QString& address,
                         const QString& category, const QString& code, const QString& country,
                         const QString& currencyCode) {
    return QJsonObject{{u"business_name"_s, businessName}, {u"phone"_s, phone},      {u"address"_s, address},
                       {u"category"_s, category},          {u"unique_code"_s, code}, {u"country"_s, country},
                       {u"currency_code"_s, currencyCode}};
}

QJsonObject adminBody(const QString& email, const QString& password, const QString& businessId,
                      const QString& name) {
    return QJsonObject{
        {u"email"_s, email},     {u"password"_s, password},      {u"passwordConfirm"_s, password},
        {u"role"_s, u"admin"_s}, {u"business_id"_s, businessId}, {u"name"_s, name}};
}

QJsonObject defaultBranchBody(const QString& businessId, const QString& address, const QString& phone) {
    return QJsonObject{{u"business_id"_s, businessId},
                       {u"branch_name"_s, kDefaultBranchName},
                       {u"address"_s, address},
                       {u"phone"_s, phone},
                       {u"is_active"_s, true}};
}

// The administrator's display name: the business name up to its first blank.
QString adminNameFor(const QString& businessName) {
    const qsizetype blank = businessName.indexOf(u' ');
    return blank < 0 ? businessName : businessName.left(blank);
}

// The server refused the business because another one already holds its code.
bool isBusinessCodeTaken(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const BackendError& backend) {
        return backend.status() == 400 && backend.response()
                                              .value(QStringLiteral("data"))
                                              .toObject()
                                              .contains(QStringLiteral("unique_code"));
    } catch (...) {
    }
    return false;
}

void logBusinessCreationFailure(const std::exception_ptr& error) {
    QString line = QStringLiteral("❌ Business creation failed: ") + errorText(error);
    try {
        std::rethrow_exception(error);
    } catch (const BackendError& backend) {
        line += QStringLiteral(" — response data: ") +
                describeJsonValue(backend.response().value(QStringLiteral("data")));
    } catch (...) {
    }
    qWarning().noquote() << line;
}

// The address the new administrator is made with: the typed one, or a stand-in when a user already
// has it. A failed check keeps the typed address; the account creation then decides.
QCoro::Task<QString> freeAdminEmail(BackendClient& admin, QString email) {
    try {
        ListOptions options(1, 1, PocketBaseService::filterEquals(QStringLiteral("email"), email));
        const ResultList existing = co_await admin.getList(Collections::user, options);
        if (existing.items.isEmpty()) co_return email;
        const QString replacement =
            CredentialText::registrationEmail(email, QDateTime::currentMSecsSinceEpoch());
        qInfo().noquote() << QStringLiteral("📧 Email already registered, using: ") + replacement;
        co_return replacement;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("⚠️ Email check failed, keeping the typed email: ") +
                                    errorText(std::current_exception());
    }
    co_return email;
}

QCoro::Task<bool> businessCodeInUse(BackendClient& admin, QString code) {
    ListOptions options(1, 1, PocketBaseService::filterEquals(QStringLiteral("unique_code"), code));
    options.skipTotal = true;
    co_return !(co_await admin.getList(Collections::businesses, options)).items.isEmpty();
}

// Creates the business under `code`; none when the look-up finds the code already held.
QCoro::Task<std::optional<BackendRecord>> createUnderFreeCode(BackendClient& admin, QString code,
                                                              QJsonObject business) {
    // Awaited into a local: GCC 12 breaks some coroutines that co_await inside an if condition.
    const bool inUse = co_await businessCodeInUse(admin, code);
    if (inUse) co_return std::nullopt;
    co_return co_await admin.create(Collections::businesses, business);
}

// Deletes the records made so far, newest first. Gives the text form of the first delete that
// failed, empty when everything was removed; every delete is tried.
QCoro::Task<QString> rollBack(BackendClient& admin, QList<std::pair<QString, QString>> created) {
    QString firstFailure;
    for (auto it = created.crbegin(); it != created.crend(); ++it) {
        try {
            co_await admin.deleteRecord(it->first, it->second);
        } catch (...) {
            const QString failure = errorText(std::current_exception());
            qWarning().noquote()
                << QStringLiteral("❌ Rollback of %1 %2 failed: ").arg(it->first, it->second) + failure;
            if (firstFailure.isEmpty()) firstFailure = failure;
        }
    }
    co_return firstFailure;
}

// The message of a failed step after the rollback ran.
AppException stepFailed(const QString& step, const QString& undone, const QString& error,
                        const QString& rollbackFailure) {
    if (rollbackFailure.isEmpty())
        return AppException(step + QStringLiteral(", ") + undone + QStringLiteral(": ") + error);
    return AppException(step + QStringLiteral(": ") + error +
                        QStringLiteral("; it could not be rolled back: ") + rollbackFailure);
}

}  // namespace

QString PocketBaseService::generateBusinessCode(const QString& category) const {
    return CredentialText::businessCode(category, m_randomWords);
}

QCoro::Task<RegistrationResult> PocketBaseService::createBusinessAndAdmin(QString address,
                                                                          QString businessName,
                                                                          QString category, QString country,
                                                                          QString currencyCode, QString email,
                                                                          QString password, QString phone) {
    co_await ensureAdminAuth();
    BackendClient& admin = *m_adminPb;
    const QString adminEmail = co_await freeAdminEmail(admin, email);

    // A code already held by another business is drawn again, whether the look-up finds it or the
    // server's uniqueness rule refuses it.
    BackendRecord business;
    QString code;
    for (int draw = 1; business.id().isEmpty(); ++draw) {
        if (draw > kBusinessCodeAttempts)
            throw AppException(QStringLiteral("Could not find a free business code. Please try again."));
        code = generateBusinessCode(category);
        const Outcome<std::optional<BackendRecord>> made = co_await attempt(createUnderFreeCode(
            admin, code, businessBody(businessName, phone, address, category, code, country, currencyCode)));
        const bool codeTaken = made ? !made->has_value() : isBusinessCodeTaken(made.error);
        if (codeTaken) {
            qInfo().noquote() << QStringLiteral("🔄 Business code %1 is taken, drawing another").arg(code);
            continue;
        }
        if (!made) {
            logBusinessCreationFailure(made.error);
            made.rethrow();
        }
        business = made->value();
    }
    QList<std::pair<QString, QString>> created{{Collections::businesses, business.id()}};

    const Outcome<BackendRecord> user = co_await attempt(admin.create(
        Collections::user, adminBody(adminEmail, password, business.id(), adminNameFor(businessName))));
    if (!user) {
        const QString cause = user.errorText();
        qWarning().noquote() << QStringLiteral("❌ User creation failed: ") + cause;
        const QString rollbackFailure = co_await rollBack(admin, created);
        throw stepFailed(QStringLiteral("User creation failed"), QStringLiteral("business rolled back"),
                         cause, rollbackFailure);
    }
    created.append({Collections::user, user->id()});

    // Without a branch the business could not sell or keep stock, so a failure here undoes the
    // registration too: the owner registers again rather than starting with a half-made business.
    const Outcome<BackendRecord> branch = co_await attempt(
        admin.create(Collections::branches, defaultBranchBody(business.id(), address, phone)));
    if (!branch) {
        const QString cause = branch.errorText();
        qWarning().noquote() << QStringLiteral("⚠️ Failed to create default branch: ") + cause;
        const QString rollbackFailure = co_await rollBack(admin, created);
        throw stepFailed(QStringLiteral("Default branch creation failed"),
                         QStringLiteral("registration rolled back"), cause, rollbackFailure);
    }

    qInfo().noquote() << QStringLiteral("✅ Business registered: ") + code;
    co_return RegistrationResult{code, password, business.id(), adminEmail};
}
