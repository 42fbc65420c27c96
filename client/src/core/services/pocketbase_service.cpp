#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"
#include "core/backend/backend_error.h"
#include "core/backend/not_found.h"
#include "core/config/env_file.h"
#include "core/errors/app_exception.h"
#include "core/errors/error_text.h"
#include "core/errors/session_ended.h"
#include "core/platform/connectivity.h"

#include <QDebug>

namespace {

// The certificate pin .env sets, if any. A pin that is no fingerprint, or that an http:// address
// could never honour, stops the client rather than leave the server's certificate unchecked.
std::optional<CertificatePin> certificatePin(const EnvFile& config, const QString& url) {
    const QString text = config.value(CertificatePin::kSetting).trimmed();
    if (text.isEmpty()) return std::nullopt;
    const std::optional<CertificatePin> pin = CertificatePin::parse(text);
    if (!pin)
        throw AppException(QStringLiteral("%1 in .env is not a SHA-256 fingerprint: give the 64 hexadecimal "
                                          "digits of the server's certificate, with or without colons")
                               .arg(CertificatePin::kSetting));
    if (!url.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive))
        throw AppException(
            QStringLiteral("%1 in .env pins the server's certificate, but %2 (%3) does not start "
                           "with https://")
                .arg(CertificatePin::kSetting, EnvFile::kPocketBaseUrlKey, url));
    return pin;
}

}  // namespace

QVariantMap LoginResult::toVariantMap() const {
    return {{QStringLiteral("user"), user.toJson().toVariantMap()},
            {QStringLiteral("userId"), userId},
            {QStringLiteral("businessId"), businessId},
            {QStringLiteral("role"), role},
            {QStringLiteral("businessCategory"), businessCategory},
            {QStringLiteral("businessCode"), businessCode},
            {QStringLiteral("userName"), userName}};
}

PocketBaseService::PocketBaseService(std::shared_ptr<const EnvFile> config, Connectivity& connectivity,
                                     BoxStore* store, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_connectivity(connectivity), m_store(store) {
    try {
        _init();
    } catch (const AppException& error) {
        // Each operation tries again and reports the error to its caller.
        qWarning().noquote() << QStringLiteral("⚠️ PocketBaseService: ") + error.message();
    }
}

PocketBaseService::~PocketBaseService() = default;

void PocketBaseService::_init() {
    if (!m_config)
        throw AppException(
            QStringLiteral("PocketBaseService is not initialised: the configuration is not loaded"));
    const QString url = m_config->pocketBaseUrl();
    m_certificatePin = certificatePin(*m_config, url);
    if (!m_config->adminEmail().isEmpty() || !m_config->adminPassword().isEmpty())
        qInfo().noquote() << QStringLiteral(
                                 "ℹ️ %1 and %2 in .env are not used by the till: it works as the person "
                                 "signed in. They belong on the server's host only; remove them here.")
                                 .arg(EnvFile::kAdminEmailKey, EnvFile::kAdminPasswordKey);
    m_pb = std::make_unique<BackendClient>(url);
    m_pb->setCertificatePin(m_certificatePin);
    // A token can be voided before it expires (the password changed, the server's key was reset):
    // the server then refuses what needs it, and the client signs in again once.
    m_pb->setReauthentication(
        [this] {
            qWarning().noquote() << QStringLiteral(
                "⚠️ The server refused the session's token; signing in again");
            return _signInAgain();
        },
        BackendClient::TokenKind::Record);
    connect(m_pb.get(), &BackendClient::serverHeard, this, &PocketBaseService::serverHeard);
    connect(this, &PocketBaseService::serverHeard, this,
            [this](bool answered) { m_serverAnswers = answered; });
    m_initialised = true;
}

void PocketBaseService::_ensureInitialised() {
    if (!m_initialised) _init();
}

namespace {

// How long a token is used before the server is asked to renew it: a token voided meanwhile (the
// owner changed the password) counts as a guest's, whose lists are merely empty.
constexpr auto kTokenCheckInterval = std::chrono::minutes(5);

}  // namespace

QCoro::Task<void> PocketBaseService::ensureSignedIn() {
    _ensureInitialised();
    if (m_signIn) {
        co_await SharedRun::wait(m_signIn);
        co_return;
    }
    if (!m_pb->isTokenValid()) {
        if (!m_credentials) throw SessionEnded(kSignInNeeded);
        co_await _signInAgain();
        co_return;
    }
    if (std::chrono::steady_clock::now() - m_tokenConfirmedAt < kTokenCheckInterval) co_return;
    // A refusal here signs in again through the reauthentication; without an answer the token is
    // used as it is.
    const Outcome<void> renewed = co_await attempt(m_pb->refreshAuth());
    if (renewed) {
        m_tokenConfirmedAt = std::chrono::steady_clock::now();
    } else if (!isNoAnswer(renewed.error)) {
        renewed.rethrow();
    }
}

QCoro::Task<void> PocketBaseService::_signInAgain() {
    _ensureInitialised();
    if (m_signIn) {
        co_await SharedRun::wait(m_signIn);
        co_return;
    }
    if (!m_credentials) throw SessionEnded(kSignInNeeded);
    const Credentials credentials = *m_credentials;
    const auto run = std::make_shared<SharedRun>();
    m_signIn = run;
    const Outcome<BackendRecord> signedIn =
        co_await attempt(m_pb->authWithPassword(Collections::user, credentials.email, credentials.password));
    std::exception_ptr failure = signedIn.error;
    const bool leftBusiness =
        signedIn && signedIn->getString(QStringLiteral("business_id")) != credentials.businessId;
    // The server's answer to a password it does not take; a busy or failing server says nothing
    // about the session.
    const std::optional<BackendError> refusal = signedIn.errorAs<BackendError>();
    const bool sessionOver = leftBusiness || (refusal && refusal->status() == 400);
    QString reason;
    if (!failure && !leftBusiness) {
        m_tokenConfirmedAt = std::chrono::steady_clock::now();
        m_signedInOffline = false;
        qInfo().noquote() << QStringLiteral("✅ Signed in again as ") + credentials.email;
    } else if (sessionOver) {
        // The password no longer opens the account, or the account left the business: the session
        // is over, and whoever sells signs in again. Every caller waiting on this sign-in learns so.
        reason = leftBusiness ? QStringLiteral("the account is no longer in this business")
                              : QStringLiteral("the password was changed or the account removed");
        qWarning().noquote() << QStringLiteral("❌ The session ended: ") + reason;
        m_credentials.reset();
        m_pb->clearAuth();
        m_signedInOffline = false;
        failure = std::make_exception_ptr(
            SessionEnded(QStringLiteral("You were signed out: %1. Please sign in again.").arg(reason)));
    }
    m_signIn.reset();
    run->finish(failure);
    if (sessionOver) Q_EMIT signInLost(reason);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<LoginResult> PocketBaseService::login(QString businessCode, QString email, QString password) {
    _ensureInitialised();
    const QString code = businessCode.trimmed().toUpper();

    const Outcome<BackendRecord> signedIn =
        co_await attempt(m_pb->authWithPassword(Collections::user, email, password));
    if (!signedIn) {
        qWarning().noquote() << QStringLiteral("❌ User sign-in failed: ") +
                                    _formatErrorMessage(signedIn.error);
        // A sign-in the server never answered says nothing about the password.
        if (isNoAnswer(signedIn.error)) signedIn.rethrow();
        throw AppException(QStringLiteral("Invalid email or password"));
    }
    const BackendRecord& user = *signedIn;
    // A refused login must not leave anyone signed in.
    const auto refuse = [this](const QString& message) {
        logout();
        return AppException(message);
    };

    // Only the account's own business is read: whether another business has the typed code is
    // nobody's to learn from this screen.
    const QString businessId = user.getString(QStringLiteral("business_id"));
    if (businessId.isEmpty()) throw refuse(QStringLiteral("User does not belong to this business"));
    const Outcome<BackendRecord> business =
        co_await attempt(m_pb->getOne(Collections::businesses, businessId));
    if (!business) {
        const AppException refused = refuse(QStringLiteral("User does not belong to this business"));
        if (!isNotFound(business.error)) business.rethrow();
        throw refused;
    }
    if (business->getString(QStringLiteral("unique_code")).trimmed().toUpper() != code)
        throw refuse(QStringLiteral("Invalid business code"));

    m_signedInOffline = false;
    m_credentials = Credentials{email, password, businessId};
    m_tokenConfirmedAt = std::chrono::steady_clock::now();
    const QString name = user.getString(QStringLiteral("name"));
    co_return LoginResult{user,
                          user.id(),
                          businessId,
                          user.getString(QStringLiteral("role")),
                          business->getString(QStringLiteral("category")),
                          businessCode,
                          name.isEmpty() ? email : name};
}

void PocketBaseService::logout() {
    _ensureInitialised();
    m_signedInOffline = false;
    m_credentials.reset();
    m_pb->clearAuth();
}

void PocketBaseService::signInOffline(BackendRecord user, QString email, QString password) {
    _ensureInitialised();
    m_credentials =
        Credentials{std::move(email), std::move(password), user.getString(QStringLiteral("business_id"))};
    m_pb->saveAuth(QString(), std::move(user));
    m_signedInOffline = true;
}

bool PocketBaseService::_signedInTo(const QString& businessId) const {
    if (!m_initialised || businessId.isEmpty()) return false;
    if (m_credentials) return m_credentials->businessId == businessId;
    return m_pb->isTokenValid() && m_pb->authRecord() &&
           m_pb->authRecord()->getString(QStringLiteral("business_id")) == businessId;
}

bool PocketBaseService::isLoggedIn() const {
    return m_initialised && m_pb->isTokenValid();
}

bool PocketBaseService::isSignedInOffline() const {
    return m_initialised && m_signedInOffline && m_pb->authRecord() && !m_pb->isTokenValid();
}

std::optional<QString> PocketBaseService::currentUserEmail() const {
    if (!m_initialised || !m_pb->authRecord()) return std::nullopt;
    return m_pb->authRecord()->getString(QStringLiteral("email"));
}

QCoro::Task<bool> PocketBaseService::isOnline() {
    co_return Connectivity::isOnline(m_connectivity.current());
}
