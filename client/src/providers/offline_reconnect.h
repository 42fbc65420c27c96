#pragma once

#include <QObject>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <functional>

class PocketBaseService;

// Brings a session signed in on this till alone back to the server. While it watches, it runs
// `tryOnline` after pauses that double (from 3 s up to 2 minutes), and at once when any request of
// the service gets an answer after one that got none. `tryOnline` answers whether it is done
// (signed in for real, or the server refused and the session ended); then the watch stops.
class OfflineReconnect : public QObject {
    Q_OBJECT

public:
    using TryOnline = std::function<QCoro::Task<bool>()>;

    static constexpr int kFirstDelayMs = 3000;
    static constexpr int kLongestDelayMs = 2 * 60 * 1000;

    OfflineReconnect(PocketBaseService& service, TryOnline tryOnline, QObject* parent = nullptr);

    void start();
    void stop();
    bool isWatching() const { return m_watching; }
    // Tests shorten the pauses.
    void setDelays(int firstMs, int longestMs);

private:
    void heard(bool answered);
    QCoro::Task<void> tryNow();

    PocketBaseService& m_service;
    TryOnline m_tryOnline;
    QTimer m_timer;
    int m_firstDelayMs = kFirstDelayMs;
    int m_longestDelayMs = kLongestDelayMs;
    int m_delayMs = kFirstDelayMs;
    bool m_watching = false;
    bool m_trying = false;
    bool m_unanswered = true;
};
