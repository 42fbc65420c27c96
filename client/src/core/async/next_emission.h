#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>

// Awaits the next emission of a signal: `co_await nextEmission(sender, &Sender::changed)`, or with a
// limit `const bool emitted = co_await nextEmission(sender, &Sender::changed, timeout)` (false when
// the time ran out first). The waiter is resumed exactly once, from the event loop, however often the
// signal fires before the loop gets to it.
//
// QCoro's own signal awaiter resumes through one queued call per emission: a signal fired twice in
// one turn of the event loop resumes the waiter, and then again through an awaiter that is gone,
// at whatever point the coroutine has reached by then.
template <typename Sender, typename Signal>
class NextEmission {
public:
    NextEmission(Sender* sender, Signal signal, std::chrono::milliseconds timeout)
        : m_sender(sender), m_signal(signal), m_timeout(timeout), m_state(std::make_shared<State>()) {}

    bool await_ready() const noexcept { return m_sender.isNull(); }

    void await_suspend(std::coroutine_handle<> waiter) {
        m_state->waiter = waiter;
        const std::weak_ptr<State> state = m_state;
        m_state->connection = QObject::connect(
            m_sender.data(), m_signal, m_sender.data(),
            [state] {
                if (const auto live = state.lock()) live->settle(true);
            },
            Qt::DirectConnection);
        if (m_timeout.count() < 0) return;
        m_state->timer = std::make_unique<QTimer>();
        m_state->timer->setSingleShot(true);
        QObject::connect(m_state->timer.get(), &QTimer::timeout, [state] {
            if (const auto live = state.lock()) live->settle(false);
        });
        m_state->timer->start(m_timeout);
    }

    bool await_resume() const noexcept { return m_state->emitted; }

private:
    struct State {
        std::coroutine_handle<> waiter;
        QMetaObject::Connection connection;
        std::unique_ptr<QTimer> timer;
        bool settled = false;
        bool emitted = false;

        ~State() { QObject::disconnect(connection); }

        // The first of the signal and the timeout wins; the waiter is resumed once.
        void settle(bool byEmission) {
            if (settled) return;
            settled = true;
            emitted = byEmission;
            QObject::disconnect(connection);
            if (timer) timer->stop();
            const std::coroutine_handle<> resume = waiter;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [resume] { resume.resume(); }, Qt::QueuedConnection);
        }
    };

    QPointer<Sender> m_sender;
    Signal m_signal;
    std::chrono::milliseconds m_timeout;
    std::shared_ptr<State> m_state;
};

template <typename Sender, typename Signal>
NextEmission<Sender, Signal> nextEmission(Sender* sender, Signal signal,
                                          std::chrono::milliseconds timeout = std::chrono::milliseconds(-1)) {
    return NextEmission<Sender, Signal>(sender, signal, timeout);
}
