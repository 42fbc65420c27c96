/*
 * Measures how long a created record takes to reach a crowd of event-stream subscribers. One
 * thread opens all streams, collects the client id each one is greeted with, and uses the load
 * engine to subscribe each id. It then sends numbered creates one at a time over a separate
 * connection and, through one epoll set, reads both the create's response and the resulting
 * events. The number inside the record's name ties an event to its write. An optional background
 * load runs on a second thread during the timed writes and shares only a stop flag and its result
 * with the first.
 */
#include "sse_fanout.h"

#include "cpu_meter.h"
#include "load_engine.h"
#include "request_template.h"
#include "response_parser.h"

#include <nlohmann/json.hpp>

#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace zano::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Streams opened before their greetings are awaited; 2000 subscribers make 8 batches.
constexpr std::size_t kConnectBatch = 250;
// Subscribers are tagged with their index in m_subscribers, so the all-ones value cannot collide
// with one.
constexpr std::uint64_t kWriterTag = ~0ull;
// Start of the name that writeAndWait() gives its records, as it appears in the event's JSON; the
// write's number follows directly.
constexpr std::string_view kMarker = "\"name\":\"fanout-";

std::int64_t nanosSince(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
}

// One event stream. The buffer holds received bytes not yet consumed as a head or a whole message,
// and clientId stays empty until the greeting arrives. lastWriteSeen starts at -1 because writes
// are numbered from 0.
struct Subscriber {
    int fd = -1;
    bool headDone = false;
    std::string buffer;
    std::string clientId;
    long lastWriteSeen = -1;
};

// The value of a field line ("event:x" -> "x") inside one event-stream message, or empty.
std::string_view fieldOf(std::string_view message, std::string_view field) {
    std::size_t pos = 0;
    while (pos < message.size()) {
        // The last line may lack a newline; min turns npos into the end of the message.
        const auto end = std::min(message.find('\n', pos), message.size());
        const auto line = message.substr(pos, end - pos);
        // The size test comes first so that reading the character after the name stays in range.
        // The returned view points into the message and lives no longer than its buffer.
        if (line.size() > field.size() && line.substr(0, field.size()) == field && line[field.size()] == ':')
            return line.substr(field.size() + 1);
        pos = end + 1;
    }
    return {};
}

// Sends all bytes on a non-blocking socket, waiting for room when needed.
bool sendAll(int fd, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a connection closed by the peer into an EPIPE error instead of a
        // signal that would end the process.
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1000);
        } else {
            return false;
        }
    }
    return true;
}

// A failed connect also makes the socket writable, so the socket error has to be checked after
// poll. Gives up after 5 seconds.
bool waitConnected(int fd) {
    pollfd p{fd, POLLOUT, 0};
    return ::poll(&p, 1, 5000) == 1 && connectResult(fd) == 0;
}

// Holds the sockets and the per-write state of one measurement. Everything here except the
// background load runs on the calling thread, so the counters and the receive buffer need no
// locks.
class Fanout {
public:
    explicit Fanout(const FanoutPlan& plan) : m_plan(plan), m_subscribers(plan.subscribers) {
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        if (m_epoll < 0) throw std::runtime_error(std::string("epoll_create1: ") + std::strerror(errno));
    }
    ~Fanout() {
        for (auto& s : m_subscribers)
            if (s.fd >= 0) ::close(s.fd);
        if (m_writer >= 0) ::close(m_writer);
        ::close(m_epoll);
    }

    // Runs the phases in order: connect, subscribe, then the timed writes. If a phase does not
    // cover every subscriber, it returns early with the counts so far and the first error, since
    // delivery times for a partial audience would not be comparable.
    FanoutResult run() {
        auto begin = Clock::now();
        connectAll();
        m_result.connectSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
        if (m_result.connected < m_subscribers.size()) return std::move(m_result);

        begin = Clock::now();
        subscribeAll();
        m_result.subscribeSeconds = std::chrono::duration<double>(Clock::now() - begin).count();
        if (m_result.subscribed < m_subscribers.size()) return std::move(m_result);
        if (m_plan.onAllSubscribed) m_plan.onAllSubscribed();

        openWriter();
        // Both are declared outside the block because the background thread uses them by reference
        // until it is joined at the block's end.
        std::atomic<bool> stopBackground{false};
        LoadResult background;
        {
            // Joined on the way out, also when a write throws.
            std::jthread load;
            if (m_plan.backgroundRate > 0) {
                load =
                    std::jthread([&, plan = backgroundPlan(stopBackground)] { background = runLoad(plan); });
                std::this_thread::sleep_for(m_plan.backgroundWarmUp);
            }
            // Declared after the thread, so it is destroyed first: the flag is set, then the
            // jthread destructor joins. In the opposite order the join would wait for the load's
            // full request count.
            struct Stop {
                std::atomic<bool>& flag;
                ~Stop() { flag = true; }
            } stopOnExit{stopBackground};
            // Read after the warm-up, so the difference covers only the write loop and its pauses.
            const double cpuBefore = threadCpu().total();
            for (std::size_t k = 0; k < m_plan.writes; ++k) {
                writeAndWait(static_cast<long>(k));
                std::this_thread::sleep_for(m_plan.pauseBetweenWrites);
            }
            m_result.generatorCpuSeconds = threadCpu().total() - cpuBefore;
        }
        // Read only after the block, once the join guarantees that the other thread has finished
        // writing it.
        m_result.background = std::move(background);
        if (m_result.background.errors() > 0)
            note("background creates: " + std::to_string(m_result.background.errors()) +
                 " failed, first: " + m_result.background.firstError);
        return std::move(m_result);
    }

private:
    // Keeps the first error, as later ones are often consequences of it.
    void note(const std::string& error) {
        if (m_result.firstError.empty()) m_result.firstError = error;
    }

    void connectAll() {
        const std::string request = "GET /api/realtime HTTP/1.1\r\nHost: " + m_plan.endpoint.host + ":" +
                                    std::to_string(m_plan.endpoint.port) +
                                    "\r\nAccept: text/event-stream\r\n\r\n";
        // One deadline for all batches together, not one for each.
        const auto deadline = Clock::now() + m_plan.setupTimeout;
        for (std::size_t from = 0; from < m_subscribers.size(); from += kConnectBatch) {
            const std::size_t to = std::min(from + kConnectBatch, m_subscribers.size());
            for (std::size_t i = from; i < to; ++i) {
                auto& s = m_subscribers[i];
                s.fd = startConnect(m_plan.endpoint);
                if (s.fd < 0 || !waitConnected(s.fd) || !sendAll(s.fd, request)) {
                    note(std::string("event stream connect: ") + std::strerror(errno));
                    return;
                }
                epoll_event ev{};
                // Level-triggered: a socket with unread data is reported again by the next wait.
                ev.events = EPOLLIN;
                ev.data.u64 = i;
                ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, s.fd, &ev);
            }
            // Wait for every new stream's greeting with its client id.
            std::size_t greeted = 0;
            while (greeted < to - from) {
                if (Clock::now() > deadline) {
                    note("timed out waiting for PB_CONNECT");
                    return;
                }
                // Recounted from zero after each pump, because one pump may bring any number of
                // greetings, including none.
                greeted = 0;
                pump(100);
                for (std::size_t i = from; i < to; ++i) greeted += m_subscribers[i].clientId.empty() ? 0 : 1;
            }
            // Advances by whole batches. If the second batch of 250 fails, this stays at 250 and
            // run() stops there.
            m_result.connected = to;
        }
    }

    // Sends one request per subscriber through the load engine, with the request index choosing
    // whose client id goes into the body. Needs connectAll() to have filled in every id.
    void subscribeAll() {
        LoadPlan plan;
        plan.endpoint = m_plan.endpoint;
        plan.requests = m_subscribers.size();
        plan.concurrency = 16;
        plan.mode = ConnectionMode::KeepAlive;
        const std::vector<std::string> headers{"Authorization: " + m_plan.adminToken};
        plan.buildRequest = [&](std::size_t i, bool closeAfter) {
            const nlohmann::json body = {{"clientId", m_subscribers[i].clientId},
                                         {"subscriptions", {m_plan.collection + "/*"}}};
            return RequestTemplate("POST", "/api/realtime", headers, body.dump())
                .render(i, m_plan.endpoint, closeAfter);
        };
        const auto result = runLoad(plan);
        // Only status 204 counts as a subscription; any other answer leaves the total short and
        // makes run() stop.
        const auto ok = result.statusCounts.find(204);
        m_result.subscribed = ok == result.statusCounts.end() ? 0 : ok->second;
        if (m_result.subscribed < m_subscribers.size())
            note("subscribe: " + (result.firstError.empty() ? std::string("not every subscription succeeded")
                                                            : result.firstError));
    }

    // Describes the steady create load. The request count is an hour's worth, so 1000 per second
    // gives 3,600,000. The plan keeps a pointer to the stop flag, which must outlive the load.
    LoadPlan backgroundPlan(const std::atomic<bool>& stop) const {
        LoadPlan plan;
        plan.endpoint = m_plan.endpoint;
        plan.concurrency = m_plan.backgroundConcurrency;
        plan.mode = m_plan.backgroundMode;
        plan.ratePerSecond = m_plan.backgroundRate;
        // Far more than the writes can take; the stop flag ends the load.
        plan.requests = static_cast<std::size_t>(m_plan.backgroundRate * 3600);
        plan.stop = &stop;
        const std::vector<std::string> headers{"Authorization: " + m_plan.adminToken};
        // Receipt numbers are unique per business: each run (a repeated attempt keeps the data) has its own.
        const nlohmann::json body = {
            {"business_id", "bench"},
            {"receipt_no", "bg-" + std::to_string(Clock::now().time_since_epoch().count()) + "-{i}"},
            {"total_amount", 12.5},
            {"payment_method", "cash"}};
        const RequestTemplate request("POST", "/api/collections/sales/records",
                                      {"Authorization: " + m_plan.adminToken}, body.dump());
        // Captures copies, because the function object is used on the background thread after this
        // function's locals are gone.
        plan.buildRequest = [request, endpoint = m_plan.endpoint](std::size_t i, bool closeAfter) {
            return request.render(i, endpoint, closeAfter);
        };
        return plan;
    }

    // Opens the one connection that carries all timed writes, so connection setup stays out of
    // their latency. Failure throws, as nothing can be measured without it.
    void openWriter() {
        m_writer = startConnect(m_plan.endpoint);
        if (m_writer < 0 || !waitConnected(m_writer)) throw std::runtime_error("cannot connect the writer");
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kWriterTag;
        ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_writer, &ev);
    }

    // Sends create number k and pumps events until every subscriber has it and the response is in,
    // or the delivery timeout passes. Events and response may come in either order, so both are
    // awaited.
    void writeAndWait(long k) {
        const nlohmann::json body = {{"name", "fanout-" + std::to_string(k)},
                                     {"business_id", "bench"},
                                     {"price", 1.5},
                                     {"stock_qty", 10}};
        const RequestTemplate request("POST", "/api/collections/" + m_plan.collection + "/records",
                                      {"Authorization: " + m_plan.adminToken}, body.dump());
        // The per-write state must be reset before sending: onMessage() compares incoming events
        // with m_current and adds to these counters.
        m_current = k;
        m_delivered = 0;
        m_firstDelivery = 0;
        m_lastDelivery = 0;
        m_writeAnswered = false;
        m_writerParser.reset();
        // Started before the send, so time spent getting the request out is part of each latency.
        m_writeStart = Clock::now();
        if (!sendAll(m_writer, request.render(0, m_plan.endpoint, false))) {
            ++m_result.failedWrites;
            note("write request could not be sent");
            return;
        }
        const auto deadline = m_writeStart + m_plan.deliveryTimeout;
        while ((m_delivered < m_subscribers.size() || !m_writeAnswered) && Clock::now() < deadline) pump(50);

        if (!m_writeAnswered) {
            ++m_result.failedWrites;
            note("write " + std::to_string(k) + " got no response in time");
        }
        // With 1998 of 2000 delivered, 2 are added as missed and the write gets a first-delivery
        // time but no all-delivered time. The two vectors can therefore differ in length.
        m_result.missedDeliveries += m_subscribers.size() - m_delivered;
        if (m_delivered == m_subscribers.size()) m_result.allDeliveredNs.push_back(m_lastDelivery);
        if (m_delivered > 0) m_result.firstDeliveredNs.push_back(m_firstDelivery);
    }

    // Waits up to timeoutMs for readiness and handles whatever is ready.
    void pump(int timeoutMs) {
        // With more than 512 sockets ready, the rest are picked up by the next call.
        epoll_event events[512];
        const int n = ::epoll_wait(m_epoll, events, 512, timeoutMs);
        for (int e = 0; e < n; ++e) {
            const auto tag = events[e].data.u64;
            if (tag == kWriterTag)
                readWriter();
            else
                readSubscriber(m_subscribers[static_cast<std::size_t>(tag)]);
        }
    }

    // Reads until the response is complete or the socket is empty. A partial response stays in the
    // parser until the next pump.
    void readWriter() {
        for (;;) {
            const ssize_t n = ::recv(m_writer, m_buffer, sizeof m_buffer, 0);
            if (n > 0) {
                m_writerParser.feed(m_buffer, static_cast<std::size_t>(n));
                if (m_writerParser.complete() || m_writerParser.failed()) {
                    // An error response also counts as an answer, so the wait can end; its latency
                    // is recorded and the write is counted as failed.
                    m_writeAnswered = true;
                    m_result.writeResponseNs.push_back(nanosSince(m_writeStart, Clock::now()));
                    if (m_writerParser.failed() || m_writerParser.status() >= 400) {
                        ++m_result.failedWrites;
                        note("write failed: status " + std::to_string(m_writerParser.status()) + " " +
                             m_writerParser.body().substr(0, 200));
                    }
                    return;
                }
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            // Later writes need this connection, so its loss ends the whole run; unwinding still
            // stops and joins the background load.
            throw std::runtime_error("the writer's connection closed");
        }
    }

    // Drains the socket into the stream's buffer first, then handles the complete messages in it.
    void readSubscriber(Subscriber& s) {
        for (;;) {
            const ssize_t n = ::recv(s.fd, m_buffer, sizeof m_buffer, 0);
            if (n > 0) {
                s.buffer.append(m_buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // A closed socket stays readable for good and would wake every wait, so it leaves the
            // epoll set. Its buffered bytes are still handled below, and the destructor closes the
            // descriptor.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                note("an event stream closed");
                ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, s.fd, nullptr);
            }
            break;
        }
        // Taken once, before parsing, so that the cost of splitting messages does not add to the
        // measured delivery time.
        const auto now = Clock::now();
        if (!s.headDone) {
            // The response head may arrive in pieces; until its blank line is there, nothing is
            // consumed.
            const auto end = s.buffer.find("\r\n\r\n");
            if (end == std::string::npos) return;
            if (s.buffer.compare(0, 12, "HTTP/1.1 200") != 0)
                note("event stream answered " + s.buffer.substr(0, 40));
            s.buffer.erase(0, end + 4);
            s.headDone = true;
        }
        // Messages end with a blank line. For "a\n\nb\n\nc" the loop handles "a" and "b", consumed
        // goes from 3 to 6, and "c" stays for the next read. Erasing once at the end avoids
        // shifting the buffer for each message.
        std::size_t consumed = 0;
        for (auto end = s.buffer.find("\n\n"); end != std::string::npos;
             end = s.buffer.find("\n\n", consumed)) {
            onMessage(s, std::string_view(s.buffer).substr(consumed, end - consumed), now);
            consumed = end + 2;
        }
        s.buffer.erase(0, consumed);
    }

    // Takes the client id from a greeting, or records a delivery if the message carries the
    // current write's number. Events without the marker are ignored.
    void onMessage(Subscriber& s, std::string_view message, Clock::time_point now) {
        const auto event = fieldOf(message, "event");
        if (event == "PB_CONNECT") {
            s.clientId = std::string(fieldOf(message, "id"));
            return;
        }
        const auto data = fieldOf(message, "data");
        const auto at = data.find(kMarker);
        if (at == std::string_view::npos) return;
        // strtol stops at the closing quote, so a name of fanout-17 gives 17. The copy provides
        // the terminating zero that a string_view lacks.
        const long k = std::strtol(std::string(data.substr(at + kMarker.size(), 12)).c_str(), nullptr, 10);
        if (k != m_current || s.lastWriteSeen == k) return;  // late event of an earlier write, or a duplicate
        s.lastWriteSeen = k;
        // One clock reading can serve several messages, but readings do not go backwards, so the
        // first delivery counted is also the earliest.
        const auto ns = nanosSince(m_writeStart, now);
        m_result.deliveriesNs.push_back(ns);
        if (m_delivered++ == 0) m_firstDelivery = ns;
        m_lastDelivery = std::max(m_lastDelivery, ns);
    }

    // A reference, so the plan must outlive this object.
    const FanoutPlan& m_plan;
    std::vector<Subscriber> m_subscribers;
    FanoutResult m_result;
    int m_epoll = -1;
    int m_writer = -1;
    ResponseParser m_writerParser{true};
    long m_current = -1;
    std::size_t m_delivered = 0;
    std::int64_t m_firstDelivery = 0;
    std::int64_t m_lastDelivery = 0;
    bool m_writeAnswered = false;
    Clock::time_point m_writeStart;
    // Shared by the writer and all subscribers; each read is passed on or copied before the next
    // one overwrites it.
    char m_buffer[16 * 1024];
};

}  // namespace

// The sockets are closed when the local object goes out of scope, also when run() throws.
FanoutResult runFanout(const FanoutPlan& plan) {
    Fanout fanout(plan);
    return fanout.run();
}

}  // namespace zano::bench
