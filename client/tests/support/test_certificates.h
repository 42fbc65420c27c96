#pragma once

#include <QString>
#include <QTemporaryDir>

// Throw-away TLS material made by tests/tls/make-certificates in a temporary folder that goes
// with this object: a test certificate authority, a server certificate it signed for 127.0.0.1,
// and a self-signed certificate for the same address.
class TestCertificates {
public:
    // Runs the script; false with `error` set when it fails.
    bool make(QString* error = nullptr);

    QString caFile() const { return path(QStringLiteral("ca.pem")); }
    QString serverCert() const { return path(QStringLiteral("server.pem")); }
    QString serverKey() const { return path(QStringLiteral("server.key")); }
    QString selfSignedCert() const { return path(QStringLiteral("self-signed.pem")); }
    QString selfSignedKey() const { return path(QStringLiteral("self-signed.key")); }

    // The certificate's SHA-256 fingerprint as the README's openssl command prints it
    // ("AB:CD:…"); empty when that fails.
    static QString sha256Fingerprint(const QString& pemFile);

private:
    QString path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};
