#pragma once

#include "core/backend/backend_error.h"
#include "core/backend/realtime_types.h"
#include "core/backend/request_watchdog.h"
#include "core/backend/shared_run.h"
#include "core/backend/sse_parser.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

class BackendClient;

// The live-change channel of one BackendClient: the event stream GET /api/realtime, read as it
// arrives, and the subscription set, sent with POST /api/realtime whenever it changes.
//
// The stream opens with the first subscription and closes when the last one is dropped. When the
// server ends it while subscriptions remain (a restart, or its idle time-out), the connection is
// made again after a short, growing pause and the subscriptions are sent anew under the new client
// id; changes made in between are not delivered, and resubscribed() says when to read them.
class RealtimeConnection : public QObject {
    Q_OBJECT

public:
    static constexpr int kConnectTimeoutMs = 15000;

    explicit RealtimeConnection(BackendClient& client);
    ~RealtimeConnection() override;

    QCoro::Task<RealtimeSubscriptionId> subscribe(QString key, RealtimeCallback callback);
    QCoro::Task<void> unsubscribe(RealtimeSubscriptionId id);
    bool isConnected() const { return m_stream && !m_clientId.isEmpty(); }

Q_SIGNALS:
    // The server named this client, or the stream ended.
    void connectionChanged();
    // After a reconnect, the subscriptions are in place again. Changes made while the stream was
    // down were not delivered: a listener that needs them reads them now.
    void resubscribed();

private:
    struct Listener {
        RealtimeSubscriptionId id;
        QString key;
        RealtimeCallback callback;
    };

    QCoro::Task<void> ensureConnected();
    QCoro::Task<void> submitSubscriptions();
    QCoro::Task<void> resubscribeAfterReconnect();
    void openStream();
    void closeStream();
    void onReadyRead();
    void onStreamFinished();
    void handleEvent(const SseEvent& event);
    void deliver(const SseEvent& event);
    void scheduleReconnect();
    // Removes the listener; gives its key, or none when there was no such listener.
    std::optional<QString> removeListener(RealtimeSubscriptionId id);
    bool hasListener(RealtimeSubscriptionId id) const;
    QStringList activeKeys() const;

    BackendClient& m_client;
    QPointer<QNetworkReply> m_stream;
    QPointer<RequestWatchdog> m_streamWatchdog;
    SseParser m_parser;
    QString m_clientId;
    bool m_reconnecting = false;
    int m_reconnectAttempt = 0;
    QTimer m_reconnectTimer;
    // Why the last stream ended before the server named this client.
    std::optional<BackendError> m_streamError;
    std::vector<Listener> m_listeners;
    RealtimeSubscriptionId m_nextId = 1;
    // The subscription set being sent; sends run one after another so the last set wins.
    std::shared_ptr<SharedRun> m_submission;
};
