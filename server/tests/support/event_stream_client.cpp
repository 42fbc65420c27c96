/*
 * Opens a raw loopback socket, sends a handwritten streaming GET and turns the bytes that come
 * back into events. readMore appends what the socket delivers to m_buffer, and next cuts whole
 * blocks off its front; drain is a loop around next. The constructor takes the same path to read
 * the first event, so the client id is known before subscribe can post it over a separate
 * connection. Once m_ended is set nothing more is read, though events already buffered can still
 * be taken.
 */
#include "event_stream_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace zano::testing {

namespace {

using Clock = std::chrono::steady_clock;

// The value of the `name:` line in an event block, empty when absent.
std::string fieldOf(const std::string& block, const std::string& name) {
    std::size_t pos = 0;
    while (pos < block.size()) {
        auto end = block.find('\n', pos);
        if (end == std::string::npos) end = block.size();
        // The colon is part of the comparison: for "id" the line "id:7" gives "7", while "idx:7"
        // is passed over. Nothing is trimmed, so "id: 7" would give " 7".
        if (block.compare(pos, name.size() + 1, name + ":") == 0)
            return block.substr(pos + name.size() + 1, end - pos - name.size() - 1);
        pos = end + 1;
    }
    return {};
}

}  // namespace

EventStreamClient::EventStreamClient(int port, Options options) : m_port(port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (m_fd < 0) throw std::runtime_error("socket failed");
    // Must come before connect, because TCP settles its window scaling during the handshake.
    if (options.receiveBuffer > 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer, sizeof options.receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(m_fd);
        throw std::runtime_error("connect failed");
    }
    const std::string request =
        "GET /api/realtime HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
    if (::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(m_fd);
        throw std::runtime_error("cannot send the stream request");
    }
    while (m_buffer.find("\r\n\r\n") == std::string::npos)
        if (!readMore(std::chrono::seconds(10))) throw std::runtime_error("the event stream did not open");
    if (m_buffer.rfind("HTTP/1.1 200", 0) != 0) throw std::runtime_error("the event stream was refused");
    // Keeps whatever followed the head, since the first event may have arrived in the same read.
    m_buffer.erase(0, m_buffer.find("\r\n\r\n") + 4);
    const auto connect = next(std::chrono::seconds(10));
    if (!connect || connect->name != "PB_CONNECT") throw std::runtime_error("no PB_CONNECT event");
    m_clientId = connect->id;
}

EventStreamClient::~EventStreamClient() {
    if (m_fd >= 0) ::close(m_fd);
}

HttpResponse EventStreamClient::subscribe(const std::vector<std::string>& subscriptions,
                                          const std::string& token) const {
    return HttpClient(m_port).postJson("/api/realtime",
                                       {{"clientId", m_clientId}, {"subscriptions", subscriptions}}, token);
}

bool EventStreamClient::readMore(std::chrono::milliseconds wait) {
    if (m_ended) return false;
    pollfd p{m_fd, POLLIN, 0};
    // A timeout leaves m_ended unset, which is how endedWithin tells a silent stream from a closed
    // one.
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    char chunk[16384];
    const auto n = ::recv(m_fd, chunk, sizeof chunk, 0);
    if (n <= 0) {
        m_ended = true;
        return false;
    }
    m_buffer.append(chunk, static_cast<std::size_t>(n));
    return true;
}

std::optional<StreamEvent> EventStreamClient::next(std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    for (;;) {
        // The buffer is looked at before the clock, so a wait of 0 still returns an event that is
        // already complete.
        if (const auto end = m_buffer.find("\n\n"); end != std::string::npos) {
            const auto block = m_buffer.substr(0, end + 1);
            m_buffer.erase(0, end + 2);
            return StreamEvent{fieldOf(block, "id"), fieldOf(block, "event"), fieldOf(block, "data")};
        }
        // Worked out again on each round, because one read may bring only part of an event and
        // must not restart the full wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || !readMore(left)) return std::nullopt;
    }
}

std::vector<StreamEvent> EventStreamClient::drain(std::chrono::milliseconds wait) {
    std::vector<StreamEvent> events;
    const auto deadline = Clock::now() + wait;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Clamped to 0 so that events already buffered are still collected after the deadline; the
        // first empty result ends the loop.
        auto event = next(std::max(left, std::chrono::milliseconds(0)));
        if (!event) return events;
        events.push_back(std::move(*event));
    }
}

bool EventStreamClient::endedWithin(std::chrono::milliseconds wait) {
    const auto deadline = Clock::now() + wait;
    while (!m_ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        // readMore returns false for a timeout and for the end of the stream; only the timeout
        // fails here, and the end leaves through the loop condition.
        if (!readMore(left) && !m_ended) return false;
        m_buffer.clear();
    }
    return true;
}

}  // namespace zano::testing
