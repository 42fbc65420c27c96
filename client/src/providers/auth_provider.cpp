/*
 * Holds the till's session: it signs in against the server or, when that gives no answer, against
 * a verifier kept from an earlier sign-in, and later turns such an offline session into a real
 * one. login and _tryOnline both go through _prepareSession, which gathers what has to be awaited,
 * and then _takeSession, which changes the members without suspending. Because other calls can run
 * during a co_await, m_loginRun, m_abandonedRun and m_sessionRun tell a resumed coroutine whether
 * its answer still counts. The members are mirrored in the auth box through one key table, and
 * changed() announces new state.
 */
#include "providers/auth_provider.h"

#include "core/async/attempt.h"
#include "core/backend/backend_error.h"
#include "core/errors/app_exception.h"
#include "core/errors/error_text.h"
#include "core/platform/connectivity.h"
#include "core/services/password_verifier.h"
#include "core/services/pending_sales_retry.h"
#include "core/services/pocketbase_service.h"
#include "core/store/box.h"
#include "core/store/box_error.h"
#include "providers/offline_reconnect.h"

#include <QDebug>
#include <QPointer>

#include <QCoro/QCoroFuture>

#include <functional>

namespace {

// Anything but a string, including the null that storedValue writes, reads back as none.
std::optional<QString> storedText(const QVariant& value) {
    if (value.typeId() == QMetaType::QString) return value.toString();
    return std::nullopt;
}

// None is written as an explicit null rather than skipped, so that saving a session without a
// phone number overwrites the number an earlier session left under the same key.
QVariant storedValue(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant::fromValue(nullptr);
}

}  // namespace

// Pairs each stored key with its member. Loading, saving, the offline copy of the session and
// storedKeys() all walk this table, so a new persistent field needs an entry here, and one in
// logout() if it must be reset there. After a key is renamed, values stored under the old one read
// as none.
const QList<AuthProvider::StoredField>& AuthProvider::storedFields() {
    static const QList<StoredField> fields{
        {QStringLiteral("businessCode"), &AuthProvider::m_businessCode},
        {QStringLiteral("businessId"), &AuthProvider::m_businessId},
        {QStringLiteral("userId"), &AuthProvider::m_userId},
        {QStringLiteral("role"), &AuthProvider::m_role},
        {QStringLiteral("businessCategory"), &AuthProvider::m_businessCategory},
        {QStringLiteral("currencyCode"), &AuthProvider::m_currencyCode},
        {QStringLiteral("currencySymbol"), &AuthProvider::m_currencySymbol},
        {QStringLiteral("businessName"), &AuthProvider::m_businessName},
        {QStringLiteral("businessPhone"), &AuthProvider::m_businessPhone},
        {QStringLiteral("businessAddress"), &AuthProvider::m_businessAddress},
        {QStringLiteral("businessEmail"), &AuthProvider::m_businessEmail},
        {QStringLiteral("businessLogoUrl"), &AuthProvider::m_businessLogoUrl},
        {QStringLiteral("businessCountry"), &AuthProvider::m_businessCountry},
        {QStringLiteral("userName"), &AuthProvider::m_userName},
    };
    return fields;
}

const QStringList& AuthProvider::storedKeys() {
    static const QStringList keys = [] {
        QStringList names;
        for (const StoredField& field : storedFields()) names << field.key;
        return names;
    }();
    return keys;
}

AuthProvider::AuthProvider(PocketBaseService& service, Connectivity& connectivity, Box* authBox,
                           Box* offlineSignInBox, QObject* parent)
    : QObject(parent),
      m_service(service),
      m_authBox(authBox),
      m_offlineSignIn(offlineSignInBox),
      m_reconnect(new OfflineReconnect(
          service, [this] { return _tryOnline(); }, this)) {
    m_reconnect->setObjectName(QStringLiteral("offlineReconnect"));
    loadUserFromStorage();
    // Connectivity only reports a state that differs from the last one, so repeated equal
    // states never reach this.
    connect(&connectivity, &Connectivity::changed, this,
            [this](const QList<ConnectionKind>&) { _onConnectivityChanged(); });
    // The server stopped taking the session (a password changed by the owner, the account removed).
    connect(&m_service, &PocketBaseService::signInLost, this, [this](const QString& reason) {
        // With no session held there is nothing to end, and sessionRefused must not be emitted.
        if (m_businessId) _endRefusedSession(reason);
    });
    // The device may say it is online while the server is out of reach, or never say anything:
    // the server answering again is what sends the queue.
    auto* retry = new PendingSalesRetry(
        m_service, [this] { return syncPendingSales(); },
        [this] {
            // Counts nothing without a session, in step with syncPendingSales(), which sends
            // nothing then.
            if (!m_businessId || !m_userId) return 0;
            return m_service.pendingSales(*m_businessId).count;
        },
        this);
    retry->setObjectName(QStringLiteral("pendingSalesRetry"));
}

// The box may be absent or closed. The session then lives in memory only: loading, saving and
// clearing the box are skipped rather than failed.
bool AuthProvider::_hasAuthBox() const {
    return m_authBox && m_authBox->isOpen();
}

std::optional<QString> AuthProvider::userEmail() const {
    return m_service.currentUserEmail();
}

void AuthProvider::loadUserFromStorage() {
    if (!_hasAuthBox()) {
        qInfo().noquote() << QStringLiteral("AuthProvider: auth box not open; skipping loadUserFromStorage");
        return;
    }
    for (const StoredField& field : storedFields())
        this->*field.member = storedText(m_authBox->get(field.key));
    // Records whose business details the fields hold, so that _applyBusinessDetails can tell after
    // a failed request whether they may stay.
    m_detailsBusinessId = m_businessId;
    Q_EMIT changed();
}

// Returns true once a session is in place, online or offline, and false when the sign-in failed or
// was abandoned. A failure leaves its text in m_errorMessage; an abandoned run leaves none. The
// parameters are taken by value because the coroutine still uses them after it has suspended.
QCoro::Task<bool> AuthProvider::login(QString businessCode, QString email, QString password) {
    const quint64 run = ++m_loginRun;
    m_isLoading = true;
    m_errorMessage.reset();
    Q_EMIT changed();

    // Nothing of the session changes before both answers are in, so that a login given up on
    // meanwhile (abandonLogin) leaves no trace.
    const Outcome<LoginResult> signedIn = co_await attempt(m_service.login(businessCode, email, password));
    if (_isAbandoned(run)) co_return false;
    if (!signedIn) {
        // Only a missing answer opens the offline way. A server that answers with a refusal is
        // final, even if the kept verifier would still match the password.
        if (isNoAnswer(signedIn.error) && m_offlineSignIn.isAvailable()) {
            const bool offline = co_await _signInOffline(run, businessCode, email, password);
            co_return offline;
        }
        _failLogin(signedIn.errorText());
        co_return false;
    }
    const LoginResult& result = *signedIn;
    const PreparedSession prepared = co_await _prepareSession(result.businessId, password);
    if (_isAbandoned(run)) co_return false;

    // Writing the session to the box can throw a BoxError; attempt turns it into an outcome, so
    // that it ends in _failLogin like the other failures instead of leaving m_isLoading set.
    const Outcome<void> taken = co_await attempt([&]() -> QCoro::Task<> {
        _takeSession(result, email, prepared);
        co_return;
    });
    if (!taken) {
        _failLogin(taken.errorText());
        co_return false;
    }
    co_await syncPendingSales();

    m_isLoading = false;
    Q_EMIT changed();
    co_return true;
}

// Does the waiting part of a sign-in without touching the session, so that the caller can still
// drop the result. The verifier stays empty when offline sign-in is not available.
QCoro::Task<AuthProvider::PreparedSession> AuthProvider::_prepareSession(QString businessId,
                                                                         QString password) {
    const bool keepsVerifier = m_offlineSignIn.isAvailable();
    QFuture<QByteArray> hashing;
    // Started before the request below is awaited, so that hashing and the network wait can
    // overlap instead of adding up.
    if (keepsVerifier) hashing = PasswordVerifier::make(password);
    PreparedSession prepared;
    const Outcome<BusinessDetails> details = co_await attempt(m_service.getBusinessFull(businessId));
    // A failed request is carried along, not thrown: missing business details do not stop a
    // sign-in, and _applyBusinessDetails falls back instead.
    prepared.details = details;
    if (keepsVerifier) {
        const QByteArray verifier = co_await hashing;
        prepared.verifier = verifier;
    }
    co_return prepared;
}

// Makes a server sign-in the current session, in one go without suspending. A BoxError from
// _saveSession passes to the caller; by then the members already hold the new session, but the
// offline copy has not been renewed.
void AuthProvider::_takeSession(const LoginResult& result, const QString& email,
                                const PreparedSession& prepared) {
    _leaveOffline();
    // Tells a _tryOnline that is still waiting for an answer that its session has been replaced.
    ++m_sessionRun;
    m_businessCode = result.businessCode;
    m_businessId = result.businessId;
    m_userId = result.userId;
    m_role = result.role;
    m_businessCategory = result.businessCategory;
    m_userName = result.userName.isEmpty() ? email : result.userName;
    qInfo().noquote() << QStringLiteral(
                             "✅ Login successful: businessCode=%1, businessId=%2, userId=%3, role=%4, "
                             "businessCategory=%5")
                             .arg(result.businessCode, result.businessId, result.userId, result.role,
                                  result.businessCategory);
    // The details must be in the members before the next two calls, since both the auth box and
    // the offline copy are filled from the members.
    _applyBusinessDetails(prepared.details);
    _saveSession();
    _keepOfflineSignIn(result, email, prepared.verifier);
}

// A snapshot under the same keys and in the same form as the auth box, so that _signInOffline can
// restore it with storedText.
QVariantMap AuthProvider::_sessionFields() const {
    QVariantMap fields;
    for (const StoredField& field : storedFields())
        fields.insert(field.key, storedValue(this->*field.member));
    return fields;
}

// Keeps what a later sign-in without the server needs. Failures are logged and not passed on,
// because the online session is already valid without it; in that case the earlier copy is removed
// as well.
void AuthProvider::_keepOfflineSignIn(const LoginResult& result, const QString& email,
                                      const QByteArray& verifier) {
    if (!m_offlineSignIn.isAvailable()) return;
    try {
        if (verifier.isEmpty()) {
            qWarning().noquote() << QStringLiteral(
                "⚠️ The password verifier could not be made; offline sign-in stays off until the next "
                "sign-in");
            _forgetOfflineSignIn();
            return;
        }
        m_offlineSignIn.save({result.businessCode, email, verifier, _sessionFields(), result.user});
    } catch (const BoxError& error) {
        qWarning().noquote() << QStringLiteral("⚠️ Offline sign-in could not be kept: ") +
                                    error.message();
        _forgetOfflineSignIn();
    }
}

void AuthProvider::_forgetOfflineSignIn() {
    // What is kept belongs to an earlier sign-in and must not outlive this one.
    try {
        m_offlineSignIn.clear();
    } catch (const BoxError& error) {
        qWarning().noquote() << QStringLiteral("⚠️ An earlier offline sign-in could not be removed: ") +
                                    error.message();
    }
}

QString AuthProvider::notKnownOfflineMessage() {
    return tr(
        "Cannot reach the server. Until it answers, only the person last signed in on this till "
        "can sign in, with the same business code and e-mail. Check the network and try again.");
}

// Signs in from the saved copy, which must match the business code and e-mail as well as the
// password. No member of the session changes until the password check has passed and the run is
// known not to be abandoned.
QCoro::Task<bool> AuthProvider::_signInOffline(quint64 run, QString businessCode, QString email,
                                               QString password) {
    const std::optional<OfflineSignInStore::SavedSignIn> saved = m_offlineSignIn.find(businessCode, email);
    if (!saved) {
        _failLogin(AppException(notKnownOfflineMessage()).toString());
        co_return false;
    }
    // The check costs the same for a wrong password as for the right one.
    QFuture<bool> checking = PasswordVerifier::matches(saved->verifier, password);
    const bool matches = co_await checking;
    if (_isAbandoned(run)) co_return false;
    if (!matches) {
        _failLogin(AppException(QStringLiteral("Invalid email or password")).toString());
        co_return false;
    }

    _leaveOffline();
    ++m_sessionRun;
    for (const StoredField& field : storedFields())
        this->*field.member = storedText(saved->session.value(field.key));
    // The restored details belong to this business, so they survive if the details request fails
    // when _tryOnline succeeds.
    m_detailsBusinessId = m_businessId;
    m_service.signInOffline(saved->user, email, password);
    m_offline = true;
    // _tryOnline needs both to sign in for real; they stay in memory until _leaveOffline clears
    // them.
    m_offlineEmail = email;
    m_offlinePassword = password;
    qInfo().noquote() << QStringLiteral(
                             "📴 Signed in on this till without the server: businessCode=%1, userId=%2, "
                             "role=%3")
                             .arg(m_businessCode.value_or(QString()), m_userId.value_or(QString()),
                                  m_role.value_or(QString()));
    m_reconnect->start();
    m_isLoading = false;
    Q_EMIT changed();
    co_return true;
}

// Tries to replace the offline session with a real one. False means the session is still offline
// and another attempt makes sense; true means there is nothing left to try, be it because the
// sign-in succeeded, was refused, or the session is gone.
QCoro::Task<bool> AuthProvider::_tryOnline() {
    if (!m_offline) co_return true;
    QPointer<AuthProvider> self(this);
    const quint64 session = m_sessionRun;
    // Copies are needed: _takeSession gets the e-mail by reference, and its first step,
    // _leaveOffline, clears m_offlineEmail. The members may also change while this coroutine
    // waits.
    const QString businessCode = m_businessCode.value_or(QString());
    const QString email = m_offlineEmail;
    const QString password = m_offlinePassword;
    // A sign-out or another sign-in meanwhile: this answer belongs to nobody, and the user client
    // must not stay signed in for a session that ended.
    const auto overtaken = [&] {
        if (session == m_sessionRun) return false;
        // A running login or a new session owns the user client now, so it is signed out only when
        // there is neither.
        if (!m_businessId && !m_isLoading) m_service.logout();
        return true;
    };

    const Outcome<LoginResult> signedIn = co_await attempt(m_service.login(businessCode, email, password));
    if (!self) co_return true;
    // If another offline session has taken over, this gives false, so that attempts go on for that
    // one.
    if (overtaken()) co_return !m_offline;
    if (!signedIn) {
        // An AppException is the server saying no, which ends the session. Any other error counts
        // as the server being out of reach, and the offline session goes on.
        const std::optional<AppException> refusal = signedIn.errorAs<AppException>();
        if (!refusal) {
            qInfo().noquote() << QStringLiteral("📴 Still offline: ") + signedIn.errorText();
            co_return false;
        }
        _endRefusedSession(refusal->message());
        co_return true;
    }
    const PreparedSession prepared = co_await _prepareSession(signedIn->businessId, password);
    if (!self) co_return true;
    if (overtaken()) co_return !m_offline;
    // A failed save does not undo the sign-in: _takeSession sets the members before it writes, so
    // the session goes on online and only its stored copy is incomplete.
    try {
        _takeSession(*signedIn, email, prepared);
    } catch (const BoxError& error) {
        qWarning().noquote() << QStringLiteral("⚠️ Back online, but the session could not be saved: ") +
                                    error.message();
    }
    qInfo().noquote() << QStringLiteral("✅ The server answers again: signed in for real");
    Q_EMIT changed();
    co_await syncPendingSales();
    co_return true;
}

// Signs out and tells the user why. logout() throws only after it has finished its work, so the
// error is added to the message and the session is over either way.
void AuthProvider::_endRefusedSession(const QString& reason) {
    qWarning().noquote() << QStringLiteral("❌ The server refused the session's sign-in: ") + reason;
    std::optional<QString> storeError;
    try {
        logout();
    } catch (const BoxError& error) {
        storeError = error.message();
    }
    QString message = tr("You have been signed out: the server did not accept your sign-in (%1). "
                         "Sign in again. Sales made on this till meanwhile are kept and will be sent.")
                          .arg(reason);
    if (storeError)
        message += QLatin1Char(' ') + tr("The saved session could not be removed: ") + *storeError;
    Q_EMIT sessionRefused(message);
}

// Runs first whenever a session is taken, restored or ended, so that the held password and the
// repeated attempts do not carry over from the one before.
void AuthProvider::_leaveOffline() {
    m_offline = false;
    m_offlineEmail.clear();
    m_offlinePassword.clear();
    m_reconnect->stop();
}

// The waiting coroutine is not stopped, only marked; it finds out at its next _isAbandoned check.
// Loading ends here at once, because a dropped run returns without resetting it.
void AuthProvider::abandonLogin() {
    if (!m_isLoading) return;
    m_abandonedRun = m_loginRun;
    m_isLoading = false;
    Q_EMIT changed();
}

// A run is dropped if it was abandoned or a newer one has started. Say run 1 is abandoned and run
// 2 begins: when run 1 resumes, 1 differs from m_loginRun 2, so it is dropped without signing out
// the client that run 2 is using.
bool AuthProvider::_isAbandoned(quint64 run) {
    if (run == m_loginRun && run != m_abandonedRun) return false;
    qInfo().noquote() << QStringLiteral("Login left before it finished; its result is dropped");
    // The user client holds the account the abandoned login signed in, unless a later login
    // has begun and owns it now.
    if (run == m_loginRun) m_service.logout();
    return true;
}

// The common end of a login that was refused or broke off, online or offline; it also ends the
// loading state.
void AuthProvider::_failLogin(const QString& error) {
    m_errorMessage = error;
    qWarning().noquote() << QStringLiteral("❌ Login failed: ") + error;
    m_isLoading = false;
    Q_EMIT changed();
}

// Expects m_businessId to be that of the new session already. Loaded details replace all the
// fields; after a failure, fields of the same business stay and those of another are cleared, so
// that one shop never shows the name or currency of another.
void AuthProvider::_applyBusinessDetails(const Outcome<BusinessDetails>& loaded) {
    const QString businessId = m_businessId.value_or(QString());
    if (loaded) {
        const BusinessDetails& details = *loaded;
        m_currencyCode = details.currencyCode;
        m_businessCountry = details.country;
        // Works from the country and code set just above, so it has to follow them.
        m_currencySymbol = _getCurrencySymbolFromBusiness(m_businessCountry, m_currencyCode);
        m_businessName = details.businessName;
        m_businessPhone = details.phone;
        m_businessAddress = details.address;
        m_businessEmail = details.email;
        m_businessLogoUrl = details.logoUrl;
        m_detailsBusinessId = businessId;
        return;
    }
    qWarning().noquote() << QStringLiteral("Failed to load currency info: ") + loaded.errorText();
    if (m_detailsBusinessId != businessId) {
        // What the fields hold belongs to another business (or to nobody known).
        m_currencyCode.reset();
        m_currencySymbol.reset();
        m_businessCountry.reset();
        m_businessName.reset();
        m_businessPhone.reset();
        m_businessAddress.reset();
        m_businessEmail.reset();
        m_businessLogoUrl.reset();
        m_detailsBusinessId = businessId;
    }
    _useCurrencyFallback();
}

// Fills only what is missing. A known code is kept and a missing symbol is looked up for that
// code, with KES standing in only when there is no code at all.
void AuthProvider::_useCurrencyFallback() {
    if (!m_currencyCode) m_currencyCode = QStringLiteral("KES");
    if (!m_currencySymbol) m_currencySymbol = _getCurrencySymbolFromBusiness(std::nullopt, m_currencyCode);
}

// Does not check the box: callers must have asked _hasAuthBox() first.
void AuthProvider::_store(const QString& key, const std::optional<QString>& value) {
    m_authBox->put(key, storedValue(value));
}

void AuthProvider::_saveSession() {
    if (!_hasAuthBox()) return;
    // One write per key, each synced before the next.
    for (const StoredField& field : storedFields()) _store(field.key, this->*field.member);
}

// Ends the session in memory before touching storage, so that a box that cannot be written never
// keeps someone signed in. Callers must expect a BoxError, thrown after everything else is done.
void AuthProvider::logout() {
    m_service.logout();
    _leaveOffline();
    // Makes a _tryOnline still waiting for the server drop its answer instead of bringing this
    // session back.
    ++m_sessionRun;
    for (Field field :
         {&AuthProvider::m_businessCode, &AuthProvider::m_businessId, &AuthProvider::m_userId,
          &AuthProvider::m_role, &AuthProvider::m_businessCategory, &AuthProvider::m_userName,
          &AuthProvider::m_businessName, &AuthProvider::m_businessPhone, &AuthProvider::m_businessAddress,
          &AuthProvider::m_businessEmail, &AuthProvider::m_businessLogoUrl, &AuthProvider::m_businessCountry})
        (this->*field).reset();
    std::optional<QString> storeError;
    const auto empty = [&storeError](const std::function<void()>& clear) {
        try {
            clear();
        } catch (const BoxError& error) {
            storeError = error.message();
        }
    };
    // Each box is emptied even when the other cannot be: above all the password's verifier.
    empty([this] { m_offlineSignIn.clear(); });
    empty([this] {
        if (_hasAuthBox()) m_authBox->clear();
    });
    m_isLoading = false;
    m_errorMessage.reset();
    Q_EMIT changed();
    // Thrown last, once listeners have seen the signed-out state. If both boxes failed, this
    // carries the message of the second.
    if (storeError) throw BoxError(*storeError);
}

// Reloads the contact details and logo only; currency and country stay as the sign-in set them. A
// failed request throws to the caller and leaves the fields untouched.
QCoro::Task<void> AuthProvider::refreshBusinessDetails() {
    if (!m_businessId) co_return;
    // A copy to compare with after the wait, when m_businessId may have changed or been reset.
    const QString businessId = *m_businessId;
    const BusinessDetails details = co_await m_service.getBusinessFull(businessId);
    // A logout or another login meanwhile: these details no longer belong to the session.
    if (m_businessId != businessId) co_return;

    m_businessName = details.businessName;
    m_businessPhone = details.phone;
    m_businessAddress = details.address;
    m_businessEmail = details.email;
    m_businessLogoUrl = details.logoUrl;
    std::optional<QString> storeError;
    if (_hasAuthBox()) {
        // The first write that fails skips the remaining ones, so the box may hold a mix of old
        // and new details while the members are all new.
        try {
            _store(QStringLiteral("businessName"), m_businessName);
            _store(QStringLiteral("businessPhone"), m_businessPhone);
            _store(QStringLiteral("businessAddress"), m_businessAddress);
            _store(QStringLiteral("businessEmail"), m_businessEmail);
            _store(QStringLiteral("businessLogoUrl"), m_businessLogoUrl);
        } catch (const BoxError& error) {
            storeError = error.message();
        }
    }
    Q_EMIT changed();
    // Held back until after changed(), so that listeners get the new details even when they could
    // not be stored.
    if (storeError) throw BoxError(*storeError);
}

// Does nothing without a signed-in user. It is called after a sign-in, when connectivity changes
// and by the pending sales retry.
QCoro::Task<void> AuthProvider::syncPendingSales() {
    if (!m_businessId || !m_userId) co_return;
    // Sales of an offline session go once the server has accepted its sign-in: should it refuse
    // the password, they stay queued.
    if (m_offline) co_return;
    co_await m_service.syncPendingSales(*m_businessId);
}

QCoro::Task<void> AuthProvider::_onConnectivityChanged() {
    // The provider may be destroyed while isOnline() is awaited; the pointer is checked before any
    // member is read again.
    QPointer<AuthProvider> self(this);
    const bool online = co_await m_service.isOnline();
    if (!self || !online || !m_businessId) co_return;
    co_await syncPendingSales();
}
