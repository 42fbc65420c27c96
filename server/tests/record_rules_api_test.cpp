// API rules narrow lists: a caller's own filter never widens them, guests get an empty list, and
// administrators see every business. Each rule per caller and operation: access_rules_api_test.

#include "test_server.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace zano::testing;

// Checks that the API rules decide which items a list shows, whoever asks and whatever filter they
// add. The suite's setup creates two businesses with a signed-in user each, two items in one and a
// single item in the other. The tests only read these shared records, so their order does not
// matter. They list as alice, bob, a guest or the administrator and compare ids, totals or the
// refusal message.
constexpr const char* kPassword = "user-password-1";

struct User {
    std::string id;
    std::string token;
};

// Two businesses with one user and some items each.
class RecordRules : public ::testing::Test {
protected:
    // Runs once for the suite. The unique tags keep the expected totals independent of items that
    // other tests leave on the shared server.
    static void SetUpTestSuite() {
        home = uniqueTag("home");
        away = uniqueTag("away");
        alice = signUp(home);
        bob = signUp(away);
        const auto client = sharedServer().client();
        // Two items at home against one away, so that a list of the wrong business also shows in
        // the count.
        for (const char* name : {"tea", "coffee"})
            homeItems.push_back(
                createRecord(client, sharedAdminToken(), "items", {{"business_id", home}, {"name", name}})
                    .at("id"));
        awayItem =
            createRecord(client, sharedAdminToken(), "items", {{"business_id", away}, {"name", "juice"}})
                .at("id");
    }

    static User signUp(const std::string& business) {
        const auto client = sharedServer().client();
        // The address is derived from the unique business tag, so it cannot clash with an account
        // that already exists.
        const auto email = business + "@example.com";
        const auto created = createRecord(client, sharedAdminToken(), "user",
                                          {{"email", email},
                                           {"password", kPassword},
                                           {"passwordConfirm", kPassword},
                                           {"name", "User of " + business},
                                           {"role", "cashier"},
                                           {"business_id", business}});
        const auto r = client.postJson("/api/collections/user/auth-with-password",
                                       {{"identity", email}, {"password", kPassword}});
        // Throwing stops the setup at once, so that the tests do not run with an empty token,
        // which would make them guests.
        if (r.status != 200) throw std::runtime_error("sign-in failed: " + r.body);
        return {created.at("id"), r.json().at("token")};
    }

    static std::set<std::string> listedItems(const HttpResponse& r) {
        std::set<std::string> ids;
        const auto body = r.json();
        for (const auto& item : body.value("items", json::array()))
            ids.insert(item.at("id").get<std::string>());
        return ids;
    }

    HttpClient api = sharedServer().client();
    static inline std::string home, away, awayItem;
    static inline std::vector<std::string> homeItems;
    static inline User alice, bob;
};

TEST_F(RecordRules, UserListsOnlyItemsOfOwnBusiness) {
    const auto r = api.get(recordsPath("items", "?perPage=500"), alice.token);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(listedItems(r), std::set<std::string>(homeItems.begin(), homeItems.end()));
    // The default of -1 makes an absent total fail. The total must follow the rule as well, or it
    // would tell the caller how many items other businesses have.
    EXPECT_EQ(r.json().value("totalItems", -1), 2);

    // The caller's own filter narrows the rule further, never widens it.
    const auto widened = api.get(
        recordsPath("items", "?filter=" + urlEncode("business_id = \"" + away + "\" || business_id != \"\"")),
        alice.token);
    ASSERT_EQ(widened.status, 200) << widened.body;
    // Taken alone, this filter matches the juice of the other business. The rule still applies
    // beside it, and tea and coffee stay because their `business_id` is not empty.
    EXPECT_EQ(listedItems(widened), std::set<std::string>(homeItems.begin(), homeItems.end()));

    const auto bobs = api.get(recordsPath("items"), bob.token);
    EXPECT_EQ(listedItems(bobs), std::set<std::string>{awayItem});
}

// An empty token makes the request a guest's. The rule then matches no record, and the whole
// envelope is compared, so the totals must be 0 as well.
TEST_F(RecordRules, GuestListOfAnExpressionRuleIsEmptyNotRefused) {
    const auto r = api.get(recordsPath("items"), "");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json(), json::parse(R"({"page":1,"perPage":30,"totalItems":0,"totalPages":0,"items":[]})"));
}

TEST_F(RecordRules, AdminSeesEveryBusiness) {
    // No rule narrows the administrator's list, so the filter has to name the two businesses to
    // leave out other tests' items: 2 + 1 = 3.
    const auto filter = "business_id = \"" + home + "\" || business_id = \"" + away + "\"";
    EXPECT_EQ(countRecords(api, sharedAdminToken(), "items", filter), 3);
}

// These macros could be used to probe data outside the caller's rule, so they are refused with 403
// and not merely ignored. A sort key goes through the same check and gets the same wording as a
// filter.
TEST_F(RecordRules, UserCannotFilterOrSortByRequestOrCollectionMacros) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"filter=" + urlEncode("@request.auth.id != \"\""), "Only admins can filter by @request."},
        {"filter=" + urlEncode("@collection.items.name = \"tea\""), "Only admins can filter by @collection."},
        {"sort=" + urlEncode("@request.auth.id"), "Only admins can filter by @request."},
    };
    for (const auto& [query, message] : cases) {
        SCOPED_TRACE(query);
        const auto r = api.get(recordsPath("items", "?" + query), alice.token);
        EXPECT_EQ(r.status, 403) << r.body;
        EXPECT_EQ(r.json().value("message", ""), message);
    }
}

}  // namespace
