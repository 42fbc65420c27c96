#pragma once

#include "core/async/attempt.h"
#include "core/services/business_details.h"
#include "core/services/offline_sign_in_store.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <optional>

class Box;
class Connectivity;
class OfflineReconnect;
class PocketBaseService;
struct LoginResult;

// The session: who is signed in, for which business, and that business's profile and currency.
// It signs in through PocketBaseService, keeps the session in the box "auth" so that it survives
// a restart, formats money for every screen, and sends the queued offline sales after each login
// and whenever the device comes back online. One instance lives for the whole run.
//
// When the server does not answer a sign-in, the person last signed in on this till (their
// session saved, not logged out) signs in with the same business code, e-mail and password,
// checked against the one-way verifier kept at their last sign-in the server accepted. The session
// is then offline: sales wait in the queue, and the real sign-in is tried in the background until
// the server answers; the password stays in memory for that alone. If the server then refuses it,
// the user is signed out (sessionRefused) and their sales stay queued.
//
// Text fields are none (std::nullopt) when unknown. Every operation that changes fields emits
// changed() once at its end.
class AuthProvider : public QObject {
    Q_OBJECT

public:
    static inline const QString kAuthBoxName = QStringLiteral("auth");
    // The keys of box "auth", in the order login writes them. The box holds nothing else.
    static const QStringList& storedKeys();

    // Loads the saved session from `authBox` at once. `authBox` may be null or closed: the session
    // then lasts only for this run. `offlineSignInBox` (null or closed: no offline sign-in) keeps
    // what offline sign-in needs. All must outlive the holder.
    AuthProvider(PocketBaseService& service, Connectivity& connectivity, Box* authBox,
                 Box* offlineSignInBox = nullptr, QObject* parent = nullptr);

    bool isLoading() const { return m_isLoading; }
    // Signed in on this till alone: the server has not confirmed the sign-in yet.
    bool isOffline() const { return m_offline; }
    // The text form of the last login failure ("Invalid business code").
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }

    const std::optional<QString>& businessCode() const { return m_businessCode; }
    const std::optional<QString>& businessId() const { return m_businessId; }
    const std::optional<QString>& userId() const { return m_userId; }
    // "admin" or "staff".
    const std::optional<QString>& role() const { return m_role; }
    const std::optional<QString>& businessCategory() const { return m_businessCategory; }
    const std::optional<QString>& currencyCode() const { return m_currencyCode; }
    const std::optional<QString>& currencySymbol() const { return m_currencySymbol; }
    const std::optional<QString>& businessCountry() const { return m_businessCountry; }
    const std::optional<QString>& userName() const { return m_userName; }
    const std::optional<QString>& businessName() const { return m_businessName; }
    const std::optional<QString>& businessPhone() const { return m_businessPhone; }
    const std::optional<QString>& businessAddress() const { return m_businessAddress; }
    const std::optional<QString>& businessEmail() const { return m_businessEmail; }
    const std::optional<QString>& businessLogoUrl() const { return m_businessLogoUrl; }
    // The e-mail of the user signed in on the service's user client; none after a restart.
    std::optional<QString> userEmail() const;

    // Reads the fourteen keys of box "auth" into their fields (a missing key gives none).
    void loadUserFromStorage();
    // Signs in, loads the business profile (a failure there only falls back to KES), saves the
    // session and what offline sign-in needs, and sends the business's queued sales. Without an
    // answer from the server it signs in offline when this till knows the account (see above).
    // False on failure, with errorMessage set.
    QCoro::Task<bool> login(QString businessCode, QString email, QString password);
    // Gives up on the login under way, if any (its screen was left): whatever it still receives is
    // dropped, nothing of it is saved, and it answers false without an error message.
    void abandonLogin();
    // Signs out and forgets the session, in memory and in the box, and what offline sign-in
    // needs. The currency stays in memory.
    // When the box cannot be emptied, the session is still forgotten in memory (listeners are told)
    // and then BoxError is thrown: the saved session stays on the device.
    void logout();
    // Reloads the business's name, phone, address, e-mail and logo. Fails with the service's error,
    // or with BoxError when they cannot be saved (they are in memory and listeners are told then).
    QCoro::Task<void> refreshBusinessDetails();
    // "#,##0.00" in en_US, a space, and the currency symbol (else the code, else "KES").
    QString formatPrice(double amount) const;
    // Sends every queued sale of the business (whoever made it) when a business and a user are
    // set. Never fails.
    QCoro::Task<void> syncPendingSales();

    // The symbol shown for a business in `country` using `currencyCode`: the country's symbol,
    // unless that is the generic "$" of a non-USD currency; then the symbol of the first country
    // using the code, else the code itself; "KSh" when there is no code at all.
    static QString _getCurrencySymbolFromBusiness(const std::optional<QString>& country,
                                                  const std::optional<QString>& currencyCode);
    // The amount in "#,##0.00" with en_US symbols; an amount that rounds to zero is "0.00".
    static QString formatAmount(double amount);
    bool _hasAuthBox() const;

    // What an offline sign-in says when this till does not know the business code and e-mail.
    static QString notKnownOfflineMessage();

Q_SIGNALS:
    void changed();
    // The server refused the sign-in of an offline session when it answered again: the user has
    // been signed out; `message` says why, for the screen.
    void sessionRefused(const QString& message);

private:
    using Field = std::optional<QString> AuthProvider::*;
    struct StoredField {
        QString key;
        Field member;
    };
    static const QList<StoredField>& storedFields();

    // Takes the business's profile and currency into the session, or the fall-back for a failed load.
    void _applyBusinessDetails(const Outcome<BusinessDetails>& loaded);
    // What a sign-in the server accepted still needs: the business's profile, loaded, and the
    // password's verifier, made meanwhile on a worker thread (empty without offline sign-in).
    struct PreparedSession {
        Outcome<BusinessDetails> details;
        QByteArray verifier;
    };
    QCoro::Task<PreparedSession> _prepareSession(QString businessId, QString password);
    // Takes the signed-in session, saves it (throws BoxError when it cannot) and keeps what
    // offline sign-in needs (a failure there is only logged).
    void _takeSession(const LoginResult& result, const QString& email, const PreparedSession& prepared);
    void _keepOfflineSignIn(const LoginResult& result, const QString& email, const QByteArray& verifier);
    void _forgetOfflineSignIn();
    QVariantMap _sessionFields() const;
    QCoro::Task<bool> _signInOffline(quint64 run, QString businessCode, QString email, QString password);
    // One try of the real sign-in for the offline session; true when no further try is needed.
    QCoro::Task<bool> _tryOnline();
    void _endRefusedSession(const QString& reason);
    void _leaveOffline();
    // Whether the login numbered `run` was abandoned or overtaken by a later one.
    bool _isAbandoned(quint64 run);
    void _failLogin(const QString& error);
    void _useCurrencyFallback();
    void _saveSession();
    void _store(const QString& key, const std::optional<QString>& value);
    QCoro::Task<void> _onConnectivityChanged();

    PocketBaseService& m_service;
    Box* m_authBox;
    OfflineSignInStore m_offlineSignIn;
    OfflineReconnect* m_reconnect;

    bool m_isLoading = false;
    // Logins are numbered; the number of the last one given up on.
    quint64 m_loginRun = 0;
    quint64 m_abandonedRun = 0;
    std::optional<QString> m_errorMessage;
    std::optional<QString> m_businessCode;
    std::optional<QString> m_businessId;
    std::optional<QString> m_userId;
    std::optional<QString> m_role;
    std::optional<QString> m_businessCategory;
    std::optional<QString> m_currencyCode;
    std::optional<QString> m_currencySymbol;
    std::optional<QString> m_businessCountry;
    std::optional<QString> m_userName;
    std::optional<QString> m_businessName;
    std::optional<QString> m_businessPhone;
    std::optional<QString> m_businessAddress;
    std::optional<QString> m_businessEmail;
    std::optional<QString> m_businessLogoUrl;
    // An offline session, its e-mail and password (for the real sign-in when the server answers),
    // and a number that changes whenever a session begins or ends.
    bool m_offline = false;
    QString m_offlineEmail;
    QString m_offlinePassword;
    quint64 m_sessionRun = 0;
    // The business whose profile and currency the fields above hold, so that a failed profile
    // load never dresses one business in another's name, logo or currency.
    std::optional<QString> m_detailsBusinessId;
};
