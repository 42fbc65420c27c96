// The records API as a client sees it: create/read/update/delete, zero values, unique rules,
// paging, sorting, field selection and the `field+` / `field-` number modifiers.

#include "test_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <iomanip>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using namespace zano::testing;

// Exercises the records API as an administrator over HTTP and checks both the answers and what a
// later read returns. Most tests write through the fixture's helpers, read the record back and
// compare, so an answer that differs from the stored state fails. Requests that should be refused
// are sent directly, and the stored record or the record count is then checked for changes. The
// server is shared between tests, so records get unique business tags wherever a filter or a
// unique rule depends on them.
const std::regex kIdPattern("^[a-z0-9]{15}$");
// Exactly three digits of milliseconds and a closing Z, as in 2000-01-01 00:00:00.000Z. The fixed
// width is what lets dates be compared as plain strings further down.
const std::regex kDatePattern(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}Z$)");

// Seconds between a record date ("YYYY-MM-DD HH:MM:SS.mmmZ", UTC) and now.
long long secondsFromNow(const std::string& recordDate) {
    std::tm tm{};
    std::istringstream in(recordDate);
    in >> std::get_time(&tm, "%Y-%m-%d %H:%M:%S");
    // A text that is no date gives a billion seconds, far outside the 300 the caller allows, so it
    // fails there without a separate error path. The milliseconds and the Z are simply left
    // unread.
    if (in.fail()) return 1'000'000'000;
    // `timegm` takes the fields as UTC, where `mktime` would shift them by the local time zone.
    // The result is positive for a date in the future.
    return static_cast<long long>(::timegm(&tm)) - static_cast<long long>(std::time(nullptr));
}

// The JSON type a client sees, with all number representations as one.
std::string kindOf(const json& value) {
    return value.is_number() ? "number" : value.type_name();
}

// Keeps the order of the answer, which the paging and sorting tests depend on. `at` throws if the
// list has no `items` or an item has no id.
std::vector<std::string> idsOf(const json& list) {
    std::vector<std::string> ids;
    for (const auto& item : list.at("items")) ids.push_back(item.at("id").get<std::string>());
    return ids;
}

// Gives 15 characters out of 36, the form that `kIdPattern` accepts. The random seed makes a clash
// with a record already on the server practically impossible.
std::string randomRecordId() {
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::mt19937 random{std::random_device{}()};
    std::string id;
    for (int i = 0; i < 15; ++i) id += alphabet[random() % 36];
    return id;
}

// Only the expression is encoded, so callers can append further parameters such as `&sort=id` to
// the result.
std::string filterQuery(const std::string& filter) {
    return "filter=" + urlEncode(filter);
}

// The helpers all act as the administrator, so no access rule narrows what the tests see.
class RecordsApi : public ::testing::Test {
protected:
    HttpClient api = sharedServer().client();
    const std::string& admin = sharedAdminToken();

    // For writes that must succeed. A test that expects a refusal posts through `api` itself, to
    // get at the status and the error body.
    json create(const std::string& collection, const json& body) {
        return createRecord(api, admin, collection, body);
    }
    // Reads the record with a new request, so comparing it with a write's answer shows what was
    // really stored. A wrong status is recorded as a failure, but the body is still returned.
    json view(const std::string& collection, const std::string& id) {
        const auto r = api.get(recordsPath(collection, "/" + id), admin);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json();
    }
    // The query goes behind the `?` as it is, so its values have to be encoded already.
    json list(const std::string& collection, const std::string& query) {
        const auto r = api.get(recordsPath(collection, "?" + query), admin);
        EXPECT_EQ(r.status, 200) << query << ": " << r.body;
        return r.json();
    }
};

TEST_F(RecordsApi, CreateAnswersTheStoredRecordWithAnIdAndDates) {
    const auto tag = uniqueTag();
    const auto r =
        api.postJson(recordsPath("suppliers"), {{"business_id", tag}, {"supplier_name", "Acme"}}, admin);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto record = r.json();
    const auto id = record.at("id").get<std::string>();
    EXPECT_TRUE(std::regex_match(id, kIdPattern)) << id;
    const auto created = record.at("created").get<std::string>();
    EXPECT_TRUE(std::regex_match(created, kDatePattern)) << created;
    // A new record has not been changed yet, so both dates must be the same to the millisecond.
    EXPECT_EQ(record.at("updated"), record.at("created"));
    // Five minutes either way leave room for a slow run, yet a server writing local time would be
    // off by far more in most time zones.
    EXPECT_LE(std::llabs(secondsFromNow(created)), 300) << "created is not the current UTC time: " << created;
    EXPECT_EQ(record.at("collectionId"), "d7lkefiv2ups3xg");
    EXPECT_EQ(record.at("collectionName"), "suppliers");
    EXPECT_EQ(record.at("business_id"), tag);
    EXPECT_EQ(record.at("supplier_name"), "Acme");
    EXPECT_EQ(view("suppliers", id), record);

    const auto second = create("suppliers", {{"business_id", tag}});
    EXPECT_NE(second.at("id"), record.at("id"));
}

TEST_F(RecordsApi, ClientChosenIdIsKeptOnceAndRefusedTwice) {
    // Chosen at random, since a fixed id would already be taken if the test ran again against the
    // same data.
    const std::string fifteen = randomRecordId();
    const auto first =
        api.postJson(recordsPath("suppliers"), {{"id", fifteen}, {"supplier_name", "one"}}, admin);
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(first.json().at("id"), fifteen);

    const auto again =
        api.postJson(recordsPath("suppliers"), {{"id", fifteen}, {"supplier_name", "two"}}, admin);
    EXPECT_EQ(again.status, 400) << again.body;
    EXPECT_EQ(again.json().value("message", ""), "Failed to create record.");
    EXPECT_TRUE(again.json()["data"].contains("id")) << again.body;
    // The refused create must not have overwritten the record that holds the id.
    EXPECT_EQ(view("suppliers", fifteen).at("supplier_name"), "one");
}

// One collection with a sparse body and the values expected for the keys the body leaves out.
struct ZeroValueCase {
    std::string collection;
    json body;      // what the client sends (a `{tag}` business_id is added)
    json expected;  // keys that must read back with exactly these values
};

TEST_F(RecordsApi, MissingFieldsReadBackAsTheirZeroValues) {
    // What an unset field reads as depends on its type: 0 for numbers, false for booleans, an
    // empty string for text and files, but null for JSON fields such as `custom_data` and the
    // `items` of a sale.
    const std::vector<ZeroValueCase> cases = {
        {"stock",
         {{"item_id", "item-1"}, {"branch_id", "branch-1"}},
         {{"quantity_on_hand", 0}, {"minimum_stock_level", 0}}},
        {"branches", json::object(), {{"is_active", false}, {"branch_name", ""}, {"phone", ""}}},
        {"items", {{"name", "bare"}}, {{"custom_data", nullptr}, {"price", 0}, {"barcode", ""}}},
        {"sales", json::object(), {{"items", nullptr}, {"total_amount", 0}, {"receipt_no", ""}}},
        {"businesses", {{"business_name", "no logo"}}, {{"logo", ""}, {"unique_code", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.collection);
        auto body = c.body;
        // A fresh tag per case also keeps the stock record clear of the unique rule on business,
        // item and branch.
        body["business_id"] = uniqueTag();
        const auto created = create(c.collection, body);
        const auto viewed = view(c.collection, created.at("id"));
        for (const auto& [key, value] : c.expected.items()) {
            // Has to stop the test here, because `at` in the next line would throw on an absent
            // key and hide which one it was.
            ASSERT_TRUE(created.contains(key)) << key << " missing in " << created.dump();
            EXPECT_EQ(created.at(key), value) << key;
            EXPECT_EQ(viewed.at(key), value) << key;
            EXPECT_EQ(kindOf(created.at(key)), kindOf(value)) << key << " has the wrong JSON type";
        }
    }
}

TEST_F(RecordsApi, JsonFieldsRoundTripUnchanged) {
    // Covers objects, nesting, bare text, a bare number, an empty array and arrays of objects. The
    // empty array is written as `json::array()` because plain braces would make a null.
    const std::vector<std::pair<std::string, json>> cases = {
        {"items",
         {{"custom_data",
           {{"color", "red"},
            {"sizes", {1, 2.5, 3}},
            {"nested", {{"ok", true}, {"none", nullptr}}},
            {"text", "\xC3\xBCnicode \"quoted\" \\ back"}}}}},
        {"items", {{"custom_data", "just text"}}},
        {"items", {{"custom_data", 42}}},
        {"items", {{"custom_data", json::array()}}},
        {"sales",
         {{"items",
           {{{"item_id", "a"}, {"qty", 2}, {"price", 9.99}}, {{"item_id", "b"}, {"qty", 1}, {"price", 0}}}}}},
        {"stock_periods", {{"starting_stock_snapshot", {{"item-1", 4}, {"item-2", -1.5}}}}},
    };
    for (const auto& [collection, body] : cases) {
        SCOPED_TRACE(collection + " " + body.dump());
        const auto created = create(collection, body);
        const auto viewed = view(collection, created.at("id"));
        // Compared key by key, since the record also has an id, dates and other fields that were
        // never sent.
        for (const auto& [key, value] : body.items()) {
            EXPECT_EQ(created.at(key), value);
            EXPECT_EQ(viewed.at(key), value);
        }
    }
}

// A create answers with the record as a later read gives it, to the byte: also for values whose
// stored form differs from what was sent (a JSON column keeps a bare 1.0 as the number 1, a number
// column keeps 1e16 as an integer).
TEST_F(RecordsApi, CreateAnswersWithTheRecordAsStored) {
    // Values at the edge of what a column can hold. 9007199254740993 is 2^53 + 1, which a double
    // cannot represent, and "12", true and 5 are sent to columns of another type. The text with a
    // zero byte gets its length of 16 explicitly, as it would otherwise end at that byte.
    const std::vector<json> bodies = {
        {{"custom_data", 1.0}},
        {{"custom_data", 1e300}},
        {{"custom_data", -0.0}},
        {{"custom_data", {1.0, 2.5e-7, "1"}}},
        {{"price", 1e16}},
        {{"price", 9007199254740993ULL}},
        {{"price", 8999999999999999.0}},
        {{"price", 2.5e-7}, {"cost_price", -0.0}},
        {{"price", "12"}, {"stock_qty", true}, {"barcode", 5}},
        {{"name", std::string("nul\0 \"quoted\"\n\xC3\xBC", 16)}},
        {{"stock_qty+", 3}, {"price-", 1.5}},
    };
    // Taken by copy because the business tag is added to it below.
    for (auto body : bodies) {
        SCOPED_TRACE(body.dump());
        body["business_id"] = uniqueTag();
        // Runs once with the whole record and once trimmed. The trimmed list has to include `id`,
        // which is needed to read the record back.
        for (const std::string fields : {"", "?fields=id,price,custom_data,name"}) {
            const auto created = api.postJson(recordsPath("items", fields), body, admin);
            ASSERT_EQ(created.status, 200) << created.body;
            const std::string id = created.json().at("id");
            // The raw texts are compared, because parsed JSON treats 1.0 and 1 as equal and would
            // hide the difference this test is about.
            EXPECT_EQ(created.body, api.get(recordsPath("items", "/" + id + fields), admin).body);
        }
    }
}

TEST_F(RecordsApi, UnknownAndSystemKeysInTheBodyAreIgnored) {
    // Mixes a key no collection field matches with keys the server fills in itself. The forged
    // collection name and id belong to another collection, so accepting them would show in the
    // answer.
    const json body = {{"supplier_name", "kept"},
                       {"bogus", 1},
                       {"collectionName", "items"},
                       {"collectionId", "mq3yj2xf09p8opl"},
                       {"created", "2000-01-01 00:00:00.000Z"},
                       {"updated", "2000-01-01 00:00:00.000Z"},
                       {"expand", {{"x", 1}}}};
    const auto created = create("suppliers", body);
    EXPECT_EQ(created.at("supplier_name"), "kept");
    EXPECT_FALSE(created.contains("bogus"));
    EXPECT_FALSE(created.contains("expand"));
    EXPECT_EQ(created.at("collectionName"), "suppliers");
    EXPECT_EQ(created.at("collectionId"), "d7lkefiv2ups3xg");
    EXPECT_NE(created.at("created"), "2000-01-01 00:00:00.000Z");

    // The creation date must be just as fixed on an update. The unknown key does not turn the
    // request into an error either.
    const auto patched = api.patchJson(recordsPath("suppliers", "/" + created.at("id").get<std::string>()),
                                       {{"created", "2000-01-01 00:00:00.000Z"}, {"bogus", 2}}, admin);
    ASSERT_EQ(patched.status, 200) << patched.body;
    EXPECT_EQ(patched.json().at("created"), created.at("created"));
    EXPECT_FALSE(patched.json().contains("bogus"));
}

TEST_F(RecordsApi, PatchChangesOnlyTheGivenKeys) {
    const auto tag = uniqueTag();
    const auto created = create("items", {{"business_id", tag},
                                          {"name", "Soda"},
                                          {"price", 1.5},
                                          {"barcode", "123"},
                                          {"custom_data", {{"a", 1}}}});
    const std::string id = created.at("id");
    // Dates have a resolution of one millisecond, so without a pause the update could fall into
    // the same one and `updated` would not grow.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto r = api.patchJson(recordsPath("items", "/" + id), {{"price", 2.25}}, admin);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto viewed = view("items", id);
    // The answer to a PATCH is the whole record as stored, not just the changed keys.
    EXPECT_EQ(r.json(), viewed);
    EXPECT_EQ(viewed.at("price"), 2.25);
    for (const char* key : {"business_id", "name", "barcode", "custom_data", "created", "id"})
        EXPECT_EQ(viewed.at(key), created.at(key)) << key;
    // Comparing the strings is enough, since the date format has a fixed width and runs from year
    // down to millisecond.
    EXPECT_GT(viewed.at("updated").get<std::string>(), created.at("updated").get<std::string>());
    EXPECT_TRUE(std::regex_match(viewed.at("updated").get<std::string>(), kDatePattern));
}

TEST_F(RecordsApi, DeletedRecordIsGoneForEveryMethod) {
    const std::string id = create("suppliers", {{"supplier_name", "short-lived"}}).at("id");
    const auto path = recordsPath("suppliers", "/" + id);
    const auto removed = api.del(path, admin);
    EXPECT_EQ(removed.status, 204);
    EXPECT_TRUE(removed.body.empty()) << removed.body;

    // The requests in this list run from top to bottom. The PATCH must not bring the record back,
    // and the second DELETE is not treated as a success.
    const std::vector<std::pair<std::string, HttpResponse>> afterwards = {
        {"GET", api.get(path, admin)},
        {"PATCH", api.patchJson(path, {{"supplier_name", "back"}}, admin)},
        {"DELETE", api.del(path, admin)},
    };
    for (const auto& [method, r] : afterwards) {
        EXPECT_EQ(r.status, 404) << method << ": " << r.body;
        EXPECT_EQ(r.json().value("message", ""), "The requested resource wasn't found.") << method;
        // The default is null, which differs from an empty object, so an answer without `data`
        // fails here.
        EXPECT_EQ(r.json().value("data", json()), json::object()) << method;
    }
}

TEST_F(RecordsApi, CollectionIsAddressedByNameInAnyCaseOrById) {
    const std::string id =
        create("stock", {{"business_id", uniqueTag()}, {"item_id", "i"}, {"branch_id", "b"}}).at("id");
    // The last entry is the collection's id. Whichever form the path uses, the answer gives the
    // name in its own spelling.
    for (const std::string collection : {"stock", "STOCK", "Stock", "uf155h4ejwrdqf5"}) {
        SCOPED_TRACE(collection);
        const auto r = api.get(recordsPath(collection, "/" + id), admin);
        EXPECT_EQ(r.status, 200) << r.body;
        EXPECT_EQ(r.json().value("collectionName", ""), "stock");
    }
    // A slash before the query still addresses the list and is not taken for a record with an
    // empty id.
    const auto trailingSlash = api.get(recordsPath("stock", "/?perPage=1"), admin);
    EXPECT_EQ(trailingSlash.status, 200) << trailingSlash.body;
}

// A record that is accepted and a second one that must be refused because of it.
struct UniqueCase {
    std::string name;
    std::string collection;
    json first;
    json duplicate;
    std::vector<std::string> fields;  // the duplicate must be reported on one of these
    std::string code;                 // expected validation code, empty when any code will do
};

TEST_F(RecordsApi, UniqueRulesRefuseDuplicatesWithFieldErrors) {
    const auto tag = uniqueTag();
    const auto email = tag + "@example.com";
    const json user = {
        {"email", email}, {"password", "user-password-1"}, {"passwordConfirm", "user-password-1"}};
    // The two stock bodies differ in quantity, 3 against 9, so the clash can come only from
    // business, item and branch together. For the user, only the e-mail has to be reported.
    const std::vector<UniqueCase> cases = {
        {"stock triple",
         "stock",
         {{"business_id", tag}, {"item_id", "item"}, {"branch_id", "branch"}, {"quantity_on_hand", 3}},
         {{"business_id", tag}, {"item_id", "item"}, {"branch_id", "branch"}, {"quantity_on_hand", 9}},
         {"business_id", "item_id", "branch_id"},
         ""},
        {"business code",
         "businesses",
         {{"business_name", "first"}, {"unique_code", tag}},
         {{"business_name", "second"}, {"unique_code", tag}},
         {"unique_code"},
         ""},
        {"user e-mail", "user", user, user, {"email"}, "validation_invalid_email"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        create(c.collection, c.first);
        // Counted after the first record is in, so an equal count at the end means that the
        // refused one left nothing behind.
        const auto before = countRecords(api, admin, c.collection);
        const auto r = api.postJson(recordsPath(c.collection), c.duplicate, admin);
        ASSERT_EQ(r.status, 400) << r.body;
        const auto body = r.json();
        EXPECT_EQ(body.value("message", ""), "Failed to create record.");
        const auto& data = body.at("data");
        // A rule over several fields may be reported on any of them, so the first listed field
        // with an error is taken.
        const auto reported =
            std::find_if(c.fields.begin(), c.fields.end(), [&](const auto& f) { return data.contains(f); });
        // This must stop the test, because `reported` is dereferenced below and the end iterator
        // points at nothing.
        ASSERT_NE(reported, c.fields.end()) << "no field error in " << body.dump();
        if (!c.code.empty()) {
            EXPECT_EQ(data.at(*reported).value("code", ""), c.code);
        }
        EXPECT_EQ(countRecords(api, admin, c.collection), before);
    }
}

TEST_F(RecordsApi, UniqueRulesAllowDistinctAndEmptyValues) {
    const auto tag = uniqueTag();
    create("stock", {{"business_id", tag}, {"item_id", "item"}, {"branch_id", "branch-a"}});
    // Each of these two differs from the first record in just one part of the triple, which is
    // enough to make it distinct.
    EXPECT_NO_THROW(create("stock", {{"business_id", tag}, {"item_id", "item"}, {"branch_id", "branch-b"}}));
    EXPECT_NO_THROW(create("stock", {{"business_id", tag}, {"item_id", "other"}, {"branch_id", "branch-a"}}));
    // The business code is unique only when set.
    EXPECT_NO_THROW(create("businesses", {{"business_name", tag + "-1"}}));
    // An absent code and an empty one both count as not set, so these two businesses can exist
    // side by side.
    EXPECT_NO_THROW(create("businesses", {{"business_name", tag + "-2"}, {"unique_code", ""}}));
}

TEST_F(RecordsApi, UpdateIntoADuplicateIsRefusedAndChangesNothing) {
    const auto tag = uniqueTag();
    // Two records that differ only in branch. Moving the second from b to a makes it a duplicate
    // of this one.
    create("stock", {{"business_id", tag}, {"item_id", "item"}, {"branch_id", "a"}});
    const auto other = create(
        "stock", {{"business_id", tag}, {"item_id", "item"}, {"branch_id", "b"}, {"quantity_on_hand", 4}});
    const std::string id = other.at("id");
    // The quantity of 99 would be valid by itself. It is sent along to show that a refused update
    // is dropped as a whole.
    const auto r =
        api.patchJson(recordsPath("stock", "/" + id), {{"branch_id", "a"}, {"quantity_on_hand", 99}}, admin);
    ASSERT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(r.json().value("message", ""), "Failed to update record.");
    EXPECT_FALSE(r.json().at("data").empty()) << r.body;
    // The comparison covers the entire record, so even `updated` must have stayed as it was.
    EXPECT_EQ(view("stock", id), other);
}

// A list query with the envelope it must give; `items` is the number of records on that page. Both
// totals are -1 when the query skips counting.
struct PageCase {
    std::string query;
    int page;
    int perPage;
    long long totalItems;
    long long totalPages;
    std::size_t items;
};

TEST_F(RecordsApi, ListPagesCountsAndClamps) {
    const auto tag = uniqueTag();
    for (int i = 0; i < 7; ++i)
        create("suppliers", {{"business_id", tag}, {"supplier_name", "s" + std::to_string(i)}});
    const auto mine = filterQuery("business_id = \"" + tag + "\"");
    // With 7 records and 3 per page there are 3 pages, the last with 1 record, and page 4 is an
    // empty list rather than an error. A page below 1 becomes 1, a size of 0 or less becomes 30,
    // and sizes above 500 are cut to 500. `skipTotal` given as 0 or false still counts.
    const std::vector<PageCase> cases = {
        {"perPage=3&page=1", 1, 3, 7, 3, 3},
        {"perPage=3&page=3", 3, 3, 7, 3, 1},
        {"perPage=3&page=4", 4, 3, 7, 3, 0},
        {"", 1, 30, 7, 1, 7},
        {"perPage=0", 1, 30, 7, 1, 7},
        {"page=0&perPage=5", 1, 5, 7, 2, 5},
        {"page=-2&perPage=-1", 1, 30, 7, 1, 7},
        {"perPage=100000", 1, 500, 7, 1, 7},
        {"perPage=7", 1, 7, 7, 1, 7},
        {"skipTotal=1&perPage=3", 1, 3, -1, -1, 3},
        {"skipTotal=true", 1, 30, -1, -1, 7},
        {"skipTotal=0", 1, 30, 7, 1, 7},
        {"skipTotal=false&perPage=2&page=2", 2, 2, 7, 4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto body = list("suppliers", mine + "&" + c.query);
        // None of the cases expects 0 for the page, the size or the totals, so the default of 0
        // cannot pass for an absent key.
        EXPECT_EQ(body.value("page", 0), c.page);
        EXPECT_EQ(body.value("perPage", 0), c.perPage);
        EXPECT_EQ(body.value("totalItems", 0LL), c.totalItems);
        EXPECT_EQ(body.value("totalPages", 0LL), c.totalPages);
        EXPECT_EQ(body.value("items", json::array()).size(), c.items);
    }
}

TEST_F(RecordsApi, PagesSplitTheSortedListWithoutGapsOrRepeats) {
    const auto tag = uniqueTag();
    std::vector<std::string> all;
    for (int i = 0; i < 7; ++i) all.push_back(create("suppliers", {{"business_id", tag}}).at("id"));
    // Ids consist of lowercase letters and digits, for which plain string order matches the
    // server's `sort=id`.
    std::sort(all.begin(), all.end());
    std::vector<std::string> paged;
    // Seven records in pages of 3 + 3 + 1. Joined together they must equal the sorted list, so a
    // skipped, repeated or misplaced record shows up.
    for (int page = 1; page <= 3; ++page) {
        const auto ids = idsOf(list("suppliers", filterQuery("business_id = \"" + tag + "\"") +
                                                     "&sort=id&perPage=3&page=" + std::to_string(page)));
        paged.insert(paged.end(), ids.begin(), ids.end());
    }
    EXPECT_EQ(paged, all);
}

TEST_F(RecordsApi, EmptyListHasTheFullEnvelope) {
    // The tag is made up for this request and no record has it, so the list is sure to be empty.
    const auto r =
        api.get(recordsPath("suppliers", "?" + filterQuery("business_id = \"" + uniqueTag() + "\"")), admin);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json(), json::parse(R"({"page":1,"perPage":30,"totalItems":0,"totalPages":0,"items":[]})"));
}

TEST_F(RecordsApi, ListSortsByOneOrMoreKeys) {
    const auto tag = uniqueTag();
    // Two names occur twice, so that the second sort key has ties to decide.
    for (const char* name : {"beta", "alpha", "gamma", "alpha", "beta"}) {
        create("suppliers", {{"business_id", tag}, {"supplier_name", name}});
        // Keeps the creation dates apart, as they resolve only milliseconds and are used as sort
        // keys below.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto mine = filterQuery("business_id = \"" + tag + "\"");
    // Fetched once. Each case sorts a copy of these records locally and compares the order with
    // the server's.
    auto records = list("suppliers", mine).at("items").get<std::vector<json>>();
    ASSERT_EQ(records.size(), 5u);

    using Less = bool (*)(const json&, const json&);
    // Each sort parameter comes with a comparison that states the same order in C++. The lambdas
    // capture nothing, which is what lets them convert to the plain function pointer `Less`.
    const std::vector<std::pair<std::string, Less>> cases = {
        {"supplier_name,-id",
         [](const json& a, const json& b) {
             // A descending key is expressed by swapping a and b for that key alone. For two
             // records named "alpha", the one with the larger id therefore comes first.
             return std::make_tuple(a["supplier_name"].get<std::string>(), b["id"].get<std::string>()) <
                    std::make_tuple(b["supplier_name"].get<std::string>(), a["id"].get<std::string>());
         }},
        {"-supplier_name,+id",
         [](const json& a, const json& b) {
             return std::make_tuple(b["supplier_name"].get<std::string>(), a["id"].get<std::string>()) <
                    std::make_tuple(a["supplier_name"].get<std::string>(), b["id"].get<std::string>());
         }},
        {"-created,id",
         [](const json& a, const json& b) {
             return std::make_tuple(b["created"].get<std::string>(), a["id"].get<std::string>()) <
                    std::make_tuple(a["created"].get<std::string>(), b["id"].get<std::string>());
         }},
        {" supplier_name , created ",
         [](const json& a, const json& b) {
             // Both keys ascend here; this case is about the spaces around them in the parameter,
             // which must be ignored.
             return std::make_tuple(a["supplier_name"].get<std::string>(), a["created"].get<std::string>()) <
                    std::make_tuple(b["supplier_name"].get<std::string>(), b["created"].get<std::string>());
         }},
    };
    for (const auto& [sort, less] : cases) {
        SCOPED_TRACE(sort);
        auto expected = records;
        std::sort(expected.begin(), expected.end(), less);
        // Encoding is needed for `+id`, since a bare plus sign in a query is commonly read as a
        // space.
        const auto got = idsOf(list("suppliers", mine + "&sort=" + urlEncode(sort)));
        std::vector<std::string> want;
        for (const auto& r : expected) want.push_back(r.at("id"));
        EXPECT_EQ(got, want);
    }
}

TEST_F(RecordsApi, FieldsParameterKeepsOnlyTheNamedKeys) {
    const auto tag = uniqueTag();
    const std::string id = create("suppliers", {{"business_id", tag}, {"supplier_name", "Acme"}}).at("id");
    const auto listed =
        list("suppliers", filterQuery("business_id = \"" + tag + "\"") + "&fields=id,supplier_name");
    EXPECT_EQ(listed.value("totalItems", 0), 1) << "the envelope is never trimmed";
    ASSERT_EQ(listed.at("items").size(), 1u);
    // Equality with the complete object also proves that no other key is left, not even the
    // collection's name or id.
    EXPECT_EQ(listed.at("items")[0], json({{"id", id}, {"supplier_name", "Acme"}}));

    const auto viewed =
        api.get(recordsPath("suppliers", "/" + id + "?fields=" + urlEncode("supplier_name")), admin);
    ASSERT_EQ(viewed.status, 200) << viewed.body;
    // `id` gets no special treatment: it is dropped as well when the list does not name it.
    EXPECT_EQ(viewed.json(), json({{"supplier_name", "Acme"}}));
}

// A stock record's starting values, the PATCH applied to it and both numbers it must hold
// afterwards.
struct ModifierCase {
    json start;   // stock body on create (ids are added)
    json change;  // PATCH body
    double quantity;
    double minimum;
};

TEST_F(RecordsApi, NumberModifiersApplyToTheStoredValue) {
    // The first case gives 10 - 3 = 7, the second 10 + 2.5 = 12.5. The third changes two fields in
    // one request, the fourth adds the text "4" to an unset quantity and gets 4, and the last sets
    // a field without a modifier and leaves the other at 6.
    const std::vector<ModifierCase> cases = {
        {{{"quantity_on_hand", 10}}, {{"quantity_on_hand-", 3}}, 7, 0},
        {{{"quantity_on_hand", 10}}, {{"quantity_on_hand+", 2.5}}, 12.5, 0},
        {{{"quantity_on_hand", 10}, {"minimum_stock_level", 2}},
         {{"quantity_on_hand-", 1}, {"minimum_stock_level+", 3}},
         9,
         5},
        {json::object(), {{"quantity_on_hand+", "4"}}, 4, 0},
        {{{"quantity_on_hand", 6}}, {{"minimum_stock_level", 1}}, 6, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change.dump());
        auto body = c.start;
        body["business_id"] = uniqueTag();
        body["item_id"] = "item";
        body["branch_id"] = "branch";
        const std::string id = create("stock", body).at("id");
        const auto r = api.patchJson(recordsPath("stock", "/" + id), c.change, admin);
        ASSERT_EQ(r.status, 200) << r.body;
        const auto viewed = view("stock", id);
        EXPECT_DOUBLE_EQ(viewed.at("quantity_on_hand").get<double>(), c.quantity);
        EXPECT_DOUBLE_EQ(viewed.at("minimum_stock_level").get<double>(), c.minimum);
        // The sign belongs to the request only and must not turn up as a key of the record.
        EXPECT_FALSE(viewed.contains("quantity_on_hand-") || viewed.contains("quantity_on_hand+"));
    }
}

// Stock on hand has a minimum of 0: a decrement below it is refused as a whole and nothing changes.
TEST_F(RecordsApi, StockOnHandNeverGoesBelowZero) {
    const std::string id =
        create("stock",
               {{"business_id", uniqueTag()}, {"item_id", "i"}, {"branch_id", "b"}, {"quantity_on_hand", 1}})
            .at("id");
    // 1 - 5 would be -4, below the minimum. The new stock level of 3 is valid by itself, but it
    // must not be stored when the quantity is refused.
    const auto r = api.patchJson(recordsPath("stock", "/" + id),
                                 {{"quantity_on_hand-", 5}, {"minimum_stock_level", 3}}, admin);
    ASSERT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(r.json().at("data").at("quantity_on_hand").at("code"), "validation_min_number_constraint");
    EXPECT_EQ(view("stock", id).at("quantity_on_hand"), 1);
    EXPECT_EQ(view("stock", id).at("minimum_stock_level"), 0);
    // Taking the last piece is allowed, because the minimum of 0 is itself a valid quantity.
    EXPECT_EQ(api.patchJson(recordsPath("stock", "/" + id), {{"quantity_on_hand-", 1}}, admin).status, 200);
    EXPECT_EQ(view("stock", id).at("quantity_on_hand"), 0);
}

TEST_F(RecordsApi, ModifierOnCreateStartsFromZero) {
    const auto created = create("stock", {{"business_id", uniqueTag()},
                                          {"item_id", "item"},
                                          {"branch_id", "branch"},
                                          {"quantity_on_hand+", 4},
                                          {"minimum_stock_level-", 2}});
    EXPECT_EQ(created.at("quantity_on_hand"), 4);
    // 0 - 2 = -2 is kept: this field has no minimum of 0, unlike the quantity on hand.
    EXPECT_EQ(created.at("minimum_stock_level"), -2);
}

TEST_F(RecordsApi, ConcurrentIncrementsAreNeverLost) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 25;
    const std::string id =
        create("stock",
               {{"business_id", uniqueTag()}, {"item_id", "i"}, {"branch_id", "b"}, {"quantity_on_hand", 5}})
            .at("id");
    // Atomic because all the threads count into it. It is read only after they have been joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Port and token are copied into each thread, which opens a client of its own. `id` and
        // `failures` are used by reference, which holds because the threads are joined before
        // either goes out of scope.
        threads.emplace_back([&, port = api.port(), token = admin] {
            const HttpClient client(port);
            for (int i = 0; i < kPerThread; ++i) {
                // An exception that leaves a thread's function ends the whole process, so it is
                // caught here and counted as a failure.
                try {
                    if (client.patchJson(recordsPath("stock", "/" + id), {{"quantity_on_hand+", 1}}, token)
                            .status != 200)
                        ++failures;
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    // 5 + 8 * 25 = 205. If two requests read the same old value and each wrote back its own sum,
    // one increment would vanish and the result would be lower.
    EXPECT_EQ(view("stock", id).at("quantity_on_hand"), 5 + kThreads * kPerThread);
}

}  // namespace
