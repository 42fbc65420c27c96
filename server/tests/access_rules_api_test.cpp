// The access rules of every collection, tried over HTTP by a guest, a staff member of business A,
// A's owner and the owner of business B: one table of what each may do, then the abuses the rules
// exist to stop, a staff member's sale batch and the registration an owner makes without the
// administrator.

#include "test_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace zano::testing;

constexpr const char* kPassword = "user-password-1";

struct Account {
    std::string id;
    std::string email;
    std::string token;
};

std::string signIn(const std::string& email, const std::string& password = kPassword) {
    const auto r = sharedServer().client().postJson("/api/collections/user/auth-with-password",
                                                    {{"identity", email}, {"password", password}});
    if (r.status != 200) throw std::runtime_error("sign-in failed: " + r.body);
    return r.json().at("token");
}

json accountBody(const std::string& role, const std::string& business) {
    return {{"email", uniqueTag(role) + "@example.com"},
            {"password", kPassword},
            {"passwordConfirm", kPassword},
            {"name", "Someone"},
            {"role", role},
            {"business_id", business}};
}

Account account(const std::string& role, const std::string& business) {
    const auto body = accountBody(role, business);
    const auto created = createRecord(sharedServer().client(), sharedAdminToken(), "user", body);
    return {created.at("id"), body.at("email"), signIn(body.at("email"))};
}

// A business and its owner, as the administrator made them before owners registered themselves.
std::pair<std::string, Account> businessWithOwner() {
    const auto api = sharedServer().client();
    const std::string id = createRecord(api, sharedAdminToken(), "businesses",
                                        {{"business_name", "Shop"}, {"unique_code", uniqueTag("CODE")}})
                               .at("id");
    const auto owner = account("admin", id);
    api.patchJson(recordsPath("businesses", "/" + id), {{"owner", owner.id}}, sharedAdminToken());
    return {id, owner};
}

// One request of a POST /api/batch body.
json request(const char* method, const std::string& url, const json& body) {
    return json{{"method", method}, {"url", url}, {"body", body}};
}

std::string newId() {
    std::string id = uniqueTag("r");
    id.erase(std::remove_if(id.begin(), id.end(),
                            [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }),
             id.end());
    while (id.size() < 15) id += '0';
    return id.substr(id.size() - 15);
}

// What a caller gets: 'y' the operation goes through (a list shows the record), 'n' the rule does
// not let it (a list without the record, 404 for a view, update or delete, 400 for a create), 'x' the
// rule is locked to administrators (403).
enum class Op { List, View, Create, Update, Remove };
constexpr std::array<Op, 5> kOps{Op::List, Op::View, Op::Create, Op::Update, Op::Remove};
constexpr std::array<const char*, 5> kOpNames{"list", "view", "create", "update", "delete"};

class AccessRules : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::tie(a, ownerA) = businessWithOwner();
        std::tie(b, ownerB) = businessWithOwner();
        staffA = account("staff", a);
        colleagueA = account("staff", a);
    }

    struct Caller {
        const char* name;
        const std::string& token;
    };
    static std::array<Caller, 4> callers() {
        static const std::string guest;
        return {{{"guest", guest},
                 {"staff of A", staffA.token},
                 {"owner of A", ownerA.token},
                 {"owner of B", ownerB.token}}};
    }

    json adminView(const std::string& collection, const std::string& id) {
        return api.get(recordsPath(collection, "/" + id), sharedAdminToken()).json();
    }

    HttpClient api = sharedServer().client();
    static inline std::string a, b;
    static inline Account ownerA, ownerB, staffA, colleagueA;
};

struct CollectionCase {
    std::string collection;
    std::function<json()> fresh;  // a new record of business A
    json change;                  // the update tried
    // list, view, create, update, delete for guest, staff of A, owner of A, owner of B.
    std::array<const char*, 4> expected;
    // The record read, listed and updated; a new one of `fresh` when empty.
    std::function<std::string()> target = {};
};

TEST_F(AccessRules, EachCallerDoesWhatItsRoleAllows) {
    const auto ofA = [](json body) {
        return [body] {
            json out = body;
            out["business_id"] = a;
            return out;
        };
    };
    const std::vector<CollectionCase> cases = {
        {"businesses",
         [] {
             return json{{"business_name", "Another"}, {"unique_code", uniqueTag("C")}, {"owner", ownerA.id}};
         },
         {{"phone", "0700"}},
         {"xnnnx", "xynnx", "xynyx", "xnnnx"},
         [] { return a; }},
        {"user",
         [] { return accountBody("staff", a); },
         {{"name", "Renamed"}},
         {"nnnnn", "yynnn", "yyyyy", "nnnnn"},
         [] { return colleagueA.id; }},
        {"branches",
         ofA({{"branch_name", "Annex"}}),
         {{"branch_name", "Renamed"}},
         {"nnnnn", "yynnn", "yyyyy", "nnnnn"}},
        {"items",
         ofA({{"name", "Tea"}, {"price", 10}, {"stock_qty", 4}}),
         {{"price", 999}},
         {"nnnnn", "yynnn", "yyyyy", "nnnnn"}},
        {"stock",
         [] {
             return json{{"business_id", a},
                         {"item_id", uniqueTag("i")},
                         {"branch_id", "main"},
                         {"quantity_on_hand", 5}};
         },
         {{"minimum_stock_level", 3}},
         {"nnnnn", "yynnn", "yyyyy", "nnnnn"}},
        {"stock_ledger",
         [] {
             return json{{"business_id", a},     {"item_id", "tea"},      {"branch_id", "main"},
                         {"quantity_delta", -1}, {"action_type", "sale"}, {"user_id", staffA.id}};
         },
         {{"quantity_delta", -5}},
         {"nnnxn", "yyyxn", "yyyxy", "nnnxn"}},
        {"stock_periods",
         ofA({{"period_name", "May"}, {"status", "closed"}}),
         {{"period_name", "June"}},
         {"nnnnn", "yynnn", "yyyyy", "nnnnn"}},
        {"stock_transfers",
         ofA({{"item_id", "tea"}, {"quantity", 1}}),
         {{"status", "done"}},
         {"nnnnn", "nnnnn", "yyyyy", "nnnnn"}},
        {"sales",
         [] {
             return json{{"business_id", a},
                         {"user", staffA.id},
                         {"receipt_no", uniqueTag("R")},
                         {"total_amount", 10}};
         },
         {{"payment_reference", "changed"}},
         {"nnnnn", "yyynn", "yyyyy", "nnnnn"}},
        {"transactions",
         ofA({{"type", "expense"}, {"amount", 5}}),
         {{"amount", 1}},
         {"nnnnn", "nnynn", "yyyyy", "nnnnn"}},
        {"audit_logs",
         [] {
             return json{{"business_id", a}, {"user", staffA.id}, {"action", "sale_completed"}};
         },
         {{"action", "changed"}},
         {"nnnxx", "nnyxx", "yyyxx", "nnnxx"}},
        {"purchase_orders",
         ofA({{"status", "pending"}}),
         {{"status", "received"}},
         {"nnnnn", "nnnnn", "yyyyy", "nnnnn"}},
        {"suppliers",
         ofA({{"supplier_name", "Farm"}}),
         {{"supplier_name", "Renamed"}},
         {"nnnnn", "nnnnn", "yyyyy", "nnnnn"}},
    };

    const auto& admin = sharedAdminToken();
    for (const auto& c : cases) {
        const std::string target =
            c.target ? c.target()
                     : createRecord(api, admin, c.collection, c.fresh()).at("id").get<std::string>();
        // The updated keys as they were.
        const auto changedKeys = [&c](const json& record) {
            json values = json::object();
            for (const auto& [key, _] : c.change.items()) values[key] = record.at(key);
            return values;
        };
        const json restored = changedKeys(adminView(c.collection, target));
        const auto everyCaller = callers();
        for (std::size_t who = 0; who < everyCaller.size(); ++who) {
            const auto& caller = everyCaller[who];
            for (std::size_t op = 0; op < kOps.size(); ++op) {
                SCOPED_TRACE(c.collection + ": " + caller.name + " " + kOpNames[op]);
                const char expected = c.expected[who][op];
                const std::string path = recordsPath(c.collection);
                int okStatus = 200, refusedStatus = 404;
                HttpResponse r;
                std::string created;
                switch (kOps[op]) {
                    case Op::List: {
                        r = api.get(path + "?filter=" + urlEncode("id = \"" + target + "\""), caller.token);
                        if (r.status == 200) {
                            const bool listed = !r.json().at("items").empty();
                            EXPECT_EQ(listed ? 'y' : 'n', expected) << r.body;
                            continue;
                        }
                        break;
                    }
                    case Op::View:
                        r = api.get(path + "/" + target, caller.token);
                        break;
                    case Op::Create: {
                        json body = c.fresh();
                        created = newId();
                        body["id"] = created;
                        r = api.postJson(path, body, caller.token);
                        refusedStatus = 400;
                        break;
                    }
                    case Op::Update:
                        r = api.patchJson(path + "/" + target, c.change, caller.token);
                        break;
                    case Op::Remove:
                        created = createRecord(api, admin, c.collection, c.fresh()).at("id");
                        r = api.del(path + "/" + created, caller.token);
                        okStatus = 204;
                        break;
                }
                const int status = expected == 'y' ? okStatus : expected == 'n' ? refusedStatus : 403;
                EXPECT_EQ(r.status, status) << r.body;
                // Each caller's update starts from the same record; a refused write changed nothing.
                if (expected == 'y') {
                    if (kOps[op] == Op::Update) api.patchJson(path + "/" + target, restored, admin);
                    continue;
                }
                if (kOps[op] == Op::Create) {
                    EXPECT_EQ(api.get(path + "/" + created, admin).status, 404) << "a refused create stored";
                } else if (kOps[op] == Op::Remove) {
                    EXPECT_EQ(api.get(path + "/" + created, admin).status, 200) << "a refused delete removed";
                } else if (kOps[op] == Op::Update) {
                    EXPECT_EQ(changedKeys(adminView(c.collection, target)), restored)
                        << "a refused update changed it";
                }
            }
        }
    }
}

TEST_F(AccessRules, AbusesAreRefusedAndChangeNothing) {
    // The owner of B moves to business A.
    auto r = api.patchJson(recordsPath("user", "/" + ownerB.id), {{"business_id", a}}, ownerB.token);
    EXPECT_EQ(r.status, 404) << r.body;
    EXPECT_EQ(adminView("user", ownerB.id).at("business_id"), b);

    // The owner of A moves a staff member to business B, or makes a user of B.
    r = api.patchJson(recordsPath("user", "/" + colleagueA.id), {{"business_id", b}}, ownerA.token);
    EXPECT_EQ(r.status, 404) << r.body;
    r = api.postJson(recordsPath("user"), accountBody("staff", b), ownerA.token);
    EXPECT_EQ(r.status, 400) << r.body;

    // A staff member makes themselves an owner.
    r = api.patchJson(recordsPath("user", "/" + staffA.id), {{"role", "admin"}}, staffA.token);
    EXPECT_EQ(r.status, 404) << r.body;
    EXPECT_EQ(adminView("user", staffA.id).at("role"), "staff");

    // A guest registers into business A, or as its staff.
    for (const char* role : {"admin", "staff"}) {
        r = api.postJson(recordsPath("user"), accountBody(role, a), "");
        EXPECT_EQ(r.status, 400) << r.body;
    }

    // A staff member records a sale for a user of another business.
    const json sale = {
        {"business_id", a}, {"user", ownerB.id}, {"receipt_no", uniqueTag("R")}, {"total_amount", 5}};
    r = api.postJson(recordsPath("sales"), sale, staffA.token);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(countRecords(api, sharedAdminToken(), "sales",
                           "receipt_no = \"" + sale.at("receipt_no").get<std::string>() + "\""),
              0);

    // The owner of B lists the accounts of A: none, and none of their addresses.
    r = api.get(recordsPath("user", "?perPage=500&filter=" + urlEncode("business_id = \"" + a + "\"")),
                ownerB.token);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(r.json().at("items").empty()) << r.body;
    for (const auto* email : {&ownerA.email, &staffA.email, &colleagueA.email})
        EXPECT_EQ(r.body.find(*email), std::string::npos) << r.body;

    // Staff of the same business see each other, not each other's addresses; the owner sees them.
    r = api.get(recordsPath("user", "/" + colleagueA.id), staffA.token);
    EXPECT_EQ(r.json().count("email"), 0u) << r.body;
    r = api.get(recordsPath("user", "/" + colleagueA.id), ownerA.token);
    EXPECT_EQ(r.json().value("email", ""), colleagueA.email) << r.body;
}

// A till sends a queued sale of another seller of the business; the stock, the item's total, the
// ledger, the sale and its audit entry go in one batch. Staff may take stock off, never put it on.
TEST_F(AccessRules, StaffRecordTheSaleBatchOfAnySellerOfTheirBusiness) {
    const auto& admin = sharedAdminToken();
    const std::string item =
        createRecord(api, admin, "items",
                     {{"business_id", a}, {"name", "Milk"}, {"price", 60}, {"stock_qty", 10}})
            .at("id");
    const std::string stock =
        createRecord(api, admin, "stock",
                     {{"business_id", a}, {"item_id", item}, {"branch_id", "main"}, {"quantity_on_hand", 10}})
            .at("id");
    const std::string receipt = uniqueTag("RCPT");
    const json sale = json::array({
        request("PATCH", recordsPath("stock", "/" + stock), {{"quantity_on_hand-", 2}}),
        request("POST", recordsPath("stock_ledger"),
                {{"business_id", a},
                 {"item_id", item},
                 {"branch_id", "main"},
                 {"quantity_delta", -2},
                 {"action_type", "sale"},
                 {"reference_id", receipt},
                 {"user_id", ownerA.id}}),
        request("PATCH", recordsPath("items", "/" + item), {{"stock_qty-", 2}}),
        request("POST", recordsPath("sales"),
                {{"business_id", a}, {"user", ownerA.id}, {"receipt_no", receipt}, {"total_amount", 120}}),
        request("POST", recordsPath("audit_logs"),
                {{"business_id", a}, {"user", ownerA.id}, {"action", "sale_completed"}}),
    });
    auto r = api.postJson("/api/batch", {{"requests", sale}}, staffA.token);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(adminView("stock", stock).at("quantity_on_hand"), 8);
    EXPECT_EQ(adminView("items", item).at("stock_qty"), 8);

    const std::vector<std::pair<std::string, json>> refused = {
        {"stock", {{"quantity_on_hand+", 5}}},
        {"stock", {{"quantity_on_hand-", 1}, {"branch_id", "elsewhere"}}},
        {"items", {{"stock_qty+", 5}}},
        {"items", {{"stock_qty-", 1}, {"price", 1}}},
    };
    for (const auto& [collection, body] : refused) {
        SCOPED_TRACE(collection + " " + body.dump());
        const std::string id = collection == "stock" ? stock : item;
        r = api.postJson(
            "/api/batch",
            {{"requests", json::array({request("PATCH", recordsPath(collection, "/" + id), body)})}},
            staffA.token);
        EXPECT_EQ(r.status, 400) << r.body;
    }
    EXPECT_EQ(adminView("stock", stock).at("quantity_on_hand"), 8);
    EXPECT_EQ(adminView("items", item).at("stock_qty"), 8);
}

// An owner registers without the administrator: the account as a guest, the business it owns, the
// account linked to it, a branch and a staff member; the staff member signs in with the business code.
TEST_F(AccessRules, OwnerRegistersAndAddsStaffWithoutTheAdministrator) {
    auto body = accountBody("admin", "");
    auto r = api.postJson(recordsPath("user"), body, "");
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string me = r.json().at("id");
    const auto token = signIn(body.at("email"));

    const std::string code = uniqueTag("CODE");
    r = api.postJson(recordsPath("businesses"),
                     {{"business_name", "Mine"}, {"unique_code", code}, {"owner", ownerA.id}}, token);
    EXPECT_EQ(r.status, 400) << "a business owned by someone else: " << r.body;
    r = api.postJson(recordsPath("businesses"),
                     {{"business_name", "Mine"}, {"unique_code", code}, {"owner", me}}, token);
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string mine = r.json().at("id");

    r = api.patchJson(recordsPath("user", "/" + me), {{"business_id", a}}, token);
    EXPECT_EQ(r.status, 404) << "linked to a business it does not own: " << r.body;
    r = api.patchJson(recordsPath("user", "/" + me), {{"business_id", mine}}, token);
    ASSERT_EQ(r.status, 200) << r.body;

    r = api.postJson(recordsPath("branches"), {{"business_id", mine}, {"branch_name", "Main Store"}}, token);
    EXPECT_EQ(r.status, 200) << r.body;
    auto staff = accountBody("staff", mine);
    r = api.postJson(recordsPath("user"), staff, token);
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string staffId = r.json().at("id");

    // The owner sets the staff member's password without knowing the old one.
    r = api.patchJson(recordsPath("user", "/" + staffId),
                      {{"password", "another-password-2"}, {"passwordConfirm", "another-password-2"}}, token);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto staffToken = signIn(staff.at("email"), "another-password-2");
    r = api.get(recordsPath("businesses", "/" + mine), staffToken);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json().at("unique_code"), code);

    // Nobody else reads the code: only the administrator lists businesses, and a stranger cannot see
    // this one.
    for (const std::string& caller : {token, staffToken, ownerB.token})
        EXPECT_EQ(api.get(recordsPath("businesses", "?filter=" + urlEncode("unique_code = \"" + code + "\"")),
                          caller)
                      .status,
                  403);
    EXPECT_EQ(api.get(recordsPath("businesses", "/" + mine), ownerB.token).status, 404);
    // A staff member of A cannot set a password of A's owner, nor the owner of B one of A's staff.
    for (const auto& [account, caller] :
         {std::pair{ownerA.id, staffA.token}, std::pair{staffA.id, ownerB.token}}) {
        r = api.patchJson(recordsPath("user", "/" + account),
                          {{"password", "taken-over-123"}, {"passwordConfirm", "taken-over-123"}}, caller);
        EXPECT_NE(r.status, 200) << r.body;
    }
}

// A stock count by a staff member: the batch a till sends (the branch's stock and the item's total
// put up to the count, the "adjustment" entry, the period closed) is refused until the owner lets
// staff take stock; then it goes through, and prices stay the owner's alone.
TEST_F(AccessRules, StaffCountStockOnlyWhenTheOwnerAllowsIt) {
    const auto& admin = sharedAdminToken();
    const auto [shop, owner] = businessWithOwner();
    const auto staff = account("staff", shop);
    const std::string item =
        createRecord(api, admin, "items", {{"business_id", shop}, {"name", "Rice"}, {"stock_qty", 4}})
            .at("id");
    const std::string stock =
        createRecord(
            api, admin, "stock",
            {{"business_id", shop}, {"item_id", item}, {"branch_id", "main"}, {"quantity_on_hand", 4}})
            .at("id");
    const std::string period =
        createRecord(api, admin, "stock_periods",
                     {{"business_id", shop}, {"branch_id", "main"}, {"status", "open"}})
            .at("id");
    const json count = json::array({
        request("PATCH", recordsPath("stock", "/" + stock), {{"quantity_on_hand+", 3}}),
        request("POST", recordsPath("stock_ledger"),
                {{"business_id", shop},
                 {"item_id", item},
                 {"branch_id", "main"},
                 {"quantity_delta", 3},
                 {"action_type", "adjustment"},
                 {"reference_id", "stocktake_" + period},
                 {"user_id", staff.id}}),
        request("PATCH", recordsPath("items", "/" + item), {{"stock_qty+", 3}}),
        request("PATCH", recordsPath("stock_periods", "/" + period),
                {{"status", "closed"}, {"closed_by", staff.id}}),
    });

    auto r = api.postJson("/api/batch", {{"requests", count}}, staff.token);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(adminView("stock", stock).at("quantity_on_hand"), 4);
    EXPECT_EQ(adminView("stock_periods", period).at("status"), "open");

    r = api.patchJson(recordsPath("businesses", "/" + shop), {{"staff_stock_take", true}}, owner.token);
    ASSERT_EQ(r.status, 200) << r.body;
    r = api.postJson("/api/batch", {{"requests", count}}, staff.token);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(adminView("stock", stock).at("quantity_on_hand"), 7);
    EXPECT_EQ(adminView("items", item).at("stock_qty"), 7);
    EXPECT_EQ(adminView("stock_periods", period).at("status"), "closed");

    // Still not: a price, a closed period reopened, a period of another business.
    EXPECT_EQ(api.patchJson(recordsPath("items", "/" + item), {{"price", 1}}, staff.token).status, 404);
    EXPECT_EQ(
        api.patchJson(recordsPath("stock_periods", "/" + period), {{"status", "open"}}, staff.token).status,
        404);
    const std::string theirs = createRecord(api, admin, "stock_periods",
                                            {{"business_id", b}, {"branch_id", "x"}, {"status", "open"}})
                                   .at("id");
    EXPECT_EQ(
        api.patchJson(recordsPath("stock_periods", "/" + theirs), {{"status", "closed"}}, staff.token).status,
        404);
}

}  // namespace
