#pragma once

#include <QObject>
#include <QTimer>

#include <optional>

class QNetworkReply;

// Time limits of one request.
struct RequestLimits {
    // From the moment the socket starts connecting (name lookup included) until the request is on
    // its way; 0 for none. A request sent over a connection already open skips this phase.
    int connectMs = 0;
    // Longest time without any progress (bytes sent or received, the answer's head); 0 for none.
    // It resets on every sign of progress, so a slow but moving transfer is never cut off.
    int silenceMs = 0;
};

// Aborts a reply that overruns its limits and remembers which limit it was, so that the failure
// can be reported in words rather than as a cancelled operation. Lives as a child of the reply.
class RequestWatchdog : public QObject {
    Q_OBJECT

public:
    enum class Expiry { Connect, Silence };

    RequestWatchdog(QNetworkReply* reply, RequestLimits limits);

    const RequestLimits& limits() const { return m_limits; }
    // Which limit ran out, if the watchdog aborted the reply.
    std::optional<Expiry> expired() const { return m_expired; }

private:
    void connected();
    void progressed();
    void expire(Expiry expiry);

    QNetworkReply* m_reply;
    RequestLimits m_limits;
    QTimer m_connect;
    QTimer m_silence;
    std::optional<Expiry> m_expired;
};
