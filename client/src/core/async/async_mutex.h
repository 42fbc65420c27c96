#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <deque>

// One coroutine at a time through a stretch of awaited work: `co_await mutex.lock()`, then
// `mutex.unlock()` on every path. Waiters go through in the order they arrived; the next one is
// resumed from the event loop, never inside the caller of unlock().
class AsyncMutex {
public:
    class Awaiter {
    public:
        explicit Awaiter(AsyncMutex& mutex) : m_mutex(mutex) {}
        bool await_ready() noexcept {
            if (m_mutex.m_locked) return false;
            m_mutex.m_locked = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> waiter) { m_mutex.m_waiters.push_back(waiter); }
        void await_resume() noexcept {}

    private:
        AsyncMutex& m_mutex;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    Awaiter lock() { return Awaiter(*this); }

    // Hands the lock to the next waiter, or frees it.
    void unlock() {
        if (m_waiters.empty()) {
            m_locked = false;
            return;
        }
        const std::coroutine_handle<> next = m_waiters.front();
        m_waiters.pop_front();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
    }

private:
    bool m_locked = false;
    std::deque<std::coroutine_handle<>> m_waiters;
};
