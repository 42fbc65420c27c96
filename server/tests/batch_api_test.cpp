// POST /api/batch: several record writes in one transaction, each checked as if sent alone.

#include "test_server.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace zano::testing;

// A null `body` is left out of the request, as for a DELETE. An empty object is not null and is
// sent.
json request(const std::string& method, const std::string& url, const json& body = nullptr) {
    json item = {{"method", method}, {"url", url}};
    if (!body.is_null()) item["body"] = body;
    return item;
}

// GoogleTest builds a new fixture for each test, so `business` is new each time and the counts see
// the test's own records on the shared server.
class BatchApi : public ::testing::Test {
protected:
    HttpClient api = sharedServer().client();
    const std::string& admin = sharedAdminToken();
    const std::string business = uniqueTag("biz");

    HttpResponse batch(const json& requests, const std::string& token) const {
        return api.postJson("/api/batch", {{"requests", requests}}, token);
    }
    // A new item id per call keeps several stock records of one test apart.
    std::string stockWith(int quantity) {
        return createRecord(api, admin, "stock",
                            {{"business_id", business},
                             {"item_id", uniqueTag("item")},
                             {"branch_id", "b"},
                             {"quantity_on_hand", quantity}})
            .at("id");
    }
    json quantityOf(const std::string& stockId) const {
        return api.get(recordsPath("stock", "/" + stockId), admin).json().at("quantity_on_hand");
    }
    long long count(const std::string& collection) const {
        return countRecords(api, admin, collection, "business_id = \"" + business + "\"");
    }
    json sale(const std::string& receiptNo) const {
        return {{"business_id", business}, {"receipt_no", receiptNo}, {"total_amount", 10}};
    }
};

TEST_F(BatchApi, AppliesEveryRequestAndAnswersInOrder) {
    const std::string stockId = stockWith(5);
    // The trailing minus in `quantity_on_hand-` subtracts: 5 - 2 = 3. The inner stockWith(1) runs
    // while the list is built, so its record exists before the batch that deletes it is sent.
    const auto r = batch({request("PATCH", recordsPath("stock", "/" + stockId), {{"quantity_on_hand-", 2}}),
                          request("POST", recordsPath("sales") + "?fields=receipt_no", sale("R-1")),
                          request("DELETE", recordsPath("stock", "/" + stockWith(1)))},
                         admin);
    ASSERT_EQ(r.status, 200) << r.body;
    const json answers = r.json();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].at("status"), 200);
    EXPECT_EQ(answers[0].at("body").at("quantity_on_hand"), 3);
    // Compares the whole body, so `?fields=receipt_no` must have dropped the other fields of the
    // sale.
    EXPECT_EQ(answers[1].at("body"), json({{"receipt_no", "R-1"}}));
    EXPECT_EQ(answers[2].at("status"), 204);
    EXPECT_TRUE(answers[2].at("body").is_null());
    // Read again outside the batch, which shows that the changes were committed and not just
    // answered. One of the two stock records was deleted, hence the count of 1 below.
    EXPECT_EQ(quantityOf(stockId), 3);
    EXPECT_EQ(count("sales"), 1);
    EXPECT_EQ(count("stock"), 1);
}

// Any refused request rolls back the ones before it; the answer names the refused one.
TEST_F(BatchApi, AnyRefusalRollsEverythingBack) {
    const std::string stockId = stockWith(5);
    // This request and `ledger` are valid and go first in each case. They can be reused because
    // the rollback brings the quantity back to 5.
    const json first = request("PATCH", recordsPath("stock", "/" + stockId), {{"quantity_on_hand-", 2}});
    const json ledger =
        request("POST", recordsPath("stock_ledger"), {{"business_id", business}, {"quantity_delta", -2}});
    // Stored outside the batch, so it survives the rollbacks and is the 1 in the sales count
    // below.
    createRecord(api, admin, "sales", sale("R-taken"));
    const struct {
        const char* name;
        json refused;
        // The status of the refused request itself, found inside the answer. The batch as a whole
        // answers 400 even where this is 404.
        int status;
    } cases[] = {
        {"stock short",
         request("PATCH", recordsPath("stock", "/" + stockWith(1)), {{"quantity_on_hand-", 2}}), 400},
        {"receipt taken", request("POST", recordsPath("sales"), sale("R-taken")), 400},
        {"unknown record",
         request("PATCH", recordsPath("stock", "/nosuchrecord12"), {{"quantity_on_hand", 1}}), 404},
        {"unknown collection", request("POST", recordsPath("nothing"), json::object()), 404},
        {"not a write", request("GET", recordsPath("stock")), 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = batch({first, ledger, c.refused}, admin);
        ASSERT_EQ(r.status, 400) << r.body;
        const json body = r.json();
        EXPECT_EQ(body.at("message"), "Batch transaction failed.");
        // The keys are zero-based positions written as text: `first` is 0, `ledger` is 1, so the
        // refused request is "2".
        const json failed = body.at("data").at("requests").at("2");
        EXPECT_EQ(failed.at("code"), "batch_request_failed");
        EXPECT_EQ(failed.at("response").at("code"), c.status);
        EXPECT_EQ(quantityOf(stockId), 5);
        EXPECT_EQ(count("stock_ledger"), 0);
        EXPECT_EQ(count("sales"), 1);
    }
}

// A receipt number is unique within its business, not across businesses.
TEST_F(BatchApi, ReceiptNumberIsUniquePerBusiness) {
    createRecord(api, admin, "sales", sale("R-9"));
    const auto again = api.postJson(recordsPath("sales"), sale("R-9"), admin);
    ASSERT_EQ(again.status, 400) << again.body;
    EXPECT_EQ(again.json().at("data").at("receipt_no").at("code"), "validation_not_unique");
    json elsewhere = sale("R-9");
    elsewhere["business_id"] = uniqueTag("other");
    EXPECT_EQ(api.postJson(recordsPath("sales"), elsewhere, admin).status, 200);
}

// Rules apply per request with the batch's caller: a guest may not change stock, an administrator may.
TEST_F(BatchApi, RulesApplyToEachRequest) {
    const std::string stockId = stockWith(5);
    const json change = request("PATCH", recordsPath("stock", "/" + stockId), {{"quantity_on_hand-", 1}});

    // json::array is spelled out because braces around a single json value can be taken as a copy
    // of it instead of a list of one. The empty token makes the caller a guest.
    const auto guest = batch(json::array({change}), "");
    ASSERT_EQ(guest.status, 400) << guest.body;
    // For a guest the stock record counts as not found: 404 inside a batch answer of 400.
    EXPECT_EQ(guest.json().at("data").at("requests").at("0").at("response").at("code"), 404);
    EXPECT_EQ(quantityOf(stockId), 5);

    const auto asAdmin = batch(json::array({change}), admin);
    ASSERT_EQ(asAdmin.status, 200) << asAdmin.body;
    // 5 - 1 = 4; if the guest's change had been applied too, this would be 3.
    EXPECT_EQ(quantityOf(stockId), 4);
}

TEST_F(BatchApi, UnreadableOrEmptyBatchesAreRefused) {
    EXPECT_EQ(api.raw("POST", "/api/batch", "not json", "application/json", admin).json().at("message"),
              "Failed to read the submitted batch data.");
    // An empty list is valid JSON, so it gets a different message from text that cannot be parsed.
    EXPECT_EQ(batch(json::array(), admin).json().at("message"), "Invalid batch request data.");
    json tooMany = json::array();
    // The id `x` need not exist: the error checked below stands at `requests` itself and not under
    // an index, so it is about the length of the list and not about a single request.
    for (int i = 0; i < 1001; ++i) tooMany.push_back(request("DELETE", recordsPath("stock", "/x")));
    const auto r = batch(tooMany, admin);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.json().at("data").at("requests").at("code"), "validation_length_too_long");
}

// A batch of small requests that would answer with a large body (every update answers the whole
// record): refused before it commits past the answer limit, and the same batch asking for fewer fields
// goes through.
TEST(BatchAnswers, AreBoundedAndTrimmedByFields) {
    // A server of its own, because the limit is given as a start option; 1048576 bytes are 1 MiB.
    TestServer server({}, {"--batch-answer-limit", "1048576"});
    const auto api = server.client();
    const auto admin = server.adminToken();
    const auto id = createRecord(api, admin, "suppliers",
                                 {{"business_id", "b"}, {"supplier_name", std::string(256 * 1024, 'x')}})
                        .at("id")
                        .get<std::string>();
    struct Case {
        std::string query;
        int updates;
        int status;
    };
    // In the last case eight full records would come to 2 MiB, but with `id` alone the answer
    // stays far below the limit.
    const std::vector<Case> cases = {
        {"", 3, 200},  // 768 KiB of answer
        {"", 5, 400},  // 1.25 MiB: past the limit
        {"?fields=id", 8, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query + " x" + std::to_string(c.updates));
        // A new value per case, so the stored one tells whether this batch or an earlier one wrote
        // it.
        const std::string business = uniqueTag("biz");
        json requests = json::array();
        for (int i = 0; i < c.updates; ++i)
            requests.push_back(
                request("PATCH", recordsPath("suppliers", "/" + id + c.query), {{"business_id", business}}));
        const auto r = api.postJson("/api/batch", {{"requests", requests}}, admin);
        ASSERT_EQ(r.status, c.status) << r.body.substr(0, 300);
        const auto stored = api.get(recordsPath("suppliers", "/" + id + "?fields=business_id"), admin).json();
        if (c.status == 200) {
            EXPECT_EQ(r.json().size(), static_cast<std::size_t>(c.updates));
            EXPECT_EQ(r.json()[0]["status"], 200);
            EXPECT_EQ(stored["business_id"], business);
        } else {
            EXPECT_EQ(r.json()["code"], 400);
            // The message has to mention `fields`, since asking for fewer of them is how such a
            // batch gets through.
            EXPECT_NE(r.json()["message"].get<std::string>().find("fields"), std::string::npos) << r.body;
            EXPECT_NE(stored["business_id"], business) << "a refused batch changed the record";
        }
    }
}

}  // namespace
