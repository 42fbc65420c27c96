// Password guessing: failed sign-ins lock their identity and their address with a growing back-off,
// a lock refuses the right password too, and an unknown identity is treated as a known one.

#include "api/sign_in_limiter.h"
#include "test_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using namespace zano::testing;
using zano::api::SignInLimiter;

TEST(SignInLimiter, LocksGrowWithEachFailureUpToTheCapAndAreForgottenLater) {
    auto now = SignInLimiter::Clock::time_point{};
    SignInLimiter limiter({.freeFailures = 2, .firstLock = 1s, .longestLock = 4s, .forgetAfter = 60s},
                          [&] { return now; });
    struct Step {
        std::string event;  // "fail", "succeed" or "wait"
        std::chrono::seconds wait{0};
        std::optional<std::chrono::seconds> lock;  // started by a failure, or in force after a wait
    };
    const std::vector<Step> steps = {
        {"fail", 0s, std::nullopt}, {"fail", 0s, std::nullopt}, {"fail", 0s, 1s},
        {"wait", 1s, std::nullopt}, {"fail", 0s, 2s},           {"fail", 0s, 4s},
        {"fail", 0s, 4s},           {"wait", 3s, 1s},           {"wait", 61s, std::nullopt},
        {"fail", 0s, std::nullopt},  // forgotten after a quiet minute: free again
        {"fail", 0s, std::nullopt}, {"fail", 0s, 1s},           {"succeed", 0s, std::nullopt},
        {"fail", 0s, std::nullopt},  // a success starts the count afresh
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + ": " + step.event);
        if (step.event == "fail") {
            EXPECT_EQ(limiter.failed("clerk"), step.lock);
            EXPECT_EQ(limiter.lockedFor("clerk"), step.lock);
        } else if (step.event == "succeed") {
            limiter.succeeded("clerk");
            EXPECT_EQ(limiter.lockedFor("clerk"), std::nullopt);
        } else {
            now += step.wait;
            EXPECT_EQ(limiter.lockedFor("clerk"), step.lock);
        }
        EXPECT_EQ(limiter.lockedFor("someone else"), std::nullopt);
    }
}

class SignInLimits : public ::testing::Test {
protected:
    void SetUp() override {
        admin = server.adminToken();
        createRecord(
            server.client(), admin, "user",
            {{"email", "clerk@example.com"}, {"password", kPassword}, {"passwordConfirm", kPassword}});
    }

    HttpResponse signIn(const std::string& path, const std::string& identity, const std::string& password) {
        return server.client().postJson(path, {{"identity", identity}, {"password", password}});
    }

    static constexpr const char* kPassword = "user-password-1";
    static constexpr const char* kUsers = "/api/collections/user/auth-with-password";
    // Declared before the server, which reads it as it starts: quick hashes keep the many sign-ins short.
    struct LowBcryptCost {
        LowBcryptCost() { ::setenv("ZANO_BCRYPT_COST", "4", 0); }
    } lowCost;
    TestServer server;
    std::string admin;
};

// Five failures are free; the sixth locks the identity, and while it is locked every sign-in of it is
// answered 429 with Retry-After, the right password included, whether the identity exists or not.
TEST_F(SignInLimits, RepeatedFailuresLockTheIdentity) {
    struct Case {
        std::string path, identity, rightPassword;
    };
    const std::vector<Case> cases = {
        {kUsers, "clerk@example.com", kPassword},
        {kUsers, "CLERK@example.com", kPassword},  // the same identity, written otherwise
        {kUsers, "nobody@example.com", ""},
        {"/api/admins/auth-with-password", "admin@example.com", "admin-password-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identity);
        if (c.identity == "CLERK@example.com") {
            // Still locked from the case before.
            EXPECT_EQ(signIn(c.path, c.identity, c.rightPassword).status, 429);
            continue;
        }
        for (int i = 0; i < 6; ++i) {
            const auto r = signIn(c.path, c.identity, "wrong-password");
            ASSERT_EQ(r.status, 400) << r.body;
            EXPECT_EQ(r.json()["message"], "Failed to authenticate.");
        }
        const auto locked = signIn(c.path, c.identity, "wrong-password");
        ASSERT_EQ(locked.status, 429) << locked.body;
        EXPECT_EQ(locked.json()["code"], 429);
        EXPECT_TRUE(locked.json()["data"].is_object());
        EXPECT_GE(std::stoi(locked.header("retry-after")), 1);
        if (!c.rightPassword.empty()) {
            EXPECT_EQ(signIn(c.path, c.identity, c.rightPassword).status, 429);
        }
    }
}

// One address failing for many identities is locked as a whole, the right password of an identity it
// never failed for included.
TEST_F(SignInLimits, RepeatedFailuresFromOneAddressLockTheAddress) {
    for (int i = 0; i < 21; ++i) {
        const auto r = signIn(kUsers, "guess" + std::to_string(i) + "@example.com", "wrong-password");
        ASSERT_EQ(r.status, 400) << i << ": " << r.body;
    }
    const auto r = signIn(kUsers, "clerk@example.com", kPassword);
    EXPECT_EQ(r.status, 429) << r.body;
    EXPECT_FALSE(r.header("retry-after").empty());
}

}  // namespace
