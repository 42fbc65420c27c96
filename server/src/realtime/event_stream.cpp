/*
 * Buffers text between producers and the transport that drains it with take. Every change is made
 * under the mutex, while callbacks are copied or moved out and run after it is released, so that
 * they may call back into the stream.
 */
#include "realtime/event_stream.h"

namespace zano::realtime {

void EventStream::push(const std::string& chunk) {
    std::function<void()> waker;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed || m_disconnected) return;
        // With a limit of 100 and 90 bytes pending, a chunk of 10 still fits and one of 11 closes
        // the stream, losing the pending 90 as well.
        if (m_pending.size() + chunk.size() > m_maxQueuedBytes) {
            m_pending.clear();
            m_pending.shrink_to_fit();
            m_closed = true;
        } else {
            m_pending += chunk;
        }
        waker = m_waker;
    }
    if (waker) waker();
}

void EventStream::close() {
    std::function<void()> waker;
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        waker = m_waker;
    }
    if (waker) waker();
}

bool EventStream::closed() {
    std::lock_guard lock(m_mutex);
    return m_closed;
}

EventStream::Batch EventStream::take() {
    std::lock_guard lock(m_mutex);
    Batch batch{std::move(m_pending), m_closed};
    // A moved-from string has no specified content, so it is emptied explicitly.
    m_pending.clear();
    return batch;
}

void EventStream::setWaker(std::function<void()> waker) {
    std::lock_guard lock(m_mutex);
    m_waker = std::move(waker);
}

void EventStream::disconnected() {
    std::function<void()> callback;
    {
        std::lock_guard lock(m_mutex);
        if (m_disconnected) return;
        m_disconnected = true;
        m_waker = nullptr;
        callback = std::move(m_onDisconnect);
        m_onDisconnect = nullptr;
    }
    if (callback) callback();
}

void EventStream::setOnDisconnect(std::function<void()> callback) {
    std::lock_guard lock(m_mutex);
    m_onDisconnect = std::move(callback);
}

}  // namespace zano::realtime
