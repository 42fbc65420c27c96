#pragma once

#include "core/async/attempt.h"
#include "core/services/business_details.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

class Box;
class Connectivity;
class PocketBaseService;

// The session: who is signed in, for which business, and that business's profile and currency.
// It signs in through PocketBaseService, keeps the session in the box "auth" so that it survives
// a restart, formats money for every screen, and sends the queued offline sales after each login
// and whenever the device comes back online. One instance lives for the whole run.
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
    // then lasts only for this run. All three must outlive the holder.
    AuthProvider(PocketBaseService& service, Connectivity& connectivity, Box* authBox,
                 QObject* parent = nullptr);

    bool isLoading() const { return m_isLoading; }
    // The text form of the last login failure ("Exception: Invalid business code").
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
    // session and sends the business's queued sales. False on failure, with errorMessage set.
    QCoro::Task<bool> login(QString businessCode, QString email, QString password);
    // Gives up on the login under way, if any (its screen was left): whatever it still receives is
    // dropped, nothing of it is saved, and it answers false without an error message.
    void abandonLogin();
    // Signs out and forgets the session, in memory and in the box. The currency stays in memory.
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

Q_SIGNALS:
    void changed();

private:
    using Field = std::optional<QString> AuthProvider::*;
    struct StoredField {
        QString key;
        Field member;
    };
    static const QList<StoredField>& storedFields();

    // Takes the business's profile and currency into the session, or the fall-back for a failed load.
    void _applyBusinessDetails(const Outcome<BusinessDetails>& loaded);
    // Whether the login numbered `run` was abandoned or overtaken by a later one.
    bool _isAbandoned(quint64 run);
    void _failLogin(const QString& error);
    void _useCurrencyFallback();
    void _saveSession();
    void _store(const QString& key, const std::optional<QString>& value);
    QCoro::Task<void> _onConnectivityChanged();

    PocketBaseService& m_service;
    Box* m_authBox;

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
    // The business whose profile and currency the fields above hold, so that a failed profile
    // load never dresses one business in another's name, logo or currency.
    std::optional<QString> m_detailsBusinessId;
};
