#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class QSslCertificate;

// The one certificate a till accepts from its server, named by the SHA-256 digest of the
// certificate (its DER bytes), as a shop's own server with a self-signed certificate needs.
class CertificatePin {
public:
    // The .env setting that holds the pin.
    static inline const QString kSetting = QStringLiteral("POCKETBASE_CERT_SHA256");

    // 64 hexadecimal digits in either case, optionally with colons or spaces between them (as
    // `openssl x509 -fingerprint -sha256` prints it); nothing when the text is anything else.
    static std::optional<CertificatePin> parse(const QString& text);

    bool matches(const QSslCertificate& certificate) const;

    // "AB:CD:…", the form a fingerprint is shown in.
    static QString fingerprintOf(const QSslCertificate& certificate);

private:
    explicit CertificatePin(QByteArray digest) : m_digest(std::move(digest)) {}

    QByteArray m_digest;
};
