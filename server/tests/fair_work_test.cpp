// The workers shared between addresses: a burst from one address waits its turn instead of being
// refused, other addresses are served between its requests, and the address a request counts against
// is taken from X-Forwarded-For only when a trusted proxy sent it.

#include "http/fair_queue.h"
#include "http/forwarded_for.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace zano::testing;
using zano::http::FairQueue;

// A queue whose workers are a list of tasks the test runs one at a time, on a clock it sets.
struct ManualQueue {
    std::deque<std::function<void()>> launched;
    FairQueue::Clock::time_point now{};
    std::vector<std::string> ran;  // "address:n", or "address:n expired"
    FairQueue queue;

    explicit ManualQueue(FairQueue::Limits limits)
        : queue(
              limits, [this](std::function<void()> task) { launched.push_back(std::move(task)); },
              [this] { return now; }) {}

    bool submit(const std::string& address, int n) {
        return queue.submit(address, [this, address, n](bool expired) {
            ran.push_back(address + ":" + std::to_string(n) + (expired ? " expired" : ""));
        });
    }
    void runAll() {
        while (!launched.empty()) {
            auto task = std::move(launched.front());
            launched.pop_front();
            task();
        }
    }
};

TEST(FairQueue, AddressesTakeTurnsAndOnlyALongLineOrALongWaitIsRefused) {
    ManualQueue m({.slots = 1, .waitingPerAddress = 3, .longestWait = 10s});
    EXPECT_TRUE(m.submit("burst", 0));  // runs at once in the free slot
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(m.submit("burst", n));
    EXPECT_FALSE(m.submit("burst", 4)) << "a line of three is full";
    EXPECT_TRUE(m.submit("till", 0));
    EXPECT_TRUE(m.submit("till", 1));
    m.now += 11s;  // what still waits now has waited too long
    EXPECT_TRUE(m.submit("late", 0));
    m.runAll();
    const std::vector<std::string> expected = {"burst:0",        "burst:1 expired", "till:0 expired",
                                               "late:0",         "burst:2 expired", "till:1 expired",
                                               "burst:3 expired"};
    EXPECT_EQ(m.ran, expected);
    EXPECT_EQ(m.queue.waiting(), 0u);
    EXPECT_TRUE(m.submit("burst", 5)) << "the slot came back";
}

TEST(ForwardedFor, OnlyTrustedProxiesNameTheClient) {
    zano::http::TrustedProxies proxies;
    ASSERT_TRUE(proxies.add("10.0.0.1"));
    ASSERT_TRUE(proxies.add("10.0.0.2"));
    struct Case {
        std::string peer, header, client;
    };
    const std::vector<Case> cases = {
        {"203.0.113.9", "198.51.100.1", "203.0.113.9"},  // not a proxy: its header is not believed
        {"10.0.0.1", "198.51.100.1", "198.51.100.1"},
        {"10.0.0.1", "6.6.6.6, 198.51.100.1", "198.51.100.1"},   // what the client wrote itself is skipped
        {"10.0.0.1", "198.51.100.1, 10.0.0.2", "198.51.100.1"},  // through two proxies
        {"10.0.0.1", "", "10.0.0.1"},
        {"10.0.0.1", " , ", "10.0.0.1"},
        {"10.0.0.1", "10.0.0.2", "10.0.0.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zano::http::clientAddress(c.peer, c.header, proxies), c.client)
            << c.peer << " / " << c.header;
}

// Proxies named by blocks: an address counts as a proxy when the block holds it, whichever way the
// listener writes it (an IPv4 peer of an IPv6 socket included).
TEST(ForwardedFor, ProxyBlocksHoldTheirAddressesOnly) {
    zano::http::TrustedProxies proxies;
    ASSERT_TRUE(proxies.add("172.16.0.0/12"));
    ASSERT_TRUE(proxies.add(" fd00::/8"));
    ASSERT_TRUE(proxies.add("192.168.1.7"));
    struct Case {
        std::string address;
        bool trusted;
    };
    const std::vector<Case> cases = {
        {"172.16.0.1", true},         {"172.31.255.255", true},  {"172.32.0.1", false},
        {"172.15.255.255", false},    {"fd12::1", true},         {"fe80::1", false},
        {"192.168.1.7", true},        {"192.168.1.8", false},    {"::ffff:172.20.1.1", true},
        {"::ffff:172.32.0.1", false}, {"not an address", false}, {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(proxies.trusts(c.address), c.trusted) << c.address;
    for (const char* bad : {"10.0.0.0/33", "fd00::/129", "10.0.0.0/", "10.0.0/8", "10.0.0.0/8x", "host"})
        EXPECT_FALSE(proxies.add(bad)) << bad;
}

// A till sending 200 requests at once, as an import through the JS client does: all are answered,
// none refused, the burst queued on the workers.
TEST(FairWork, ABurstFromOneAddressIsQueuedNotRefused) {
    ::setenv("ZANO_BCRYPT_COST", "4", 0);
    TestServer server({}, {"--workers", "2"});
    const auto admin = server.adminToken();
    std::atomic<int> ok{0};
    std::vector<int> statuses(200);
    std::vector<std::thread> senders;
    for (int i = 0; i < 200; ++i)
        senders.emplace_back([&, i] {
            const auto r = server.client().postJson(recordsPath("suppliers"),
                                                    {{"supplier_name", "burst " + std::to_string(i)}}, admin);
            statuses[static_cast<std::size_t>(i)] = r.status;
        });
    for (auto& t : senders) t.join();
    for (int i = 0; i < 200; ++i) EXPECT_EQ(statuses[static_cast<std::size_t>(i)], 200) << "request " << i;
    EXPECT_EQ(countRecords(server.client(), admin, "suppliers"), 200);
}

}  // namespace
