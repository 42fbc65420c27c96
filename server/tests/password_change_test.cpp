// Password changes hash before their write transaction: a batch of them, however long its bcrypt work
// takes, does not hold up another client's write.

#include "test_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using namespace zano::testing;

TEST(PasswordChanges, AWriteIsNotHeldUpByABatchOfThem) {
    // The production cost, so that the batch's hashing takes long enough to be overtaken.
    ::setenv("ZANO_BCRYPT_COST", "10", 1);
    TestServer server;
    ::setenv("ZANO_BCRYPT_COST", "4", 1);
    const auto api = server.client();
    const auto admin = server.adminToken();
    json requests = json::array();
    for (int i = 0; i < 10; ++i) {
        const auto user = createRecord(api, admin, "user",
                                       {{"email", "clerk" + std::to_string(i) + "@example.com"},
                                        {"password", "old-password-1"},
                                        {"passwordConfirm", "old-password-1"}});
        requests.push_back(
            {{"method", "PATCH"},
             {"url", recordsPath("user", "/" + user.at("id").get<std::string>())},
             {"body", {{"password", "new-password-1"}, {"passwordConfirm", "new-password-1"}}}});
    }

    std::atomic<int> answered{0};
    int batchAnswered = 0;
    int batchStatus = 0;
    std::thread batch([&] {
        batchStatus = api.postJson("/api/batch", {{"requests", requests}}, admin).status;
        batchAnswered = ++answered;
    });
    // Sent once the batch is under way: its ten hashes take several hundred milliseconds.
    std::this_thread::sleep_for(100ms);
    const auto created = api.postJson(recordsPath("suppliers"), {{"supplier_name", "not held up"}}, admin);
    const int createAnswered = ++answered;
    batch.join();
    EXPECT_EQ(created.status, 200) << created.body;
    EXPECT_EQ(batchStatus, 200);
    EXPECT_LT(createAnswered, batchAnswered) << "the create waited for the batch's hashing";
    const auto signedIn = api.postJson("/api/collections/user/auth-with-password",
                                       {{"identity", "clerk9@example.com"}, {"password", "new-password-1"}});
    EXPECT_EQ(signedIn.status, 200) << signedIn.body;
}

}  // namespace
