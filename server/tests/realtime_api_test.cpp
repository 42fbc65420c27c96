// Realtime over a real connection: what a session receives, when its stream ends, and that a HEAD
// request gets headers only.

#include "event_stream_client.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using namespace zano::testing;

constexpr const char* kUserPassword = "user-password-1";

class RealtimeApi : public ::testing::Test {
protected:
    HttpClient api = sharedServer().client();
    const std::string& admin = sharedAdminToken();
    // GoogleTest builds a new fixture object for each test, so each test has its own tag. Users
    // and items both carry it, which puts the items in the signed-in user's own business.
    const std::string business = uniqueTag("biz");

    json createUser() {
        return createRecord(api, admin, "user",
                            {{"email", uniqueTag("rt") + "@example.com"},
                             {"password", kUserPassword},
                             {"passwordConfirm", kUserPassword},
                             {"business_id", business}});
    }

    // Works only while the account still has `kUserPassword`. It throws because an ASSERT macro
    // cannot be used in a function that returns a value.
    std::string signIn(const json& user) {
        const auto r = api.postJson("/api/collections/user/auth-with-password",
                                    {{"identity", user.at("email")}, {"password", kUserPassword}});
        if (r.status != 200) throw std::runtime_error("sign-in failed: " + r.body);
        return r.json().at("token");
    }

    json createItem() {
        return createRecord(api, admin, "items", {{"business_id", business}, {"name", "x"}});
    }
};

// The request is written out as raw bytes. A GET of this path opens a stream that stays open, so
// the HEAD answer has to be complete with its headers alone.
TEST_F(RealtimeApi, HeadGetsTheStreamHeadersAndNoBody) {
    const auto r =
        api.sendBytes("HEAD /api/realtime HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-type"), "text/event-stream");
    EXPECT_EQ(r.body, "");
}

// A session signed in as an account keeps it only while the account and its password stand.
TEST_F(RealtimeApi, SessionEndsWhenItsAccountIsDeletedOrItsPasswordChanges) {
    // One way to invalidate a session. The token handed to `change` is the administrator's, so the
    // user's own session plays no part in the request.
    struct Case {
        const char* what;
        std::function<HttpResponse(const HttpClient&, const std::string& admin, const std::string& userId)>
            change;
    };
    const Case cases[] = {
        {"password changed",
         [](const HttpClient& a, const std::string& token, const std::string& id) {
             return a.patchJson(recordsPath("user", "/" + id),
                                {{"password", "other-password-2"}, {"passwordConfirm", "other-password-2"}},
                                token);
         }},
        {"account deleted",
         [](const HttpClient& a, const std::string& token, const std::string& id) {
             return a.del(recordsPath("user", "/" + id), token);
         }},
    };
    // Each round needs a user of its own, because the change deletes the account or makes
    // `kUserPassword` useless for it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto user = createUser();
        EventStreamClient stream(sharedServer().port());
        ASSERT_EQ(stream.subscribe({"items/*"}, signIn(user)).status, 204);
        // This first event proves that the stream was delivering before the change, so its end can
        // be put down to the change.
        createItem();
        const auto seen = stream.next(10s);
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->name, "items/*");

        const auto changed = c.change(api, admin, user.at("id"));
        ASSERT_LT(changed.status, 300) << changed.body;
        // The session may end at the change itself or only when this write comes to be delivered;
        // the test accepts both.
        createItem();
        EXPECT_TRUE(stream.endedWithin(10s));
    }
}

// Another change of the account keeps the session going with the account's new state.
TEST_F(RealtimeApi, SessionSurvivesOtherChangesOfItsAccount) {
    const auto user = createUser();
    EventStreamClient stream(sharedServer().port());
    ASSERT_EQ(stream.subscribe({"items/*"}, signIn(user)).status, 204);
    // Only the name changes, again by the administrator, so the difference from the test above
    // lies in the changed field and not in who changed it.
    ASSERT_EQ(api.patchJson(recordsPath("user", "/" + user.at("id").get<std::string>()),
                            {{"name", "Renamed"}}, admin)
                  .status,
              200);
    createItem();
    const auto seen = stream.next(10s);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->name, "items/*");
}

TEST_F(RealtimeApi, RepeatedSubscriptionKeysGiveOneEvent) {
    EventStreamClient stream(sharedServer().port());
    // The key is sent 1000 times in one subscription. One write must still give a single event, so
    // the first one is read and the drain below must find nothing.
    ASSERT_EQ(stream.subscribe(std::vector<std::string>(1000, "items/*"), admin).status, 204);
    const auto item = createItem();
    const auto first = stream.next(10s);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(json::parse(first->data)["record"]["id"], item.at("id"));
    EXPECT_TRUE(stream.drain(300ms).empty());
}

// A write reaches the streams with a key for its collection, by name or by id, and stays right as
// streams change their keys or leave.
TEST_F(RealtimeApi, AWriteReachesTheStreamsWatchingItsCollectionAsTheyComeAndGo) {
    constexpr const char* kItemsId = "mq3yj2xf09p8opl";
    EventStreamClient byName(sharedServer().port());
    EventStreamClient byId(sharedServer().port());
    ASSERT_EQ(byName.subscribe({"items/*"}, admin).status, 204);
    ASSERT_EQ(byId.subscribe({std::string(kItemsId) + "/*"}, admin).status, 204);
    {
        EventStreamClient leaving(sharedServer().port());
        ASSERT_EQ(leaving.subscribe({"items/*", "sales/*"}, admin).status, 204);
        ASSERT_EQ(leaving.subscribe({"sales/*"}, admin).status, 204);
    }
    std::this_thread::sleep_for(300ms);  // the server notices the stream that left

    // Takes just the next event. A timeout gives false, and so does an event for another record,
    // so a stray or late event fails the check too.
    auto receives = [](EventStreamClient& stream, const json& record) {
        const auto event = stream.next(10s);
        return event && json::parse(event->data)["record"]["id"] == record.at("id");
    };
    const auto first = createItem();
    EXPECT_TRUE(receives(byName, first));
    EXPECT_TRUE(receives(byId, first));

    ASSERT_EQ(byName.subscribe({"sales/*"}, admin).status, 204);
    const auto second = createItem();
    EXPECT_TRUE(receives(byId, second));
    // byId already has the second item, so that write has gone out to the streams and a short wait
    // is enough to show that byName was left out.
    EXPECT_TRUE(byName.drain(300ms).empty());

    ASSERT_EQ(byName.subscribe({"items/*"}, admin).status, 204);
    const auto third = createItem();
    EXPECT_TRUE(receives(byName, third));
    EXPECT_TRUE(receives(byId, third));
}

// How long the server takes to answer its health check, in milliseconds.
long long healthMilliseconds(const HttpClient& api) {
    // A steady clock is not moved by adjustments of the system time, so the difference is real
    // elapsed time.
    const auto start = std::chrono::steady_clock::now();
    const auto r = api.get("/api/health");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.status, 200);
    return std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
}

TEST(RealtimeLimits, StreamsPerAddressAreCappedAndFreedOnLeaving) {
    // The cap counts streams per address and all tests connect from the same machine, so the low
    // limit needs a server that no other test uses.
    TestServer server({}, {"--realtime-per-address", "3"});
    const auto api = server.client();
    // Held by pointer so that `pop_back` destroys one client and thereby closes its connection.
    std::vector<std::unique_ptr<EventStreamClient>> open;
    for (int i = 0; i < 3; ++i) open.push_back(std::make_unique<EventStreamClient>(server.port()));
    // The fourth stream is asked for with a plain GET, since a refusal is an ordinary, complete
    // response whose status and message can be read.
    const auto refused = api.get("/api/realtime");
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.json().value("message", ""), "Too many open realtime connections from this address.");

    open.pop_back();
    // The server notices the closed connection a moment later.
    std::unique_ptr<EventStreamClient> again;
    // A refused connection throws from the constructor and leaves `again` null. Fifty attempts
    // with 100 ms between them give the server about five seconds to free the place.
    for (int attempt = 0; attempt < 50 && !again; ++attempt) {
        try {
            again = std::make_unique<EventStreamClient>(server.port());
        } catch (const std::exception&) {
            std::this_thread::sleep_for(100ms);
        }
    }
    EXPECT_TRUE(again != nullptr);
}

// A reader that never reads is dropped once its unread events pass the limit; nobody else waits
// for it meanwhile.
TEST(RealtimeLimits, SlowReaderIsClosedAndHoldsNobodyUp) {
    // The queue limit of 262144 bytes equals four of the 65536-byte names used below. The 120
    // writes carry 7864320 bytes of names, far more than the limit.
    TestServer server({}, {"--stream-queue-limit", "262144", "--stream-write-timeout", "3"});
    const auto api = server.client();
    const auto admin = server.adminToken();
    EventStreamClient slow(server.port(), {4096});
    // Nothing is read from `slow` during the writes, so its events pile up on the way to it.
    ASSERT_EQ(slow.subscribe({"items/*"}, admin).status, 204);
    EventStreamClient reader(server.port());
    ASSERT_EQ(reader.subscribe({"items/*"}, admin).status, 204);

    const std::string name(64 * 1024, 'n');
    long long slowestHealth = 0;
    for (int i = 0; i < 120; ++i) {
        createRecord(api, admin, "items", {{"name", name}});
        // Reading after each write keeps this client's own queue short. It would time out here if
        // the server were waiting for the slow one.
        ASSERT_TRUE(reader.next(5s).has_value());
        // Twelve samples, at i = 0, 10 and so on up to 110. The slowest is kept, so a single stall
        // is enough to fail the check below.
        if (i % 10 == 0) slowestHealth = std::max(slowestHealth, healthMilliseconds(api));
    }
    EXPECT_LT(slowestHealth, 200);
    EXPECT_TRUE(slow.endedWithin(10s));
}

}  // namespace
