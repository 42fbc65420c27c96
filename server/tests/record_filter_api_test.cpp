// The `filter` list parameter over HTTP: joins and grouping, both quote styles with their escapes,
// "contains" with literal `%` and `_`, numbers, booleans, null/empty and date macros.

#include "test_server.h"

#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace zano::testing;

// Runs filter expressions against ten known items and compares the names that come back with the
// expected ones. The items are stored under a business tag before the cases run, and
// `namesMatching` joins each filter to that tag, so other records on the shared server cannot
// disturb the result. The tables below supply the cases by theme: quoting, contains, numbers with
// grouping, and empty or null values. Booleans have a separate test on branches, since items are
// not used for them here.
struct Item {
    std::string name;
    double price;
    std::string category;
    json customData;
};

// Names chosen so that escapes, LIKE wildcards and grouping each change the answer.
const std::vector<Item> kItems = {
    {"plain", 5, "tools", nullptr},      {"O'Brien", 12.5, "food", {{"a", 1}}},
    {"say \"hi\"", 20, "food", nullptr}, {"back\\slash", 10, "tools", nullptr},
    {"ends\\", 15, "", nullptr},         {"100% pure", 7, "drink", nullptr},
    {"100 pack", 3, "drink", nullptr},   {"under_score", 30, "drink", nullptr},
    {"underscore", 2, "", nullptr},      {"", 0, "", nullptr},
};

// A multiset ignores the order of the answer but still counts, so a record returned twice fails
// the case.
struct FilterCase {
    std::string filter;
    std::multiset<std::string> names;
};

// GoogleTest finds this operator through the type's namespace and uses it to print the parameter
// when a case fails.
std::ostream& operator<<(std::ostream& out, const FilterCase& c) {
    return out << "filter " << c.filter;
}

class RecordFilter : public ::testing::TestWithParam<FilterCase> {
protected:
    // Each INSTANTIATE block below counts as a suite of its own, so this runs once for each of
    // them. The fresh tag keeps the items stored by an earlier block out of the results.
    static void SetUpTestSuite() {
        business = uniqueTag("filter");
        const auto client = sharedServer().client();
        for (const auto& item : kItems) {
            json body = {{"business_id", business},
                         {"name", item.name},
                         {"price", item.price},
                         {"category", item.category}};
            // The key is left out when there is no value, so that only O'Brien has custom data and
            // `custom_data != null` has exactly one match.
            if (!item.customData.is_null()) body["custom_data"] = item.customData;
            createRecord(client, sharedAdminToken(), "items", body);
        }
    }

    static std::multiset<std::string> namesMatching(const std::string& filter) {
        // The parentheses matter because && binds tighter than ||. Without them a filter `a || b`
        // would become `(tag && a) || b` and let in other tests' records that match b.
        const auto scoped = "business_id = \"" + business + "\" && (" + filter + ")";
        const auto r = sharedServer().client().get(
            recordsPath("items", "?perPage=500&filter=" + urlEncode(scoped)), sharedAdminToken());
        // EXPECT is used because ASSERT cannot return from a function with a result. After a
        // failure the default array below gives an empty set.
        EXPECT_EQ(r.status, 200) << r.body;
        std::multiset<std::string> names;
        // `value` returns a copy, so the loop does not refer into the temporary that `json()`
        // returned.
        for (const auto& item : r.json().value("items", json::array()))
            names.insert(item.at("name").get<std::string>());
        return names;
    }

    static inline std::string business;
};

TEST_P(RecordFilter, FindsExactlyTheExpectedRecords) {
    EXPECT_EQ(namesMatching(GetParam().filter), GetParam().names);
}

// Variables in one source file are initialised in the order of their definition, so this has to
// stay below `kItems`, which it reads.
const std::multiset<std::string> kEveryName = [] {
    std::multiset<std::string> all;
    for (const auto& item : kItems) all.insert(item.name);
    return all;
}();

// The raw strings hold the filter as the server gets it: `back\\slash` there has two backslashes,
// which stand for one in the value. In the last case the escaped quotes keep `x" || name != "` a
// single value, so only the first comparison finds a record.
INSTANTIATE_TEST_SUITE_P(
    Quoting, RecordFilter,
    ::testing::Values(
        FilterCase{R"(name = "plain")", {"plain"}}, FilterCase{R"(name = 'plain')", {"plain"}},
        FilterCase{R"('plain' = name)", {"plain"}}, FilterCase{R"(name = 'O\'Brien')", {"O'Brien"}},
        FilterCase{R"(name = "O'Brien")", {"O'Brien"}}, FilterCase{R"(name = "say \"hi\"")", {"say \"hi\""}},
        FilterCase{R"(name = 'say "hi"')", {"say \"hi\""}},
        FilterCase{R"(name = "back\\slash")", {"back\\slash"}},
        FilterCase{R"(name = 'back\\slash')", {"back\\slash"}}, FilterCase{R"(name = "ends\\")", {"ends\\"}},
        FilterCase{R"(name = 'ends\\')", {"ends\\"}}, FilterCase{R"(name = "x' OR '1'='1")", {}},
        FilterCase{R"(name = "plain" || name = "x\" || name != \"")", {"plain"}}));

// In `%der_%` the `_` is a wildcard for one character, so it matches the s of "underscore" as well
// as a real underscore. `PLAIN` shows that case is ignored, and `!~ "e"` also returns the empty
// name.
INSTANTIATE_TEST_SUITE_P(
    Contains, RecordFilter,
    ::testing::Values(
        FilterCase{R"(name ~ "\\")", {"back\\slash", "ends\\"}},
        // Without a `%` the value is a literal text to look for: `_` is no wildcard.
        FilterCase{R"(name ~ "der_")", {"under_score"}}, FilterCase{R"(name ~ "_")", {"under_score"}},
        // An escaped `\%` is a literal percent sign.
        FilterCase{R"(name ~ "0\%")", {"100% pure"}}, FilterCase{R"(name ~ "\%")", {"100% pure"}},
        // A bare `%` makes the value the whole LIKE pattern (starts/ends with).
        FilterCase{R"(name ~ "100%")", {"100% pure", "100 pack"}},
        FilterCase{R"(name ~ "%score")", {"under_score", "underscore"}},
        FilterCase{R"(name ~ "%der_%")", {"under_score", "underscore"}},
        FilterCase{R"(name ~ "%")", kEveryName}, FilterCase{R"(name ~ "PLAIN")", {"plain"}},
        FilterCase{R"(name ~ 'O\'B')", {"O'Brien"}}, FilterCase{R"(name ~ "\"hi\"")", {"say \"hi\""}},
        FilterCase{R"(name !~ "e")", {"plain", "say \"hi\"", "back\\slash", "100 pack", ""}}));

// Without parentheses the tools items at 5 and 10 match whatever their price, and food needs more
// than 15, which only the one at 20 has. With them the price applies to both categories and just
// that food item is left.
INSTANTIATE_TEST_SUITE_P(
    NumbersAndGrouping, RecordFilter,
    ::testing::Values(FilterCase{"price > 10", {"O'Brien", "say \"hi\"", "ends\\", "under_score"}},
                      FilterCase{"price >= 10 && price < 20", {"O'Brien", "back\\slash", "ends\\"}},
                      FilterCase{"price = 12.5", {"O'Brien"}}, FilterCase{"price <= -1", {}},
                      FilterCase{R"(price > 10 && (category = "food" || category = "drink"))",
                                 {"O'Brien", "say \"hi\"", "under_score"}},
                      // && binds tighter than ||.
                      FilterCase{R"(category = "tools" || category = "food" && price > 15)",
                                 {"plain", "back\\slash", "say \"hi\""}},
                      FilterCase{R"((category = "tools" || category = "food") && price > 15)",
                                 {"say \"hi\""}},
                      FilterCase{"(((price = 2)))", {"underscore"}}));

// On a text field, null and both empty quotes select the same three items. The items were stored
// before the query ran, so `created <= @now` finds them all and `created > @now` none.
INSTANTIATE_TEST_SUITE_P(EmptyAndNull, RecordFilter,
                         ::testing::Values(FilterCase{R"(category = "")", {"ends\\", "underscore", ""}},
                                           FilterCase{"category = null", {"ends\\", "underscore", ""}},
                                           FilterCase{"category = ''", {"ends\\", "underscore", ""}},
                                           FilterCase{R"(category != "")",
                                                      {"plain", "O'Brien", "say \"hi\"", "back\\slash",
                                                       "100% pure", "100 pack", "under_score"}},
                                           FilterCase{R"(name = "")", {""}},
                                           FilterCase{"custom_data != null", {"O'Brien"}},
                                           FilterCase{"created <= @now", kEveryName},
                                           FilterCase{"created > @now", {}}));

TEST(RecordFilterBool, MatchesTrueAndFalse) {
    const auto client = sharedServer().client();
    const auto& admin = sharedAdminToken();
    const auto business = uniqueTag("bool");
    createRecord(client, admin, "branches",
                 {{"business_id", business}, {"branch_name", "open"}, {"is_active", true}});
    createRecord(client, admin, "branches",
                 {{"business_id", business}, {"branch_name", "closed"}, {"is_active", false}});
    // No `is_active` is sent here. The field then counts as false, so this branch has to appear
    // under both `= false` and `!= true`.
    createRecord(client, admin, "branches", {{"business_id", business}, {"branch_name", "unset"}});
    const std::vector<std::pair<std::string, std::multiset<std::string>>> cases = {
        {"is_active = true", {"open"}},
        {"is_active = false", {"closed", "unset"}},
        {"is_active != true", {"closed", "unset"}},
        {"is_active = TRUE", {"open"}},
    };
    for (const auto& [filter, expected] : cases) {
        SCOPED_TRACE(filter);
        // The case is joined without parentheses, which holds only as long as each one is a single
        // comparison. A case with || would need them.
        const auto scoped = "business_id = '" + business + "' && " + filter;
        const auto r = client.get(recordsPath("branches", "?filter=" + urlEncode(scoped)), admin);
        ASSERT_EQ(r.status, 200) << r.body;
        // Kept in a variable because `at` returns a reference, which would dangle in the loop if
        // it pointed into a temporary.
        const auto body = r.json();
        std::multiset<std::string> names;
        for (const auto& b : body.at("items")) names.insert(b.at("branch_name").get<std::string>());
        EXPECT_EQ(names, expected);
    }
}

}  // namespace
