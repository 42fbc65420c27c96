/*
 * Judges the server's certificate at two points of the handshake. When Qt reports errors, a
 * matching pin overrides them and anything else is refused; once encryption stands, the pin is
 * compared again, which catches a certificate Qt had no objection to. Both steps read m_pin when
 * they run, and refusals are noted on the reply.
 */
#include "core/backend/server_tls_guard.h"

#include "core/backend/transport_failure.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QStringList>

namespace {

QSslCertificate presentedCertificate(const QNetworkReply& reply, const QList<QSslError>& errors = {}) {
    const QSslCertificate peer = reply.sslConfiguration().peerCertificate();
    // While errors are being reported the configuration may not hold the peer yet, so the first
    // error's certificate stands in. The result can still be null.
    if (!peer.isNull() || errors.isEmpty()) return peer;
    return errors.first().certificate();
}

QString notPinnedReason(const QSslCertificate& certificate) {
    return QStringLiteral("its certificate (SHA-256 %1) is not the one %2 names")
        .arg(CertificatePin::fingerprintOf(certificate), CertificatePin::kSetting);
}

}  // namespace

ServerTlsGuard::ServerTlsGuard(QNetworkAccessManager& manager) : QObject(&manager) {
    connect(&manager, &QNetworkAccessManager::sslErrors, this, &ServerTlsGuard::onSslErrors);
    connect(&manager, &QNetworkAccessManager::encrypted, this, &ServerTlsGuard::onEncrypted);
}

// Qt's checks failed: the pinned certificate is accepted all the same, anything else is refused.
void ServerTlsGuard::onSslErrors(QNetworkReply* reply, const QList<QSslError>& errors) {
    const QSslCertificate certificate = presentedCertificate(*reply, errors);
    if (m_pin && m_pin->matches(certificate)) {
        // Only the errors listed here are waived.
        reply->ignoreSslErrors(errors);
        return;
    }
    if (m_pin) {
        TransportFailure::markRefused(*reply, notPinnedReason(certificate));
        // No abort is needed: Qt ends a request whose errors are not ignored.
        return;
    }
    QStringList problems;
    for (const QSslError& error : errors) problems.append(error.errorString());
    TransportFailure::markRefused(
        *reply, QStringLiteral("its certificate is not trusted (%1); a server with a "
                               "certificate of its own is named by its SHA-256 fingerprint in %2")
                    .arg(problems.join(QStringLiteral("; ")), CertificatePin::kSetting));
}

// The handshake is done and nothing has been sent: a certificate that Qt's checks accepted is
// still refused when a pin names another.
void ServerTlsGuard::onEncrypted(QNetworkReply* reply) {
    if (!m_pin) return;
    const QSslCertificate certificate = presentedCertificate(*reply);
    if (m_pin->matches(certificate)) return;
    // The reason is noted before abort, so it is there when finished is handled.
    TransportFailure::markRefused(*reply, notPinnedReason(certificate));
    reply->abort();
}
