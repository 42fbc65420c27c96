/*
 * Sends a plan's requests from one thread over non-blocking sockets and collects latencies,
 * statuses and errors. Each slot carries one request at a time: launch() gives it the next index,
 * epoll events move it through connecting, writing and reading, and finish() or fail() records the
 * outcome and calls launch() again. The run ends when no slot is active, because the requests have
 * run out, the time limit has passed or a stop was asked for. With a rate set, slots whose request
 * isn't due yet wait in a queue.
 */
#include "load_engine.h"

#include "cpu_meter.h"
#include "response_parser.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <unordered_set>

namespace zano::bench {

const char* modeName(ConnectionMode mode) {
    return mode == ConnectionMode::KeepAlive ? "keep-alive" : "new connection per request";
}

namespace {

using Clock = std::chrono::steady_clock;

// epoll user data: a slot number, or a connection that only waits for the server's FIN.
constexpr std::uint64_t kDrainingTag = 1ull << 63;

enum class Phase { Idle, Waiting, Connecting, Writing, Reading };  // Waiting: for a paced start

// One lane of the load. The descriptor can outlive a request when the connection is kept alive. An
// interest of 0 means that the descriptor isn't in the epoll set, so the two have to be reset
// together.
struct Slot {
    int fd = -1;
    Phase phase = Phase::Idle;
    std::uint32_t interest = 0;
    std::string out;
    std::size_t written = 0;
    std::size_t index = 0;
    bool reused = false;    // the request went out on a connection that had served another one
    bool gotBytes = false;  // some of the response arrived
    ResponseParser parser{true};
    Clock::time_point start;
};

class Engine {
public:
    // The plan is held by reference and has to outlive the engine.
    Engine(const LoadPlan& plan, bool keepBodies)
        : m_plan(plan), m_keepBodies(keepBodies), m_slots(plan.concurrency) {
        // Without slots nothing would become active, and the run would end at once with no
        // requests sent.
        if (plan.concurrency == 0) throw std::invalid_argument("concurrency must be at least 1");
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        if (m_epoll < 0) throw std::runtime_error(std::string("epoll_create1: ") + std::strerror(errno));
        // Room for all samples up front, so the vector doesn't grow and copy during the
        // measurement.
        m_result.latenciesNs.reserve(plan.requests);
    }
    // A descriptor belongs either to a slot or to the draining set, since release() takes it out
    // of the slot first, so nothing is closed twice here.
    ~Engine() {
        for (auto& slot : m_slots)
            if (slot.fd >= 0) ::close(slot.fd);
        for (int fd : m_draining) ::close(fd);
        ::close(m_epoll);
    }

    LoadResult run() {
        const ThreadCpu cpuBefore = threadCpu();
        m_begin = Clock::now();
        // The limit stops new launches; requests already under way still finish or time out.
        m_stopLaunching = m_begin + m_plan.timeLimit;
        for (std::size_t s = 0; s < m_slots.size(); ++s) launch(s);
        std::vector<epoll_event> events(1024);
        auto nextSweep = Clock::now() + std::chrono::milliseconds(100);
        // Counts slots that are not idle. Connections that wait for the server's FIN are not
        // included, so they don't hold up the end of the run.
        while (m_active > 0) {
            const int n =
                ::epoll_wait(m_epoll, events.data(), static_cast<int>(events.size()), waitMilliseconds());
            if (n < 0 && errno != EINTR)
                throw std::runtime_error(std::string("epoll_wait: ") + std::strerror(errno));
            // An interrupted wait gives n = -1, and the loop is skipped.
            for (int e = 0; e < n; ++e) {
                const auto tag = events[static_cast<std::size_t>(e)].data.u64;
                // The top bit tells the two kinds of tag apart: with it set the low 32 bits are a
                // descriptor, without it the value is a slot number.
                if (tag & kDrainingTag)
                    drain(static_cast<int>(tag & 0xffffffffu));
                else
                    onReady(static_cast<std::size_t>(tag));
            }
            launchDue();
            // Checking for timeouts looks at every slot, so it is done about ten times a second
            // and not after each wait. A timeout can therefore be noticed a little late.
            if (Clock::now() >= nextSweep) {
                sweepTimeouts();
                nextSweep = Clock::now() + std::chrono::milliseconds(100);
            }
        }
        // Measured to the last response or error, which leaves out any time the loop spent after
        // it.
        m_result.wallSeconds = std::chrono::duration<double>(m_lastDone - m_begin).count();
        const ThreadCpu cpuAfter = threadCpu();
        m_result.generatorUserSeconds = cpuAfter.user - cpuBefore.user;
        m_result.generatorCpuSeconds = cpuAfter.total() - cpuBefore.total();
        // Requests that the time limit left unsent. After a requested stop this is 0, as those
        // were given up on purpose.
        m_result.notStarted = stopped() ? 0 : m_plan.requests - m_next;
        // Moves the result out, so an engine serves one run.
        return std::move(m_result);
    }

private:
    void setInterest(Slot& slot, std::size_t s, std::uint32_t interest) {
        if (slot.interest == interest) return;
        epoll_event ev{};
        ev.events = interest;
        ev.data.u64 = s;
        // The first registration of a descriptor is an add and later ones are changes. closeSlot()
        // sets the interest to 0, so a new connection is added again.
        const int op = slot.interest == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
        ::epoll_ctl(m_epoll, op, slot.fd, &ev);
        slot.interest = interest;
    }

    void closeSlot(Slot& slot) {
        if (slot.fd >= 0) ::close(slot.fd);  // closing also removes it from the epoll set
        slot.fd = -1;
        slot.interest = 0;
    }

    // The stop flag is optional. Relaxed order is enough because the flag carries no other data
    // with it.
    bool stopped() const { return m_plan.stop && m_plan.stop->load(std::memory_order_relaxed); }

    // Paced starts are spaced evenly from the beginning of the run: at 200 a second, request 50 is
    // due after 250 ms. This is called for paced runs, where the rate is above 0.
    Clock::time_point due(std::size_t index) const {
        return m_begin + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                             static_cast<double>(index) / m_plan.ratePerSecond));
    }

    int waitMilliseconds() const {
        if (m_waiting.empty()) return 50;
        const auto until = std::chrono::duration_cast<std::chrono::milliseconds>(due(m_next) - Clock::now());
        // At most 50 ms, so a stop or a timeout is noticed even when no socket has news. Less than
        // a millisecond rounds down to 0, which polls instead of sleeping past the due time.
        return static_cast<int>(std::clamp<std::int64_t>(until.count(), 0, 50));
    }

    // Starts the paced requests whose time has come, or ends the waiting slots once the run stops.
    void launchDue() {
        // Each launch moves m_next on, so the due time is worked out again for every slot. Several
        // late requests can start in one call.
        while (!m_waiting.empty() && (stopped() || Clock::now() >= due(m_next))) {
            const std::size_t s = m_waiting.front();
            m_waiting.pop_front();
            launch(s);
        }
    }

    void launch(std::size_t s) {
        Slot& slot = m_slots[s];
        // A loop and not a recursive call, so a long series of connections that fail at once
        // doesn't deepen the stack.
        for (;;) {
            if (m_next >= m_plan.requests || Clock::now() >= m_stopLaunching || stopped()) {
                // Slots that were idle already were not counted as active, so the count is lowered
                // for the others alone.
                if (slot.phase != Phase::Idle) --m_active;
                slot.phase = Phase::Idle;
                closeSlot(slot);
                return;
            }
            // A slot that comes from the queue has passed this test in launchDue(). A kept-alive
            // connection stays open and watched while its slot waits.
            if (m_plan.ratePerSecond > 0 && slot.phase != Phase::Waiting && Clock::now() < due(m_next)) {
                if (slot.phase == Phase::Idle) ++m_active;
                slot.phase = Phase::Waiting;
                m_waiting.push_back(s);
                return;
            }
            if (slot.phase == Phase::Idle) ++m_active;
            // Takes the index for good: a request that fails isn't given to another slot.
            slot.index = m_next++;
            slot.out = m_plan.buildRequest(slot.index, m_plan.mode == ConnectionMode::NewPerRequest);
            slot.written = 0;
            slot.gotBytes = false;
            slot.parser.reset();
            // Set after the request is built and before connecting, so the latency includes
            // opening a new connection but not building the request. A paced request is timed from
            // its real start, not from its due time.
            slot.start = Clock::now();
            if (slot.fd >= 0) {
                slot.reused = true;
                slot.phase = Phase::Writing;
                write(s);
                return;
            }
            slot.reused = false;
            slot.fd = startConnect(m_plan.endpoint);
            if (slot.fd >= 0) {
                slot.phase = Phase::Connecting;
                // A non-blocking connect reports its end, good or bad, by making the socket
                // writable.
                setInterest(slot, s, EPOLLOUT);
                return;
            }
            recordTransportError(std::string("connect: ") + std::strerror(errno));
            slot.phase = Phase::Connecting;  // still counted active; loop starts the next request
        }
    }

    void onReady(std::size_t s) {
        Slot& slot = m_slots[s];
        switch (slot.phase) {
            case Phase::Connecting:
                if (const int error = connectResult(slot.fd)) {
                    fail(s, std::string("connect: ") + std::strerror(error));
                    return;
                }
                slot.phase = Phase::Writing;
                write(s);
                return;
            case Phase::Writing:
                write(s);
                return;
            case Phase::Reading:
                read(s);
                return;
            // With the descriptor gone, the slot keeps its place in the queue and launch() opens a
            // new connection for it.
            case Phase::Waiting:
                closeSlot(slot);  // a kept-alive connection the server ended between requests
                return;
            case Phase::Idle:
                return;
        }
    }

    void write(std::size_t s) {
        Slot& slot = m_slots[s];
        while (slot.written < slot.out.size()) {
            const ssize_t n =
                ::send(slot.fd, slot.out.data() + slot.written, slot.out.size() - slot.written, MSG_NOSIGNAL);
            if (n > 0) {
                slot.written += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The socket's buffer is full. The count of bytes written stays in the slot, and
                // the next writable event goes on from there.
                setInterest(slot, s, EPOLLOUT);
                return;
            }
            // A server may close an idle connection just as the next request goes out, so a failed
            // send on a reused one gets a second try.
            if (slot.reused && retryOnNewConnection(s)) return;
            fail(s, std::string("send: ") + std::strerror(errno));
            return;
        }
        slot.phase = Phase::Reading;
        setInterest(slot, s, EPOLLIN | EPOLLRDHUP);
    }

    void read(std::size_t s) {
        Slot& slot = m_slots[s];
        // Reads on until the response is complete or the socket is empty, so one event can take in
        // many chunks.
        for (;;) {
            const ssize_t n = ::recv(slot.fd, m_buffer, sizeof m_buffer, 0);
            if (n > 0) {
                slot.gotBytes = true;
                slot.parser.feed(m_buffer, static_cast<std::size_t>(n));
                if (slot.parser.failed()) {
                    fail(s, "malformed response");
                    return;
                }
                if (slot.parser.complete()) {
                    finish(s);
                    return;
                }
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
            // A response without a stated length ends when the connection closes, so the parser
            // has to hear of the end before it is asked whether the response is complete.
            if (n == 0) slot.parser.endOfStream();
            if (n == 0 && slot.parser.complete()) {
                finish(s);
                return;
            }
            // A kept-alive connection the server closed before answering: resend on a new one.
            if (slot.reused && !slot.gotBytes && retryOnNewConnection(s)) return;
            fail(s, n == 0 ? "connection closed before the response ended"
                           : std::string("recv: ") + std::strerror(errno));
            return;
        }
    }

    // Clearing the reused mark limits a request to one retry. The start time is left as it was, so
    // the latency includes the failed attempt. False means that no new connection could be
    // started, and the caller then records the failure.
    bool retryOnNewConnection(std::size_t s) {
        Slot& slot = m_slots[s];
        closeSlot(slot);
        slot.reused = false;
        slot.written = 0;
        slot.parser.reset();
        slot.fd = startConnect(m_plan.endpoint);
        if (slot.fd < 0) return false;
        slot.phase = Phase::Connecting;
        setInterest(slot, s, EPOLLOUT);
        return true;
    }

    // Any complete response counts as a response with a latency, error statuses included. Those
    // are counted as HTTP errors besides, and the first one leaves up to 300 characters of its
    // body in the message.
    void finish(std::size_t s) {
        Slot& slot = m_slots[s];
        m_lastDone = Clock::now();
        m_result.latenciesNs.push_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(m_lastDone - slot.start).count());
        ++m_result.responses;
        const int status = slot.parser.status();
        ++m_result.statusCounts[status];
        if (status >= 400) {
            ++m_result.httpErrors;
            if (m_result.firstError.empty())
                m_result.firstError =
                    "status " + std::to_string(status) + ": " + slot.parser.body().substr(0, 300);
        }
        if (m_keepBodies) m_result.bodies.push_back(slot.parser.body());
        const bool reuse = m_plan.mode == ConnectionMode::KeepAlive && slot.parser.keepAlive();
        // Has to come before launch(), which takes a descriptor still in the slot as a connection
        // to reuse.
        if (!reuse) release(slot);
        launch(s);
    }

    // Lets go of a finished connection. When the server closes first (it was asked to), its FIN
    // usually follows the response at once; waiting for it keeps TIME_WAIT on the server's side,
    // so a long run does not use up the client's ephemeral ports.
    void release(Slot& slot) {
        const int fd = slot.fd;
        slot.fd = -1;
        slot.interest = 0;
        if (fd < 0) return;
        char sink[256];
        // Looks once without blocking: 0 means that the FIN is already here, and the connection
        // can be closed at once.
        const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            epoll_event ev{};
            ev.events = EPOLLIN | EPOLLRDHUP;
            // The descriptor is still registered under its slot's number. The new tag keeps its
            // later events away from the slot, which may already be busy with another connection.
            ev.data.u64 = kDrainingTag | static_cast<std::uint32_t>(fd);
            ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &ev);
            m_draining.insert(fd);
            // A server that is slow to close can't pile up descriptors: with 64 slots, the 257th
            // waiting connection makes one of them close from this side.
            if (m_draining.size() > 4 * m_slots.size()) closeSomeDraining();
            return;
        }
        ::close(fd);
    }

    void drain(int fd) {
        char sink[256];
        const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
        // A wake-up with nothing to read leaves the connection waiting; any other result closes
        // it.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        ::close(fd);
        m_draining.erase(fd);
    }

    void closeSomeDraining() {
        ::close(*m_draining.begin());
        m_draining.erase(m_draining.begin());
    }

    // A transport error gives no latency sample, but it does move the end of the measured time.
    void recordTransportError(const std::string& what) {
        ++m_result.transportErrors;
        m_lastDone = Clock::now();
        if (m_result.firstError.empty()) m_result.firstError = what;
    }

    // The slot is closed first, so launch() has to open a new connection and can't reuse the
    // broken one.
    void fail(std::size_t s, const std::string& what) {
        recordTransportError(what);
        closeSlot(m_slots[s]);
        launch(s);
    }

    void sweepTimeouts() {
        const auto now = Clock::now();
        for (std::size_t s = 0; s < m_slots.size(); ++s) {
            const Slot& slot = m_slots[s];
            // Covers connecting, writing and reading, counted from the start of the request.
            // Waiting slots have no request under way.
            if (slot.phase != Phase::Idle && slot.phase != Phase::Waiting && slot.fd >= 0 &&
                now - slot.start > m_plan.requestTimeout)
                fail(s, "timed out after " + std::to_string(m_plan.requestTimeout.count()) + " ms");
        }
    }

    const LoadPlan& m_plan;
    bool m_keepBodies;
    std::vector<Slot> m_slots;
    std::unordered_set<int> m_draining;
    std::deque<std::size_t> m_waiting;  // slots waiting for the next paced start, in order
    int m_epoll = -1;
    std::size_t m_next = 0;
    std::size_t m_active = 0;
    Clock::time_point m_begin;
    Clock::time_point m_lastDone;
    Clock::time_point m_stopLaunching;
    LoadResult m_result;
    // Shared by all slots. The next recv overwrites it, so the parser has to take what it needs
    // during feed().
    char m_buffer[64 * 1024];
};

}  // namespace

LoadResult runLoad(const LoadPlan& plan, bool keepBodies) {
    Engine engine(plan, keepBodies);
    return engine.run();
}

}  // namespace zano::bench
