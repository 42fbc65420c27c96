// Acknowledged writes survive the server being killed (SIGKILL) right after answering, or while
// writers are still busy, and the database is intact afterwards.

#include "test_server.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;
using namespace zano::testing;

// Takes a running server down in the middle of its work and compares what it answered before with
// what it serves afterwards. The fixture gives each test its own server and admin token; a test
// keeps the records the server returned, stops or kills the process, restarts it through the same
// TestServer and reads the records back by id with a new client. The integrity check goes round
// the server and opens data.db read-only through SQLite, so it judges the file itself. It returns
// SQLite's first result row, which is "ok" for an intact database.
std::string integrityCheck(const std::string& dataDir) {
    sqlite3* db = nullptr;
    // Stays the result when opening, preparing or stepping fails, so these failures too compare
    // unequal to "ok".
    std::string result = "cannot open";
    const auto path = std::filesystem::path(dataDir) / "data.db";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    // Also runs after a failed open, because SQLite usually hands back a handle then as well;
    // closing a null handle does nothing.
    sqlite3_close(db);
    return result;
}

class Durability : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("ZANO_BCRYPT_COST", "4", 0);
        // Comes after the setenv call so that the server starts with that variable in its
        // environment. The last argument 0 there keeps a value set from outside.
        server = std::make_unique<TestServer>();
        admin = server->adminToken();
    }

    void killAndRestart() {
        server->kill();
        server->restart();
    }

    // The record is the server's whole answer to the create, so later comparisons include the
    // fields it filled in itself.
    struct Stored {
        std::string collection;
        json record;
    };

    // The status is asserted because a missing record has no body worth comparing. That assertion
    // leaves only this helper, at the first lost record; the calling test carries on.
    void expectAllPresent(const std::vector<Stored>& stored) {
        const auto api = server->client();
        for (const auto& s : stored) {
            const std::string id = s.record.at("id");
            const auto r = api.get(recordsPath(s.collection, "/" + id), admin);
            ASSERT_EQ(r.status, 200) << s.collection << "/" << id << " lost: " << r.body;
            EXPECT_EQ(r.json(), s.record);
        }
    }

    std::unique_ptr<TestServer> server;
    std::string admin;
};

// The list grows over the rounds and is checked in full after each kill, so records from round 0
// have to survive three kills. One round adds 5 items, 5 stock records and 1 sale, which makes 33
// after the last.
TEST_F(Durability, RecordsAnsweredBeforeAKillArePresentAfterRestart) {
    std::vector<Stored> stored;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto api = server->client();
        const auto business = uniqueTag("durable");
        for (int i = 0; i < 5; ++i) {
            stored.push_back({"items", createRecord(api, admin, "items",
                                                    {{"business_id", business},
                                                     {"name", "item " + std::to_string(i)},
                                                     {"custom_data", {{"round", round}, {"i", i}}}})});
            // The argument is built before push_back runs, so stored.back() is still the item
            // added just above.
            stored.push_back({"stock", createRecord(api, admin, "stock",
                                                    {{"business_id", business},
                                                     {"item_id", stored.back().record.at("id")},
                                                     {"branch_id", "main"},
                                                     {"quantity_on_hand", i}})});
        }
        stored.push_back(
            {"sales",
             createRecord(api, admin, "sales",
                          {{"business_id", business}, {"items", {{{"qty", 1}}}}, {"total_amount", 9.5}})});
        killAndRestart();
        expectAllPresent(stored);
    }
    // Three rounds of five items. Reading by id would not notice a record stored twice, but the
    // count does.
    EXPECT_EQ(countRecords(server->client(), admin, "items"), 15);
}

TEST_F(Durability, UpdatesAndDeletesAnsweredBeforeAKillStay) {
    const auto api = server->client();
    auto stock =
        createRecord(api, admin, "stock",
                     {{"business_id", "b"}, {"item_id", "i"}, {"branch_id", "x"}, {"quantity_on_hand", 3}});
    const auto doomed = createRecord(api, admin, "suppliers", {{"supplier_name", "doomed"}});
    const std::string stockId = stock.at("id");
    const std::string doomedId = doomed.at("id");

    // The answer to the patch is kept whole and compared after the restart; a lost update would
    // bring back the record as it was created.
    const auto patched =
        api.patchJson(recordsPath("stock", "/" + stockId), {{"quantity_on_hand+", 5}}, admin);
    ASSERT_EQ(patched.status, 200) << patched.body;
    ASSERT_EQ(api.del(recordsPath("suppliers", "/" + doomedId), admin).status, 204);
    killAndRestart();

    const auto after = server->client();
    EXPECT_EQ(after.get(recordsPath("stock", "/" + stockId), admin).json(), patched.json());
    EXPECT_EQ(after.get(recordsPath("suppliers", "/" + doomedId), admin).status, 404);
}

// Neither token is renewed after the restart, so whatever the server needs to verify them has to
// outlive the process.
TEST_F(Durability, TokensIssuedBeforeAKillStillWork) {
    const auto api = server->client();
    createRecord(api, admin, "user",
                 {{"email", "kept@example.com"},
                  {"password", "user-password-1"},
                  {"passwordConfirm", "user-password-1"}});
    const auto signedIn = api.postJson("/api/collections/user/auth-with-password",
                                       {{"identity", "kept@example.com"}, {"password", "user-password-1"}});
    ASSERT_EQ(signedIn.status, 200) << signedIn.body;
    const std::string userToken = signedIn.json().at("token");
    killAndRestart();

    const auto after = server->client();
    EXPECT_EQ(after.get(recordsPath("businesses"), admin).status, 200)
        << "the admin token no longer verifies";
    EXPECT_EQ(after.postJson("/api/collections/user/auth-refresh", json::object(), userToken).status, 200);
}

// Up to 4 × 400 writes are on offer and the kill comes after 120 answers, so it normally lands
// while requests are still under way.
TEST_F(Durability, KillDuringConcurrentWritesKeepsEveryAcknowledgedRecord) {
    constexpr int kWriters = 4;
    constexpr std::size_t kKillAfter = 120;
    // Guards the acknowledged list while the writers run.
    std::mutex mutex;
    std::vector<Stored> acknowledged;
    std::atomic<bool> stop{false};
    // Starts at the full count instead of being raised by the threads, so the waiting loop can't
    // read 0 before they have begun.
    std::atomic<int> running{kWriters};
    std::vector<std::thread> writers;
    const int port = server->port();
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            const HttpClient client(port);
            // The destructor counts the writer out on whichever way it leaves: loop finished, stop
            // seen, or return from the catch.
            struct Finish {
                std::atomic<int>& running;
                ~Finish() { --running; }
            } finish{running};
            for (int i = 0; i < 400 && !stop; ++i) {
                try {
                    const auto r = client.postJson(recordsPath("stock_ledger"),
                                                   {{"business_id", "writer-" + std::to_string(w)},
                                                    {"reference_id", std::to_string(i)},
                                                    {"quantity_delta", i}},
                                                   admin);
                    if (r.status != 200) continue;
                    // Taken only after the answer has arrived, so the writers' requests can
                    // overlap on the server.
                    const std::lock_guard lock(mutex);
                    acknowledged.push_back({"stock_ledger", r.json()});
                } catch (const std::exception&) {
                    return;  // the server is gone
                }
            }
        });
    }
    for (;;) {
        {
            const std::lock_guard lock(mutex);
            // The second condition ends the wait when the writers give up early; without it the
            // loop would never finish.
            if (acknowledged.size() >= kKillAfter || running == 0) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The kill comes before the stop flag. The other way round, the writers could wind down first
    // and the server would die idle.
    server->kill();
    stop = true;
    // After the joins nothing else touches the list, so it is read below without the lock.
    for (auto& t : writers) t.join();

    server->restart();
    EXPECT_EQ(integrityCheck(server->dataDir()), "ok");
    ASSERT_GE(acknowledged.size(), kKillAfter) << "the writers failed before the kill";
    // Only answered writes are looked up. One that was cut off by the kill may or may not be
    // stored, and either is accepted.
    expectAllPresent(acknowledged);
}

TEST_F(Durability, CleanStopLeavesAnIntactDatabase) {
    const auto api = server->client();
    const auto record = createRecord(api, admin, "suppliers", {{"supplier_name", "clean"}});
    server->stop();
    EXPECT_EQ(server->lastExitStatus(), 0);
    // Runs before the restart, so it sees the file as the stop left it and not after a new start
    // has worked on it.
    EXPECT_EQ(integrityCheck(server->dataDir()), "ok");
    server->restart();
    expectAllPresent({{"suppliers", record}});
}

}  // namespace
