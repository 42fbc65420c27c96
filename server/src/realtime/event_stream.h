#pragma once
// A server-sent event stream: producers push text from any thread; the connection that carries the
// stream drains it. Free of transport types: the HTTP listener adapts it to a connection.

#include <cstddef>
#include <functional>
#include <limits>
#include <mutex>
#include <string>

namespace zano::realtime {

class EventStream {
public:
    // A reader that lets more than `maxQueuedBytes` wait unread has its stream ended: what is
    // pending is dropped and the stream closes at once (the client reconnects and resubscribes).
    explicit EventStream(std::size_t maxQueuedBytes = std::numeric_limits<std::size_t>::max())
        : m_maxQueuedBytes(maxQueuedBytes) {}

    // Producer side, thread-safe.
    void push(const std::string& chunk);
    void close();  // ends the stream once what is pending has been written

    // Transport side.
    struct Batch {
        std::string data;
        bool closed = false;
    };
    Batch take();
    bool closed();
    // Called from any thread whenever data arrives or the stream is closed.
    void setWaker(std::function<void()> waker);
    // Called once by the transport when the connection has ended, for whatever reason.
    void disconnected();
    void setOnDisconnect(std::function<void()> callback);

private:
    std::size_t m_maxQueuedBytes;
    std::mutex m_mutex;
    std::string m_pending;
    bool m_closed = false;
    bool m_disconnected = false;
    std::function<void()> m_waker;
    std::function<void()> m_onDisconnect;
};

}  // namespace zano::realtime
