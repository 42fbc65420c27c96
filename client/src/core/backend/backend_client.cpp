/*
 * Signs in, keeps the resulting token and record, and carries requests to the server and back. The
 * sign-in and refresh methods build a path and body and pass them through send() to
 * sendForDocument(), which adds the current token, waits for the reply and turns failures into
 * BackendError. That function also decides when a refused request is worth one repeat after a new
 * sign-in. The token is shared by all requests under way and may change during any co_await, so
 * code that compares tokens must copy the one it sent first. Live changes are passed on to the
 * realtime connection.
 */
#include "core/backend/backend_client.h"

#include "core/backend/auth_token.h"
#include "core/backend/backend_error.h"
#include "core/backend/multipart_body.h"
#include "core/backend/realtime_connection.h"
#include "core/backend/server_tls_guard.h"
#include "core/backend/transport_failure.h"

#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoro/QCoroNetworkReply>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Deletes a reply through the event loop: the coroutine may be resumed from the reply's own
// finished signal, where deleting it directly is not allowed.
struct DeleteLater {
    void operator()(QObject* object) const { object->deleteLater(); }
};

// Bodies are built outside the coroutines: g++ 12 rejects string literals in braced initialisers
// inside a coroutine ("array used as initializer").
QJsonObject credentialsBody(const QString& identity, const QString& password) {
    return QJsonObject{{u"identity"_s, identity}, {u"password"_s, password}};
}

QJsonObject emailBody(const QString& email) {
    return QJsonObject{{u"email"_s, email}};
}

// A request that got no answer, with the reason in words: the limit the watchdog enforced, or the
// network layer's error.
BackendError noAnswerError(const QString& url, const QNetworkReply& reply,
                           std::optional<RequestWatchdog::Expiry> expired, const RequestLimits& limits) {
    QString reason;
    // The watchdog's verdict comes first, because the reply's own error would not tell which limit
    // ran out.
    if (expired == RequestWatchdog::Expiry::Connect)
        reason = TransportFailure::connectTimeoutReason(limits.connectMs);
    else if (expired == RequestWatchdog::Expiry::Silence)
        reason = TransportFailure::silenceTimeoutReason(limits.silenceMs);
    else
        reason = TransportFailure::reasonFor(reply);
    // A cancelled reply counts as aborted only when neither an expired limit nor a refusal
    // explains the cancellation.
    const bool aborted = !expired && !TransportFailure::wasRefused(reply) &&
                         reply.error() == QNetworkReply::OperationCanceledError;
    return BackendError::noAnswer(url, reason, reply.errorString(), aborted);
}

}  // namespace

// Trailing slashes go because request paths begin with one; a base ending in "//" loses both. The
// guard can take m_network here since the class declares that member before m_tlsGuard.
BackendClient::BackendClient(QString baseUrl, QObject* parent)
    : QObject(parent), m_baseUrl(std::move(baseUrl)), m_tlsGuard(new ServerTlsGuard(m_network)) {
    while (m_baseUrl.endsWith(u'/')) m_baseUrl.chop(1);
    m_realtime = new RealtimeConnection(*this);
    connect(m_realtime, &RealtimeConnection::resubscribed, this, &BackendClient::realtimeResubscribed);
}

BackendClient::~BackendClient() {
    // The connection talks through this client's network manager; it goes first.
    delete m_realtime;
}

void BackendClient::setCertificatePin(std::optional<CertificatePin> pin) {
    m_tlsGuard->setPin(std::move(pin));
}

bool BackendClient::isTokenValid() const {
    return AuthToken::isValid(m_token);
}

// Token and record are replaced together before the signal, so a listener sees a matching pair.
// The signal is sent even when nothing changed.
void BackendClient::saveAuth(QString token, std::optional<BackendRecord> record) {
    m_token = std::move(token);
    m_authRecord = std::move(record);
    Q_EMIT authChanged();
}

void BackendClient::clearAuth() {
    saveAuth({}, std::nullopt);
}

// A failed sign-in throws out of send() before saveAuth(), which leaves the earlier token and
// record in place.
QCoro::Task<BackendRecord> BackendClient::adminAuthWithPassword(QString email, QString password) {
    const QJsonObject answer = co_await send({"POST",
                                              QStringLiteral("/api/admins/auth-with-password"),
                                              {},
                                              credentialsBody(email, password),
                                              {},
                                              false});
    const BackendRecord admin = BackendRecord::fromJson(answer.value(QStringLiteral("admin")).toObject());
    saveAuth(answer.value(QStringLiteral("token")).toString(), admin);
    co_return admin;
}

QCoro::Task<BackendRecord> BackendClient::authWithPassword(QString collection, QString identity,
                                                           QString password) {
    const QString path =
        QStringLiteral("/api/collections/%1/auth-with-password").arg(encodeSegment(collection));
    const QJsonObject answer =
        co_await send({"POST", path, {}, credentialsBody(identity, password), {}, false});
    const BackendRecord record = BackendRecord::fromJson(answer.value(QStringLiteral("record")).toObject());
    saveAuth(answer.value(QStringLiteral("token")).toString(), record);
    co_return record;
}

QCoro::Task<void> BackendClient::requestPasswordReset(QString collection, QString email) {
    const QString path =
        QStringLiteral("/api/collections/%1/request-password-reset").arg(encodeSegment(collection));
    co_await send({"POST", path, {}, emailBody(email), {}});
}

// A missing record, or one without a collection name, means an administrator's token. A refusal is
// handled inside sendForDocument(), which may replace m_token through the reauthentication;
// callers notice that by comparing the token before and after.
QCoro::Task<void> BackendClient::confirmAuth() {
    const QString collection = m_authRecord ? m_authRecord->collectionName() : QString();
    const QString path =
        collection.isEmpty()
            ? QStringLiteral("/api/admins/auth-refresh")
            : QStringLiteral("/api/collections/%1/auth-refresh").arg(encodeSegment(collection));
    co_await send({"POST", path});
}

QCoro::Task<void> BackendClient::refreshAuth() {
    const QString collection = m_authRecord ? m_authRecord->collectionName() : QString();
    // An administrator's token is only confirmed here, not replaced by the renewed one.
    if (collection.isEmpty()) {
        co_await confirmAuth();
        co_return;
    }
    const QString path = QStringLiteral("/api/collections/%1/auth-refresh").arg(encodeSegment(collection));
    const QJsonObject answer = co_await send({"POST", path});
    const QString token = answer.value(QStringLiteral("token")).toString();
    // An answer without a token keeps the current sign-in instead of wiping it.
    if (token.isEmpty()) co_return;
    saveAuth(token, BackendRecord::fromJson(answer.value(QStringLiteral("record")).toObject()));
}

QCoro::Task<RealtimeSubscriptionId> BackendClient::subscribe(QString collection, QString topic,
                                                             QString filter, RealtimeCallback callback) {
    co_return co_await m_realtime->subscribe(subscriptionKey(collection, topic, filter), std::move(callback));
}

QCoro::Task<void> BackendClient::unsubscribe(RealtimeSubscriptionId id) {
    co_await m_realtime->unsubscribe(id);
}

bool BackendClient::isRealtimeConnected() const {
    return m_realtime->isConnected();
}

QString BackendClient::subscriptionKey(const QString& collection, const QString& topic,
                                       const QString& filter) {
    QString key = collection + u'/' + topic;
    if (!filter.isEmpty()) {
        const QJsonObject options{{u"query"_s, QJsonObject{{u"filter"_s, filter}}}};
        key += QStringLiteral("?options=") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromUtf8(
                                                 QJsonDocument(options).toJson(QJsonDocument::Compact))));
    }
    return key;
}

// Encodes names and values but not the path, whose variable segments must already have gone
// through encodeSegment(). The pair "a b" and "1&2" becomes ?a%20b=1%262.
QUrl BackendClient::buildUrl(const QString& path, const QueryItems& query) const {
    QString text = m_baseUrl + path;
    for (qsizetype i = 0; i < query.size(); ++i) {
        text += i == 0 ? u'?' : u'&';
        text += QString::fromLatin1(QUrl::toPercentEncoding(query[i].first)) + u'=' +
                QString::fromLatin1(QUrl::toPercentEncoding(query[i].second));
    }
    return QUrl(text);
}

QNetworkRequest BackendClient::buildRequest(const QUrl& url) const {
    QNetworkRequest request(url);
    request.setRawHeader("Accept-Language", "en-US");
    // With an expired token the request still goes out, just without the header.
    if (isTokenValid()) request.setRawHeader("Authorization", m_token.toUtf8());
    return request;
}

QString BackendClient::recordsPath(const QString& collection) {
    return QStringLiteral("/api/collections/%1/records").arg(encodeSegment(collection));
}

QString BackendClient::recordPath(const QString& collection, const QString& id) {
    return recordsPath(collection) + u'/' + encodeSegment(id);
}

// The dot is listed explicitly because percent-encoding normally leaves it alone: "a/b" becomes
// a%2Fb and ".." becomes %2E%2E.
QString BackendClient::encodeSegment(const QString& segment) {
    return QString::fromLatin1(QUrl::toPercentEncoding(segment, {}, "."));
}

QCoro::Task<QJsonObject> BackendClient::send(ApiRequest request) {
    const QJsonDocument answer = co_await sendForDocument(std::move(request));
    co_return answer.object();
}

QCoro::Task<QJsonDocument> BackendClient::sendForDocument(ApiRequest request) {
    const bool listAllowed = request.listAnswer;
    const QUrl url = buildUrl(request.path, request.query);
    const QString urlText = url.toString(QUrl::FullyEncoded);
    // Runs at most twice, since both `continue` statements below require the first attempt. The
    // request, body and reply are built anew on each pass, so the repeat carries the token held by
    // then.
    for (bool firstAttempt = true;; firstAttempt = false) {
        QNetworkRequest networkRequest = buildRequest(url);
        // Copied before the wait, because another request may replace m_token meanwhile. Empty
        // means the request went out without a token.
        const QString tokenSent = isTokenValid() ? m_token : QString();

        std::unique_ptr<QHttpMultiPart> multipart;
        QByteArray body;
        if (!request.files.isEmpty()) {
            multipart = buildMultipartBody(request.json.value_or(QJsonObject()), request.files);
        } else if (request.json) {
            networkRequest.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
            body = QJsonDocument(*request.json).toJson(QJsonDocument::Compact);
        }

        Q_EMIT requestStarted(request.verb, request.path);
        std::unique_ptr<QNetworkReply, DeleteLater> reply(
            multipart ? m_network.sendCustomRequest(networkRequest, request.verb, multipart.get())
                      : m_network.sendCustomRequest(networkRequest, request.verb, body));
        // The network manager reads the parts while sending, so they must live as long as the
        // reply; release() keeps the unique_ptr from deleting them as well.
        if (multipart) multipart.release()->setParent(reply.get());
        const auto* watchdog = new RequestWatchdog(reply.get(), m_limits);
        co_await reply.get();

        // Without an HTTP answer the attribute is missing and reads as 0. An error status such as
        // 404 is still an answer and is handled further down.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        Q_EMIT serverHeard(status != 0);
        if (status == 0) throw noAnswerError(urlText, *reply, watchdog->expired(), m_limits);

        const bool recordToken = m_tokenKind == TokenKind::Record;
        // For a record's token, 403 is a real answer about permissions, and signing in again would
        // not change it.
        const bool refused = status == 401 || (status == 403 && !recordToken);
        // If the new sign-in throws, its error reaches the caller in place of the refusal. A
        // second refusal skips this block and ends as a BackendError.
        if (refused && firstAttempt && request.mayReauthenticate && m_reauthenticate) {
            // Someone else may have signed in again while this request was under way.
            if (tokenSent.isEmpty() || m_token == tokenSent) co_await m_reauthenticate();
            continue;
        }
        // A GET answered with 400 is left out: only a refused write can be the sign of a token
        // that is no longer accepted.
        const bool mayBeAGuests = status == 404 || (status == 400 && qstrcmp(request.verb, "GET") != 0);
        if (mayBeAGuests && recordToken && firstAttempt && request.mayReauthenticate && m_reauthenticate &&
            !tokenSent.isEmpty()) {
            // If the server accepts the token, m_token stays the same and the original 404 or 400
            // is reported below. If confirming led to a new sign-in, or another request had
            // already renewed the token, the two differ and the request is repeated.
            if (m_token == tokenSent) co_await confirmAuth();
            if (m_token != tokenSent) continue;
        }

        const QByteArray answer = reply->readAll();
        const QJsonDocument document = QJsonDocument::fromJson(answer);
        // The error carries the server's JSON object, or an empty one when the body is something
        // else.
        if (status > 399) throw BackendError(urlText, status, document.object());
        const bool readable = document.isObject() || (listAllowed && document.isArray());
        // An empty or blank body, as with a 204 answer, is a success and gives an empty document;
        // other text that does not parse to an allowed form is an error even with status 200.
        if (!readable && !answer.trimmed().isEmpty())
            throw BackendError(urlText, status, {}, false,
                               listAllowed ? QStringLiteral("The answer is not a JSON object or list.")
                                           : QStringLiteral("The answer is not a JSON object."));
        co_return document;
    }
}
