// Realtime over a real connection: what a session receives, when its stream ends, and that a HEAD
// request gets headers only.

#include "event_stream_client.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using namespace zano::testing;

constexpr const char* kUserPassword = "user-password-1";

class RealtimeApi : public ::testing::Test {
protected:
    HttpClient api = sharedServer().client();
    const std::string& admin = sharedAdminToken();
    const std::string business = uniqueTag("biz");

    json createUser() {
        return createRecord(api, admin, "user",
                            {{"email", uniqueTag("rt") + "@example.com"},
                             {"password", kUserPassword},
                             {"passwordConfirm", kUserPassword},
                             {"business_id", business}});
    }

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

TEST_F(RealtimeApi, HeadGetsTheStreamHeadersAndNoBody) {
    const auto r =
        api.sendBytes("HEAD /api/realtime HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-type"), "text/event-stream");
    EXPECT_EQ(r.body, "");
}

// A session signed in as an account keeps it only while the account and its password stand.
TEST_F(RealtimeApi, SessionEndsWhenItsAccountIsDeletedOrItsPasswordChanges) {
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto user = createUser();
        EventStreamClient stream(sharedServer().port());
        ASSERT_EQ(stream.subscribe({"items/*"}, signIn(user)).status, 204);
        createItem();
        const auto seen = stream.next(10s);
        ASSERT_TRUE(seen.has_value());
        EXPECT_EQ(seen->name, "items/*");

        const auto changed = c.change(api, admin, user.at("id"));
        ASSERT_LT(changed.status, 300) << changed.body;
        createItem();
        EXPECT_TRUE(stream.endedWithin(10s));
    }
}

// Another change of the account keeps the session going with the account's new state.
TEST_F(RealtimeApi, SessionSurvivesOtherChangesOfItsAccount) {
    const auto user = createUser();
    EventStreamClient stream(sharedServer().port());
    ASSERT_EQ(stream.subscribe({"items/*"}, signIn(user)).status, 204);
    ASSERT_EQ(api.patchJson(recordsPath("user", "/" + user.at("id").get<std::string>()),
                            {{"name", "Renamed"}}, admin)
                  .status,
              200);
    createItem();
    const auto seen = stream.next(10s);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->name, "items/*");
}

}  // namespace
