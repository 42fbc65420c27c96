/*
 * Runs two external programs, the certificate script and the openssl command line, and turns their
 * exit status and output into results for the tests.
 */
#include "test_certificates.h"

#include <QProcess>

bool TestCertificates::make(QString* error) {
    QProcess maker;
    maker.setProcessChannelMode(QProcess::MergedChannels);
    maker.start(QStringLiteral(ZANO_MAKE_TEST_CERTIFICATES), {m_dir.path()});
    // waitForFinished() is also false when the script could not be launched, so that case ends in
    // the same error as a non-zero exit.
    const bool ok = m_dir.isValid() && maker.waitForFinished(30000) &&
                    maker.exitStatus() == QProcess::NormalExit && maker.exitCode() == 0;
    if (!ok && error)
        *error = QStringLiteral("make-certificates failed: ") + QString::fromUtf8(maker.readAll());
    return ok;
}

QString TestCertificates::sha256Fingerprint(const QString& pemFile) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("x509"), QStringLiteral("-noout"), QStringLiteral("-fingerprint"),
                   QStringLiteral("-sha256"), QStringLiteral("-in"), pemFile});
    if (!openssl.waitForFinished(10000) || openssl.exitCode() != 0) return {};
    // "sha256 Fingerprint=AB:CD:…"
    const QString line = QString::fromLatin1(openssl.readAllStandardOutput()).trimmed();
    // Without a '=' indexOf() gives -1, and mid(0) returns the whole line.
    return line.mid(line.indexOf(u'=') + 1);
}
