// Requests that cost the server much: oversized bodies are refused before they are read, slow
// handlers run on workers while the health check keeps answering, and one address cannot queue
// more work than its allowance.

#include "test_server.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using namespace zano::testing;

constexpr const char* kTooLarge = "Request entity too large.";

long long healthMilliseconds(const HttpClient& api) {
    const auto start = std::chrono::steady_clock::now();
    const auto r = api.get("/api/health");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 200);
    return std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
}

// The slowest of `count` health checks made while `busy` is true.
long long slowestHealthWhile(const HttpClient& api, const std::atomic<bool>& busy, int count = 10) {
    long long slowest = 0;
    for (int i = 0; i < count && busy; ++i) {
        slowest = std::max(slowest, healthMilliseconds(api));
        std::this_thread::sleep_for(20ms);
    }
    return slowest;
}

TEST(BodyLimits, EachRouteTakesBodiesOfItsOwnSize) {
    const auto api = sharedServer().client();
    const auto& admin = sharedAdminToken();
    struct Case {
        const char* what;
        std::string method;
        std::string target;
        std::size_t size;
        std::string contentType;
        bool refused;
    };
    const Case cases[] = {
        {"realtime over 16 KiB", "POST", "/api/realtime", 20 * 1024, "application/json", true},
        {"sign-in over 16 KiB", "POST", "/api/collections/user/auth-with-password", 20 * 1024,
         "application/json", true},
        {"admin sign-in over 16 KiB", "POST", "/api/admins/auth-with-password", 20 * 1024, "application/json",
         true},
        {"JSON record over 2 MiB", "POST", recordsPath("items"), 3 * 1024 * 1024, "application/json", true},
        {"JSON batch over 2 MiB", "POST", "/api/batch", 3 * 1024 * 1024, "application/json", true},
        {"JSON record under 2 MiB", "POST", recordsPath("items"), 1024 * 1024, "application/json", false},
        {"multipart record over 2 MiB", "POST", recordsPath("items"), 3 * 1024 * 1024,
         "multipart/form-data; boundary=b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string body = R"({"name":")" + std::string(c.size, 'x') + R"("})";
        const auto r = api.raw(c.method, c.target, body, c.contentType, admin);
        if (c.refused) {
            EXPECT_EQ(r.status, 413);
            EXPECT_EQ(r.json().value("message", ""), kTooLarge);
        } else {
            EXPECT_NE(r.status, 413) << r.body.substr(0, 200);
        }
    }
    // A chunked body is held to the same limit as it arrives.
    std::string chunked;
    for (int i = 0; i < 40; ++i) chunked += "400\r\n" + std::string(1024, ' ') + "\r\n";
    const auto r = api.sendBytes(
        "POST /api/realtime HTTP/1.1\r\nHost: a\r\nConnection: close\r\nContent-Type: application/json\r\n"
        "Transfer-Encoding: chunked\r\n\r\n" +
        chunked + "0\r\n\r\n");
    EXPECT_EQ(r.status, 413);
}

// Guests sending huge bodies to small routes are turned away from the headers; health never waits.
TEST(BodyLimits, HealthAnswersWhileLargeBodiesArrive) {
    const auto api = sharedServer().client();
    std::atomic<bool> busy = true;
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i)
        senders.emplace_back([&api, i] {
            const std::string body = "[" + std::string(30 * 1024 * 1024, '1') + "]";
            const auto target = i % 2 ? "/api/realtime" : "/api/collections/user/auth-with-password";
            try {
                EXPECT_EQ(api.raw("POST", target, body, "application/json").status, 413);
            } catch (const std::exception&) {
                // the server may close the connection before the whole body is sent
            }
        });
    const auto slowest = slowestHealthWhile(api, busy);
    busy = false;
    for (auto& t : senders) t.join();
    EXPECT_LT(slowest, 200);
}

// Slow handlers (password hashing at the production cost) run on one worker; health stays on the I/O
// threads, and the address that sent them gets 429 past its allowance.
TEST(WorkLimits, SlowHandlersQueueOnWorkersAndOneAddressIsBounded) {
    TestServer server({}, {"--workers", "1", "--work-per-address", "3"});
    const auto api = server.client();
    const auto admin = server.adminToken();
    std::atomic<bool> busy = true;
    std::atomic<int> refused = 0, answered = 0;
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i)
        callers.emplace_back([&] {
            for (int n = 0; n < 3; ++n) {
                const auto r =
                    api.postJson("/api/admins/auth-with-password",
                                 {{"identity", "admin@example.com"}, {"password", "admin-password-1"}});
                if (r.status == 429)
                    ++refused;
                else if (r.status == 200)
                    ++answered;
            }
        });
    const auto slowest = slowestHealthWhile(api, busy, 15);
    for (auto& t : callers) t.join();
    busy = false;
    EXPECT_LT(slowest, 200);
    EXPECT_GT(refused.load(), 0);
    EXPECT_GT(answered.load(), 0);
    EXPECT_EQ(refused + answered, 24);
    (void)admin;
}

// A connection to the server that sends nothing, as a descriptor-exhausting client would hold.
class IdleConnection {
public:
    explicit IdleConnection(int port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            throw std::runtime_error("connect failed");
    }
    ~IdleConnection() { ::close(m_fd); }
    IdleConnection(const IdleConnection&) = delete;
    IdleConnection& operator=(const IdleConnection&) = delete;

    // Whether the server has closed this connection (within `wait`).
    bool closedByServer(std::chrono::milliseconds wait) const {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
        char c;
        return ::recv(m_fd, &c, 1, MSG_DONTWAIT) <= 0;
    }

private:
    int m_fd = -1;
};

// At its connection cap the server gives up connections that sent no request (those waiting
// longest), one per new connection it needs, so health keeps answering.
TEST(ConnectionLimits, IdleConnectionsAtTheCapMakeRoomForNewOnes) {
    TestServer server({}, {"--max-connections", "8"});
    const auto api = server.client();
    std::vector<std::unique_ptr<IdleConnection>> idle;
    for (int i = 0; i < 8; ++i) idle.push_back(std::make_unique<IdleConnection>(server.port()));
    std::this_thread::sleep_for(100ms);  // all accepted

    long long slowest = 0;
    for (int i = 0; i < 5; ++i) slowest = std::max(slowest, healthMilliseconds(api));
    EXPECT_LT(slowest, 200);
    // Which idle connection counts as oldest depends on when each one's session started waiting;
    // how many go does not: at least one, and no more than one per health check.
    int closed = 0;
    for (const auto& connection : idle) closed += connection->closedByServer(500ms) ? 1 : 0;
    EXPECT_GE(closed, 1);
    EXPECT_LE(closed, 5);
}

}  // namespace
