#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"
#include "core/backend/backend_error.h"
#include "core/config/env_file.h"
#include "core/errors/app_exception.h"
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
    const std::optional<CertificatePin> pin = certificatePin(*m_config, url);
    m_pb = std::make_unique<BackendClient>(url);
    m_pb->setCertificatePin(pin);
    m_adminPb = std::make_unique<BackendClient>(url);
    m_adminPb->setCertificatePin(pin);
    // A token can be voided before it expires (the password changed, the server's key was reset):
    // the server then refuses the administrator's requests, and the client signs in again once.
    m_adminPb->setReauthentication([this] {
        qWarning().noquote() << QStringLiteral(
            "⚠️ The server refused the administrator token; signing in again");
        return _signInAdmin();
    });
    connect(m_pb.get(), &BackendClient::serverHeard, this, &PocketBaseService::serverHeard);
    connect(m_adminPb.get(), &BackendClient::serverHeard, this, &PocketBaseService::serverHeard);
    connect(this, &PocketBaseService::serverHeard, this,
            [this](bool answered) { m_serverAnswers = answered; });
    m_initialised = true;
}

void PocketBaseService::_ensureInitialised() {
    if (!m_initialised) _init();
}

QCoro::Task<void> PocketBaseService::ensureAdminAuth() {
    _ensureInitialised();
    if (m_adminPb->isTokenValid()) co_return;
    co_await _signInAdmin();
}

QCoro::Task<void> PocketBaseService::_signInAdmin() {
    _ensureInitialised();
    if (m_adminSignIn) {
        co_await SharedRun::wait(m_adminSignIn);
        co_return;
    }
    const QString email = m_config->adminEmail();
    const QString password = m_config->adminPassword();
    if (email.isEmpty() || password.isEmpty())
        throw AppException(QStringLiteral("Administrator sign-in is not configured: set %1 and %2 in .env")
                               .arg(EnvFile::kAdminEmailKey, EnvFile::kAdminPasswordKey));

    const auto run = std::make_shared<SharedRun>();
    m_adminSignIn = run;
    const Outcome<BackendRecord> signedIn =
        co_await attempt(m_adminPb->adminAuthWithPassword(email, password));
    if (signedIn) {
        qInfo().noquote() << QStringLiteral("✅ Superuser (Admin) authenticated successfully");
    } else {
        qWarning().noquote() << QStringLiteral("❌ Superuser auth failed: ") + signedIn.errorText();
        // Whatever token was left is expired or refused; the next operation signs in afresh.
        m_adminPb->clearAuth();
    }
    m_adminSignIn.reset();
    run->finish(signedIn.error);
    signedIn.rethrow();
}

QCoro::Task<LoginResult> PocketBaseService::login(QString businessCode, QString email, QString password) {
    _ensureInitialised();
    co_await ensureAdminAuth();

    const QString code = businessCode.trimmed().toUpper();
    ListOptions options;
    options.filter = filterEquals(QStringLiteral("unique_code"), code);
    const ResultList businesses = co_await m_adminPb->getList(Collections::businesses, options);
    if (businesses.items.isEmpty()) throw AppException(QStringLiteral("Invalid business code"));
    const BackendRecord business = businesses.items.first();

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
    m_signedInOffline = false;

    if (user.getString(QStringLiteral("business_id")) != business.id()) {
        // A refused login must not leave anyone signed in.
        m_pb->clearAuth();
        throw AppException(QStringLiteral("User does not belong to this business"));
    }

    const QString name = user.getString(QStringLiteral("name"));
    co_return LoginResult{user,
                          user.id(),
                          business.id(),
                          user.getString(QStringLiteral("role")),
                          business.getString(QStringLiteral("category")),
                          businessCode,
                          name.isEmpty() ? email : name};
}

void PocketBaseService::logout() {
    _ensureInitialised();
    m_signedInOffline = false;
    m_pb->clearAuth();
}

void PocketBaseService::signInOffline(BackendRecord user) {
    _ensureInitialised();
    m_pb->saveAuth(QString(), std::move(user));
    m_signedInOffline = true;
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
