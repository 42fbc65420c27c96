/*
 * Reads a SHA-256 fingerprint from text, keeps it as bytes and compares it with a certificate's
 * digest.
 */
#include "core/backend/certificate_pin.h"

#include <QCryptographicHash>
#include <QSslCertificate>

std::optional<CertificatePin> CertificatePin::parse(const QString& text) {
    QByteArray hex;
    for (const QChar c : text) {
        if (c == u':' || c == u' ') continue;
        if (!c.isDigit() && !(c.toLower() >= u'a' && c.toLower() <= u'f')) return std::nullopt;
        hex += static_cast<char>(c.toLatin1());
    }
    // Two digits make a byte, so 64 are the 32 bytes of a SHA-256 digest; a shortened fingerprint
    // is refused.
    if (hex.size() != 64) return std::nullopt;
    return CertificatePin(QByteArray::fromHex(hex));
}

bool CertificatePin::matches(const QSslCertificate& certificate) const {
    // A null certificate matches no pin.
    return !certificate.isNull() && certificate.digest(QCryptographicHash::Sha256) == m_digest;
}

QString CertificatePin::fingerprintOf(const QSslCertificate& certificate) {
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}
