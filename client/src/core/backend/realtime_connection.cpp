/*
 * Keeps one event stream open while listeners exist and routes its events to their callbacks. A
 * subscription registers its listener, waits for the stream's connect event, which supplies the
 * client id, and then posts the whole key set under that id. Incoming bytes pass through the
 * parser to handleEvent, which either completes the connection or delivers a change. m_stream and
 * m_clientId together say whether the connection stands, and connectionChanged wakes the
 * coroutines waiting on them. When a stream ends with listeners left, a timer opens the next one.
 */
#include "core/backend/realtime_connection.h"

#include "core/async/attempt.h"
#include "core/async/next_emission.h"
#include "core/backend/backend_client.h"
#include "core/backend/transport_failure.h"
#include "core/errors/error_text.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>

#include <algorithm>
#include <array>
#include <chrono>

using namespace Qt::StringLiterals;

namespace {

const QString kRealtimePath = QStringLiteral("/api/realtime");
const QString kConnectEvent = QStringLiteral("PB_CONNECT");

QJsonObject subscriptionsBody(const QString& clientId, const QStringList& keys) {
    return QJsonObject{{u"clientId"_s, clientId}, {u"subscriptions"_s, QJsonArray::fromStringList(keys)}};
}

// Attempt 0 waits 200 ms and attempt 3 waits 1000; from attempt 6 on the clamped index stays at
// the last entry, 2000.
int reconnectDelayMs(int attempt) {
    static constexpr std::array kDelays{200, 300, 500, 1000, 1200, 1500, 2000};
    return kDelays[std::min<std::size_t>(static_cast<std::size_t>(attempt), kDelays.size() - 1)];
}

}  // namespace

RealtimeConnection::RealtimeConnection(BackendClient& client) : m_client(client) {
    m_reconnectTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, [this] {
        // Tells handleEvent that the coming client id replaces an earlier one, so the
        // subscriptions must be sent again.
        m_reconnecting = true;
        openStream();
    });
}

RealtimeConnection::~RealtimeConnection() {
    m_listeners.clear();
    closeStream();
}

QCoro::Task<RealtimeSubscriptionId> RealtimeConnection::subscribe(QString key, RealtimeCallback callback) {
    const QPointer<RealtimeConnection> self(this);
    const RealtimeSubscriptionId id = m_nextId++;
    // Registered before the first suspension, so that activeKeys includes the key when the set is
    // sent. The callback may therefore run before the caller has received the id.
    m_listeners.push_back({id, key, std::move(callback)});
    try {
        co_await ensureConnected();
        co_await submitSubscriptions();
    } catch (...) {
        // The connection may have gone with its client while it was starting.
        if (self) {
            removeListener(id);
            // With no listener left, this also stops a reconnect that the failed stream may have
            // scheduled.
            if (m_listeners.empty()) closeStream();
        }
        throw;
    }
    co_return id;
}

QCoro::Task<void> RealtimeConnection::unsubscribe(RealtimeSubscriptionId id) {
    const std::optional<QString> key = removeListener(id);
    // An unknown or already removed id is a no-op.
    if (!key) co_return;
    if (m_listeners.empty()) {
        closeStream();
        co_return;
    }
    // The server's set changes only when the key's last listener goes: of two listeners on one
    // key, dropping the first sends nothing. While disconnected there is nothing to update either,
    // as the next connection sends what remains.
    if (activeKeys().contains(*key) || !isConnected()) co_return;
    co_await submitSubscriptions();
}

QCoro::Task<void> RealtimeConnection::ensureConnected() {
    if (isConnected()) co_return;
    // A stream that is already starting is joined, not opened a second time.
    if (!m_stream) openStream();
    const QPointer<RealtimeConnection> self(this);
    // Built before the wait, because m_client must not be touched once this object has gone.
    const QString url = m_client.buildUrl(kRealtimePath).toString();
    // One deadline covers the whole loop, since a signal may arrive without settling the wait:
    // after 4 of the 15 seconds, the next round waits at most 11000 ms.
    const QDeadlineTimer deadline(kConnectTimeoutMs);
    while (m_stream && m_clientId.isEmpty()) {
        const auto remaining = std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0));
        const bool signalled = co_await nextEmission(this, &RealtimeConnection::connectionChanged, remaining);
        // Closing the connection (its client going away) is itself a change that resumes this.
        if (!self)
            throw BackendError::noAnswer(
                url, QStringLiteral("the live-change stream was closed as it started"),
                QStringLiteral("The connection was closed before the server named this client."));
        // A wait that ran out is no failure if the client id has arrived all the same.
        if (!signalled && m_clientId.isEmpty()) {
            throw BackendError::noAnswer(
                url,
                QStringLiteral("the live-change stream did not start within %1 seconds")
                    .arg(kConnectTimeoutMs / 1000),
                QStringLiteral("The server sent no connect event in time."));
        }
    }
    if (!isConnected()) {
        // onStreamFinished leaves the precise reason here; a stream ended by closeStream leaves
        // none and gets the general message below.
        if (m_streamError) throw *m_streamError;
        throw BackendError::noAnswer(
            m_client.buildUrl(kRealtimePath).toString(),
            QStringLiteral("the live-change stream closed as it started"),
            QStringLiteral("The event stream closed before the server named this client."));
    }
}

QCoro::Task<void> RealtimeConnection::submitSubscriptions() {
    // Tested again after each wait, because another waiter may have resumed first and started its
    // own send.
    while (m_submission) {
        const std::shared_ptr<SharedRun> running = m_submission;
        try {
            co_await SharedRun::wait(running);
        } catch (...) {
            // That send was for an older set; this one goes out regardless.
        }
    }
    // Without a stream there is nobody to send for; the next connection sends the set anew.
    if (!isConnected()) co_return;

    const auto run = std::make_shared<SharedRun>();
    m_submission = run;
    // The keys are gathered only now, after the waiting, so the body holds the current set.
    // attempt keeps a failure as a value, so the two steps below run in either case.
    const auto sent = co_await attempt(
        m_client.send({"POST", kRealtimePath, {}, subscriptionsBody(m_clientId, activeKeys()), {}}));
    // Cleared before finish wakes the waiters: one that still found this run here would wait on an
    // ended run, which returns at once, and could loop without end.
    m_submission.reset();
    run->finish(sent.error);
    sent.rethrow();
}

// Nobody awaits this task, so a failed send is logged here and resubscribed is not emitted.
QCoro::Task<void> RealtimeConnection::resubscribeAfterReconnect() {
    try {
        co_await submitSubscriptions();
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral(
                                    "⚠️ Live changes: resubscribing after reconnect failed: ") +
                                    errorText(error);
        co_return;
    }
    // submitSubscriptions also returns normally when the stream has dropped, and then nothing is
    // in place yet.
    if (isConnected()) Q_EMIT resubscribed();
}

void RealtimeConnection::openStream() {
    QNetworkRequest request = m_client.buildRequest(m_client.buildUrl(kRealtimePath));
    request.setRawHeader("Accept", "text/event-stream");
    request.setRawHeader("Cache-Control", "no-store");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // A half-received line or event of the old stream must not run into the new one. The client id
    // belongs to one stream too; while it is empty, isConnected stays false.
    m_parser.resetStream();
    m_clientId.clear();
    m_streamError.reset();
    Q_EMIT m_client.requestStarted("GET", kRealtimePath);
    m_stream = m_client.m_network.get(request);
    // Only the connection is timed: a stream may rightly stay silent for minutes.
    m_streamWatchdog = new RequestWatchdog(m_stream, RequestLimits{m_client.m_limits.connectMs, 0});
    connect(m_stream, &QNetworkReply::readyRead, this, &RealtimeConnection::onReadyRead);
    connect(m_stream, &QNetworkReply::finished, this, &RealtimeConnection::onStreamFinished);
}

void RealtimeConnection::closeStream() {
    // Done before the stream check, because a pending reconnect exists just when there is no
    // stream.
    m_reconnectTimer.stop();
    m_reconnecting = false;
    if (!m_stream) return;
    QNetworkReply* stream = m_stream;
    m_stream = nullptr;
    // abort makes the reply emit finished; still connected, that would enter onStreamFinished as
    // if the server had ended the stream.
    stream->disconnect(this);
    stream->abort();
    // Deletion is deferred because a callback can close the stream from within this reply's own
    // readyRead.
    stream->deleteLater();
    m_clientId.clear();
    Q_EMIT connectionChanged();
}

void RealtimeConnection::onReadyRead() {
    const QPointer<QNetworkReply> stream = m_stream;
    if (!stream) return;
    const QList<SseEvent> events = m_parser.feed(stream->readAll());
    for (const SseEvent& event : events) {
        // A listener may have dropped the last subscription and closed this stream.
        if (m_stream != stream) return;
        handleEvent(event);
    }
}

void RealtimeConnection::onStreamFinished() {
    QNetworkReply* stream = m_stream;
    if (!stream) return;
    const int status = stream->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reason is kept only for a stream that ended before its connect event, as ensureConnected
    // reports it. Later ends simply lead to a reconnect.
    if (m_clientId.isEmpty()) {
        const QString url = stream->url().toString();
        if (status >= 400) {
            const QJsonObject body = QJsonDocument::fromJson(stream->readAll()).object();
            m_streamError = BackendError(url, status, body, false, stream->errorString());
        } else {
            const bool timedOut = m_streamWatchdog && m_streamWatchdog->expired();
            const QString reason = timedOut
                                       ? TransportFailure::connectTimeoutReason(m_client.m_limits.connectMs)
                                       : TransportFailure::reasonFor(*stream);
            m_streamError = BackendError::noAnswer(url, reason, stream->errorString());
        }
    }
    // Cleared before the signal, so that a resumed ensureConnected sees the stream gone and leaves
    // its loop.
    m_stream = nullptr;
    stream->deleteLater();
    m_clientId.clear();
    Q_EMIT connectionChanged();
    if (!m_listeners.empty()) scheduleReconnect();
}

void RealtimeConnection::scheduleReconnect() {
    // The count grows with each stream that ends and returns to 0 at the next connect event, so a
    // first drop waits 200 ms and a failed retry 300.
    m_reconnectTimer.start(reconnectDelayMs(m_reconnectAttempt++));
}

void RealtimeConnection::handleEvent(const SseEvent& event) {
    if (event.event != kConnectEvent) {
        deliver(event);
        return;
    }
    // The client id is the event id; the data repeats it.
    m_clientId = event.id;
    if (m_clientId.isEmpty())
        m_clientId = QJsonDocument::fromJson(event.data.toUtf8())
                         .object()
                         .value(QStringLiteral("clientId"))
                         .toString();
    if (m_clientId.isEmpty()) return;
    m_reconnectAttempt = 0;
    Q_EMIT connectionChanged();
    // On a first connection the waiting subscribe sends the set itself. The flag outlasts failed
    // retries, since onStreamFinished leaves it set, so the retry that succeeds still
    // resubscribes.
    if (m_reconnecting) {
        m_reconnecting = false;
        resubscribeAfterReconnect();
    }
}

void RealtimeConnection::deliver(const SseEvent& event) {
    const QJsonObject message = QJsonDocument::fromJson(event.data.toUtf8()).object();
    const RealtimeEvent change{message.value(QStringLiteral("action")).toString(),
                               BackendRecord::fromJson(message.value(QStringLiteral("record")).toObject())};
    // Copied, because a callback may subscribe or unsubscribe.
    const std::vector<Listener> listeners = m_listeners;
    // The event's name is matched with the listener's key. The id is looked up again in the live
    // list, so a listener removed by an earlier callback is skipped; one added meanwhile first
    // hears the next event.
    for (const Listener& listener : listeners) {
        if (listener.key == event.event && hasListener(listener.id)) listener.callback(change);
    }
}

std::optional<QString> RealtimeConnection::removeListener(RealtimeSubscriptionId id) {
    const auto it = std::find_if(m_listeners.begin(), m_listeners.end(),
                                 [id](const Listener& listener) { return listener.id == id; });
    if (it == m_listeners.end()) return std::nullopt;
    QString key = it->key;
    m_listeners.erase(it);
    return key;
}

bool RealtimeConnection::hasListener(RealtimeSubscriptionId id) const {
    return std::any_of(m_listeners.begin(), m_listeners.end(),
                       [id](const Listener& listener) { return listener.id == id; });
}

// Lists a key shared by several listeners once, in order of first subscription.
QStringList RealtimeConnection::activeKeys() const {
    QStringList keys;
    for (const Listener& listener : m_listeners)
        if (!keys.contains(listener.key)) keys.append(listener.key);
    return keys;
}
