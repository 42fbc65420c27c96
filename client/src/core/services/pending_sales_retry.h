#pragma once

#include <QObject>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <functional>

class PocketBaseService;

// Gets waiting offline sales sent once the server answers again, whatever the device reports
// about its connection. While sales wait, it asks the server whether it answers (a light health
// request), after 5 s, then after pauses that double up to 5 minutes; a request of any kind that
// gets an answer after one that got none counts as well. Then it runs `send`. A new sale in the
// queue starts the pauses again from the shortest.
class PendingSalesRetry : public QObject {
    Q_OBJECT

public:
    using Send = std::function<QCoro::Task<void>()>;
    using Waiting = std::function<int()>;

    static constexpr int kFirstDelayMs = 5000;
    static constexpr int kLongestDelayMs = 5 * 60 * 1000;

    // `waiting` says how many sales wait that `send` would send.
    PendingSalesRetry(PocketBaseService& service, Send send, Waiting waiting, QObject* parent = nullptr);

    // Tests shorten the pauses.
    void setDelays(int firstMs, int longestMs);
    // Whether a health check is scheduled.
    bool isWatching() const { return m_timer.isActive(); }

private:
    void heard(bool answered);
    void queueChanged();
    void schedule();
    QCoro::Task<void> check();
    QCoro::Task<void> sendNow();

    PocketBaseService& m_service;
    Send m_send;
    Waiting m_waiting;
    QTimer m_timer;
    int m_firstDelayMs = kFirstDelayMs;
    int m_longestDelayMs = kLongestDelayMs;
    int m_delayMs = kFirstDelayMs;
    bool m_unanswered = true;  // until the server has answered, as far as this run knows
    bool m_sending = false;
    int m_lastCount = 0;
};
