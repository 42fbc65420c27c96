/*
 * Turns a request that failed without an answer into words for the screen. A table gives a phrase
 * for each error code it knows, and sentence() puts a phrase and the server's host into one
 * message. A refusal by the client travels on the reply itself as a property, so markRefused() has
 * to run before reasonFor() or wasRefused() is asked; from then on the mark outranks the reply's
 * own error.
 */
#include "core/backend/transport_failure.h"

#include <QLocale>

#include <array>
#include <utility>

namespace TransportFailure {

namespace {

using Error = QNetworkReply::NetworkError;

// The errors a request can end with before any answer arrived. Errors that come with an answer
// (a status line) never reach this table.
const std::array<std::pair<Error, const char*>, 16> kReasons{{
    {Error::ConnectionRefusedError, "connection refused"},
    {Error::RemoteHostClosedError, "the connection was closed before an answer arrived"},
    {Error::HostNotFoundError, "host not found"},
    {Error::TimeoutError, "the connection timed out"},
    {Error::OperationCanceledError, "the request was cancelled"},
    {Error::SslHandshakeFailedError, "the secure connection could not be set up"},
    {Error::TemporaryNetworkFailureError, "the network is not available"},
    {Error::NetworkSessionFailedError, "the network is not available"},
    {Error::BackgroundRequestNotAllowedError, "the network is not available"},
    {Error::ProxyConnectionRefusedError, "the proxy refused the connection"},
    {Error::ProxyConnectionClosedError, "the proxy closed the connection"},
    {Error::ProxyNotFoundError, "proxy not found"},
    {Error::ProxyTimeoutError, "the proxy did not answer in time"},
    {Error::ProxyAuthenticationRequiredError, "the proxy asks for a sign-in"},
    {Error::ProtocolUnknownError, "the address does not start with http:// or https://"},
    {Error::ProtocolFailure, "the answer could not be read"},
}};

// Shared by the writer and both readers of the mark. No declared property of the reply may have
// this name, since setProperty() would then write to that one instead of adding a dynamic
// property.
constexpr const char* kRefusalProperty = "zanoRefusalReason";

QString secondsText(int milliseconds) {
    const double seconds = milliseconds / 1000.0;
    // The C locale keeps the decimal point whatever the system language: 5000 gives "5" and 1500
    // gives "1.5".
    const QString number = QLocale::c().toString(seconds, 'g', 3);
    return number + (seconds == 1.0 ? QStringLiteral(" second") : QStringLiteral(" seconds"));
}

}  // namespace

QString reason(QNetworkReply::NetworkError error, const QString& detail) {
    for (const auto& [known, words] : kReasons)
        if (known == error) return QString::fromLatin1(words);
    if (detail.isEmpty()) return QStringLiteral("a network error occurred");
    return QStringLiteral("a network error occurred (%1)").arg(detail);
}

void markRefused(QNetworkReply& reply, const QString& reason) {
    reply.setProperty(kRefusalProperty, reason);
}

bool wasRefused(const QNetworkReply& reply) {
    // An unset property reads as an invalid QVariant, so even a mark with an empty reason counts
    // as a refusal.
    return reply.property(kRefusalProperty).isValid();
}

QString reasonFor(const QNetworkReply& reply) {
    if (wasRefused(reply)) return reply.property(kRefusalProperty).toString();
    return reason(reply.error(), reply.errorString());
}

QString connectTimeoutReason(int milliseconds) {
    return QStringLiteral("no connection within ") + secondsText(milliseconds);
}

QString silenceTimeoutReason(int milliseconds) {
    return QStringLiteral("no answer within ") + secondsText(milliseconds);
}

QString sentence(const QUrl& url, const QString& reason) {
    QString host = url.host();
    // QUrl gives an IPv6 host without brackets; they keep its colons apart from the port's, as in
    // "[::1]:8090".
    if (host.contains(u':')) host = u'[' + host + u']';
    // port() is -1 when the URL names none, so a scheme's default port is not shown.
    if (url.port() != -1) host += u':' + QString::number(url.port());
    if (host.isEmpty()) host = url.toString();
    // Passing both texts in one arg() call keeps a "%1" or "%2" inside the host from being taken
    // for a placeholder.
    return QStringLiteral("Cannot reach the server at %1: %2. Check the connection and try again.")
        .arg(host, reason);
}

}  // namespace TransportFailure
