// Generated usernames: a name already taken is tried again with more digits.

#include "api/usernames.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

namespace {

using zano::api::kGeneratedUsernameDigits;
using zano::api::kGeneratedUsernameTries;
using zano::api::uniqueUsername;

// A seeded source that only ever draws '0' and '1': with five digits it has 32 names to give.
struct NarrowDigits {
    std::mt19937 engine{20240601};
    std::string operator()(std::size_t count) {
        std::string digits;
        for (std::size_t i = 0; i < count; ++i) digits += static_cast<char>('0' + engine() % 2);
        return digits;
    }
};

std::set<std::string> everyFiveDigitName() {
    std::set<std::string> names;
    for (int n = 0; n < 32; ++n) {
        std::string digits;
        for (int bit = 4; bit >= 0; --bit) digits += static_cast<char>('0' + ((n >> bit) & 1));
        names.insert("user" + digits);
    }
    return names;
}

TEST(Usernames, FreeNameIsTakenAtOnce) {
    int asked = 0;
    const auto name = uniqueUsername(
        "user", [&](const std::string&) { return ++asked, false; }, NarrowDigits{});
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(name.size(), 4 + kGeneratedUsernameDigits);
    EXPECT_EQ(name.rfind("user", 0), 0u);
}

TEST(Usernames, CollisionIsRetriedWithALongerSuffix) {
    // Every five-digit name the source can draw is taken, and so is the first six-digit try.
    auto taken = everyFiveDigitName();
    NarrowDigits probe;
    probe(kGeneratedUsernameDigits);
    taken.insert("user" + probe(kGeneratedUsernameDigits + 1));

    std::vector<std::string> tried;
    const auto name = uniqueUsername(
        "user",
        [&](const std::string& candidate) {
            tried.push_back(candidate);
            return taken.contains(candidate);
        },
        NarrowDigits{});
    ASSERT_EQ(tried.size(), 3u);
    EXPECT_EQ(tried[0].size(), 4 + kGeneratedUsernameDigits);
    EXPECT_EQ(tried[1].size(), 5 + kGeneratedUsernameDigits);
    EXPECT_EQ(tried[2].size(), 6 + kGeneratedUsernameDigits);
    EXPECT_EQ(name, tried.back());
    EXPECT_FALSE(taken.contains(name));
}

TEST(Usernames, GivesUpAfterItsTries) {
    int asked = 0;
    const auto name = uniqueUsername(
        "user", [&](const std::string&) { return ++asked, true; }, NarrowDigits{});
    EXPECT_EQ(asked, kGeneratedUsernameTries);
    EXPECT_EQ(name.size(), 4 + kGeneratedUsernameDigits + kGeneratedUsernameTries - 1);
}

}  // namespace
