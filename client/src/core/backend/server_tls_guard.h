#pragma once

#include "core/backend/certificate_pin.h"

#include <QList>
#include <QObject>
#include <QSslError>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// Holds a network manager's connections to the rules for the server's certificate: without a pin,
// Qt's own checks against the system's certificate authorities; with one, the pinned certificate
// and no other, whoever signed it. A refused certificate ends its request before anything is sent,
// with the reason in words (TransportFailure::reasonFor); nothing is ever retried without TLS.
// Lives as a child of the manager it guards.
class ServerTlsGuard : public QObject {
    Q_OBJECT

public:
    explicit ServerTlsGuard(QNetworkAccessManager& manager);

    void setPin(std::optional<CertificatePin> pin) { m_pin = std::move(pin); }

private:
    void onSslErrors(QNetworkReply* reply, const QList<QSslError>& errors);
    void onEncrypted(QNetworkReply* reply);

    std::optional<CertificatePin> m_pin;
};
