#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"
#include "core/backend/backend_error.h"
#include "core/backend/field_refusal.h"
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
                         const QString& category, const QString& country, const QString& currencyCode) {
    return QJsonObject{
        {u"business_name"_s, businessName}, {u"phone"_s, phone},     {u"address"_s, address},
        {u"category"_s, category},          {u"country"_s, country}, {u"currency_code"_s, currencyCode}};
}

QJsonObject ownerBody(const QString& email, const QString& password, const QString& name) {
    return QJsonObject{{u"email"_s, email},
                       {u"password"_s, password},
                       {u"passwordConfirm"_s, password},
                       {u"role"_s, u"admin"_s},
                       {u"name"_s, name}};
}

QJsonObject linkBody(const QString& businessId) {
    return QJsonObject{{u"business_id"_s, businessId}};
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

// The owner's account as a guest makes it. An address in use is first tried with the password:
// an account it opens that has no business yet is this owner's registration cut short, and is
// taken up again; otherwise the account is made under a stand-in address. Signs `client` in.
QCoro::Task<BackendRecord> ownerAccount(BackendClient& client, QString email, QString password,
                                        QString name) {
    const Outcome<BackendRecord> made =
        co_await attempt(client.create(Collections::user, ownerBody(email, password, name)));
    if (made) co_return co_await client.authWithPassword(Collections::user, email, password);
    if (!isFieldRefused(made.error, QStringLiteral("email"))) made.rethrow();

    const Outcome<BackendRecord> earlier =
        co_await attempt(client.authWithPassword(Collections::user, email, password));
    if (earlier && earlier->getString(QStringLiteral("business_id")).isEmpty()) {
        qInfo().noquote() << QStringLiteral("🔄 Taking up the unfinished registration of ") + email;
        co_return *earlier;
    }
    client.clearAuth();
    const QString replacement = CredentialText::registrationEmail(email, QDateTime::currentMSecsSinceEpoch());
    qInfo().noquote() << QStringLiteral("📧 Email already registered, using: ") + replacement;
    co_await client.create(Collections::user, ownerBody(replacement, password, name));
    co_return co_await client.authWithPassword(Collections::user, replacement, password);
}

// The business under a fresh code, owned by `ownerId`; a code the server finds taken is drawn again.
QCoro::Task<BackendRecord> businessUnderFreeCode(BackendClient& client, const PocketBaseService& service,
                                                 QString ownerId, QJsonObject fields) {
    for (int draw = 1; draw <= kBusinessCodeAttempts; ++draw) {
        const QString code = service.generateBusinessCode(fields.value(u"category"_s).toString());
        QJsonObject body = fields;
        body.insert(u"unique_code"_s, code);
        body.insert(u"owner"_s, ownerId);
        const Outcome<BackendRecord> made = co_await attempt(client.create(Collections::businesses, body));
        if (made) co_return *made;
        if (!isFieldRefused(made.error, QStringLiteral("unique_code"))) {
            logBusinessCreationFailure(made.error);
            made.rethrow();
        }
        qInfo().noquote() << QStringLiteral("🔄 Business code %1 is taken, drawing another").arg(code);
    }
    throw AppException(QStringLiteral("Could not find a free business code. Please try again."));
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
    _ensureInitialised();
    // The new owner signs in on the user client: each step after the account is theirs to take.
    logout();
    BackendClient& client = *m_pb;
    const Outcome<RegistrationResult> registered = co_await attempt([&]() -> QCoro::Task<RegistrationResult> {
        const BackendRecord owner =
            co_await ownerAccount(client, email, password, adminNameFor(businessName));
        const QString ownerEmail = owner.getString(QStringLiteral("email")).isEmpty()
                                       ? email
                                       : owner.getString(QStringLiteral("email"));
        const BackendRecord business = co_await businessUnderFreeCode(
            client, *this, owner.id(),
            businessBody(businessName, phone, address, category, country, currencyCode));

        const Outcome<BackendRecord> linked =
            co_await attempt(client.update(Collections::user, owner.id(), linkBody(business.id())));
        if (!linked) {
            // The account stays without a business: registering again with this address and
            // password takes it up.
            qWarning().noquote() << QStringLiteral("❌ Linking the owner to the business failed: ") +
                                        linked.errorText();
            linked.rethrow();
        }

        // Without a branch the business could not sell or keep stock, so a failure here undoes the
        // registration: the owner's account goes, and the owner registers again rather than
        // starting with a half-made business. The business record, which only the server's
        // administrator may delete, is left without members.
        const Outcome<BackendRecord> branch = co_await attempt(
            client.create(Collections::branches, defaultBranchBody(business.id(), address, phone)));
        if (!branch) {
            const QString cause = branch.errorText();
            qWarning().noquote() << QStringLiteral("⚠️ Failed to create default branch: ") + cause;
            const Outcome<void> removed =
                co_await attempt(client.deleteRecord(Collections::user, owner.id()));
            if (!removed)
                qWarning().noquote() << QStringLiteral("❌ Rollback of the owner's account failed: ") +
                                            removed.errorText();
            throw stepFailed(QStringLiteral("Default branch creation failed"),
                             QStringLiteral("registration rolled back"), cause,
                             removed ? QString() : removed.errorText());
        }

        const QString code = business.getString(QStringLiteral("unique_code"));
        qInfo().noquote() << QStringLiteral("✅ Business registered: ") + code;
        m_credentials = Credentials{ownerEmail, password, business.id()};
        m_tokenConfirmedAt = std::chrono::steady_clock::now();
        co_return RegistrationResult{code, password, business.id(), ownerEmail};
    });
    if (!registered) {
        logout();
        registered.rethrow();
    }
    co_return *registered;
}
