// Writers that share one commit, with the Nth call into SQLite failing, for N = 1, 2, ... until a batch
// runs without the fault striking: every writer gets either an error or a stored change (never both),
// exactly the stored changes are announced to subscribers, the writer connection keeps working and the
// database stays intact.

#include "access/caller.h"
#include "api/app.h"
#include "api/auth_api.h"
#include "api/server_context.h"
#include "api/tokens.h"
#include "storage/fault_injection.h"
#include "storage/record_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;
using namespace zano;
namespace faults = storage::faults;

std::string integrityCheck(const std::filesystem::path& database) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return result;
}

std::string recordsPath(const std::string& collection, const std::string& rest = {}) {
    return "/api/collections/" + collection + "/records" + rest;
}

// Keeps the server's log of failed requests (one per injected fault) out of the test output. The sink
// holds no state, since the writers log from several threads at once.
class SilencedErrors {
public:
    SilencedErrors() : m_saved(std::cerr.rdbuf(&m_sink)) {}
    ~SilencedErrors() { std::cerr.rdbuf(m_saved); }

private:
    struct Discard : std::streambuf {
        int overflow(int c) override { return traits_type::not_eof(c); }
        std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
    };
    Discard m_sink;
    std::streambuf* m_saved;
};

struct Call {
    std::string method;
    std::string target;
    json body;
};

struct Outcome {
    int status;
    std::string body;
};

// A subscription key with a filter, which the broker checks against each change after the commit.
std::string filteredTopic(const std::string& collection, const std::string& filter) {
    std::string encoded;
    for (const unsigned char c : json{{"query", {{"filter", filter}}}}.dump()) {
        static const char* hex = "0123456789ABCDEF";
        if (std::isalnum(c)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return collection + "/*?options=" + encoded;
}

using Event = std::pair<std::string, std::string>;  // action, record id

class CommitFaults : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "zano-commit-faults-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_context = std::make_unique<api::ServerContext>(m_dir);
        m_app = std::make_unique<api::App>(*m_context, api::AppOptions{4});
        api::upsertAdmin(*m_context, "admin@example.com", "admin-password-1", 4);
        const auto admin = api::findAdminByEmail(*m_context, "admin@example.com");
        ASSERT_TRUE(admin);
        m_token = api::issueAdminToken(*m_context, *admin);

        m_stream = m_context->broker().connect();
        const auto hello = m_stream->take().data;  // "id:<client id>\nevent:PB_CONNECT\n..."
        const auto clientId = hello.substr(3, hello.find('\n') - 3);
        const access::Caller caller{access::Caller::Kind::Admin, *admin, nullptr};
        const std::vector<std::string> topics = {filteredTopic("items", "name != ''"), "stock/*",
                                                 filteredTopic("suppliers", "supplier_name != ''"),
                                                 "businesses/*"};
        ASSERT_EQ(m_context->broker().subscribe(clientId, caller, topics),
                  realtime::Broker::SubscribeResult::Ok);
    }

    void TearDown() override {
        faults::disarm();
        m_stream.reset();
        m_app.reset();
        m_context.reset();
        std::filesystem::remove_all(m_dir);
    }

    Outcome send(const Call& c) {
        const auto r = call(c);
        return {r.status, r.body};
    }

    api::Response call(const Call& c) {
        api::Request request;
        request.method = c.method;
        request.target = c.target;
        request.headers = {{"authorization", m_token}, {"content-type", "application/json"}};
        if (!c.body.is_null()) request.body = c.body.dump();
        return m_app->handle(request);
    }

    // A write with no fault armed; it fails the test when the writer has not recovered from the last batch.
    json create(const std::string& collection, const json& body) {
        const auto r = call({"POST", recordsPath(collection), body});
        if (r.status != 200) {
            ADD_FAILURE() << "a write after the faulty batch failed: " << r.body;
            return json();
        }
        return json::parse(r.body);
    }

    // The record as stored, or null when there is none.
    json stored(const std::string& collection, const std::string& id) {
        const auto r = call({"GET", recordsPath(collection, "/" + id), nullptr});
        return r.status == 200 ? json::parse(r.body) : json();
    }

    std::string newId() {
        return "cf" + std::to_string(1000000000000LL + m_ids++);  // 15 characters
    }

    // A writer that changes a record and then gives up, as a create does when the new record fails the
    // create rule: its change must not outlive the batch.
    Outcome withdraw(const std::string& id) {
        try {
            m_context->db().write([&](storage::Connection& c) {
                storage::RecordStore::insert(c, *m_context->schema().find("items"),
                                             {{"id", id}, {"name", "withdrawn"}});
                throw std::runtime_error("withdrawn");
            });
            return {200, "withdrawn, yet done"};
        } catch (const std::exception& e) {
            return {400, e.what()};
        }
    }

    // Runs each writer on a thread of its own while one writer holds the commit, so that all of them
    // queue, in the order given, and are committed together in the next batch; the fault is armed
    // just before that. The same N thus always strikes the same call.
    std::vector<Outcome> runBatch(const std::vector<std::function<Outcome()>>& writers, long nth,
                                  faults::Kind kind) {
        std::atomic<bool> holding{false};
        std::atomic<bool> released{false};
        std::thread holder([&] {
            try {
                m_context->db().write([&](storage::Connection&) {
                    holding = true;
                    while (!released) std::this_thread::sleep_for(std::chrono::microseconds(50));
                    faults::arm(nth, kind);
                });
            } catch (const storage::DatabaseError&) {
                // the fault struck the holder's own commit
            }
        });
        while (!holding) std::this_thread::sleep_for(std::chrono::microseconds(50));
        std::vector<Outcome> answers(writers.size());
        std::vector<std::thread> callers;
        for (std::size_t i = 0; i < writers.size(); ++i) {
            callers.emplace_back([&, i] { answers[i] = writers[i](); });
            while (m_context->db().queuedWrites() <= i)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        released = true;
        for (auto& t : callers) t.join();
        holder.join();
        faults::disarm();
        return answers;
    }

    std::set<Event> announced() {
        std::set<Event> events;
        std::istringstream frames(m_stream->take().data);
        for (std::string line; std::getline(frames, line);) {
            if (line.rfind("data:", 0) != 0) continue;
            const auto data = json::parse(line.substr(5));
            events.emplace(data.at("action"), data.at("record").at("id"));
        }
        return events;
    }

    // One batch of writers: two creates, a create that breaks a unique index, an increment, a delete,
    // an update of a missing record and a writer that withdraws its change. Returns whether the fault
    // struck.
    bool runOnce(long nth, faults::Kind kind) {
        const auto tag = newId();
        const auto stock = create(
            "stock", {{"business_id", tag}, {"item_id", "i"}, {"branch_id", "b"}, {"quantity_on_hand", 10}});
        const auto doomed = create("suppliers", {{"supplier_name", tag}});
        create("businesses", {{"business_name", tag}, {"unique_code", tag}});
        if (HasFailure()) return false;
        announced();  // the set-up's own events
        const std::string stockId = stock.at("id");
        const std::string doomedId = doomed.at("id");
        const auto firstItem = newId();
        const auto secondItem = newId();
        const auto clash = newId();
        const auto withdrawn = newId();
        const auto request = [this](Call c) { return [this, c] { return send(c); }; };

        const auto answers = runBatch(
            {
                request({"POST",
                         recordsPath("items"),
                         {{"id", firstItem}, {"business_id", tag}, {"name", "first"}}}),
                request({"POST",
                         recordsPath("items"),
                         {{"id", secondItem}, {"business_id", tag}, {"name", "second"}}}),
                request({"POST",
                         recordsPath("businesses"),
                         {{"id", clash}, {"business_name", "clash"}, {"unique_code", tag}}}),
                request({"PATCH", recordsPath("stock", "/" + stockId), {{"quantity_on_hand+", 5}}}),
                request({"DELETE", recordsPath("suppliers", "/" + doomedId), nullptr}),
                request({"PATCH", recordsPath("stock", "/" + newId()), {{"quantity_on_hand+", 1}}}),
                [this, withdrawn] { return withdraw(withdrawn); },
            },
            nth, kind);
        const bool struck = faults::struck();
        std::set<Event> expectedEvents;

        for (const auto& [index, id] : {std::pair{0, firstItem}, std::pair{1, secondItem}}) {
            const auto& answer = answers[index];
            const auto record = stored("items", id);
            if (answer.status == 200) {
                EXPECT_EQ(record, json::parse(answer.body))
                    << "created " << id << " is not stored as answered";
                expectedEvents.emplace("create", id);
            } else {
                EXPECT_EQ(answer.status, 400) << answer.body;
                EXPECT_TRUE(record.is_null()) << "refused " << id << " was stored: " << record.dump();
            }
        }

        EXPECT_EQ(answers[2].status, 400) << answers[2].body;
        EXPECT_TRUE(stored("businesses", clash).is_null()) << "a duplicate unique code was stored";

        const auto stockNow = stored("stock", stockId);
        if (answers[3].status == 200) {
            EXPECT_EQ(stockNow, json::parse(answers[3].body));
            EXPECT_EQ(stockNow.at("quantity_on_hand"), 15);
            expectedEvents.emplace("update", stockId);
        } else {
            EXPECT_EQ(answers[3].status, 400) << answers[3].body;
            EXPECT_EQ(stockNow, stock) << "a refused increment changed the stock";
        }

        if (answers[4].status == 204) {
            EXPECT_TRUE(stored("suppliers", doomedId).is_null()) << "an answered delete left the record";
            expectedEvents.emplace("delete", doomedId);
        } else {
            EXPECT_EQ(answers[4].status, 400) << answers[4].body;
            EXPECT_EQ(stored("suppliers", doomedId), doomed) << "a refused delete removed the record";
        }

        EXPECT_NE(answers[5].status, 200) << answers[5].body;
        EXPECT_EQ(answers[6].status, 400) << answers[6].body;
        EXPECT_TRUE(stored("items", withdrawn).is_null()) << "a withdrawn change was committed";
        EXPECT_EQ(announced(), expectedEvents) << "announced changes differ from the answered ones";
        EXPECT_EQ(integrityCheck(m_context->paths().database()), "ok");

        if (!struck) {
            // The batch ran whole: every writer got its ordinary answer.
            const std::vector<int> ordinary = {200, 200, 400, 200, 204, 404, 400};
            for (std::size_t i = 0; i < ordinary.size(); ++i)
                EXPECT_EQ(answers[i].status, ordinary[i]) << "writer " << i << ": " << answers[i].body;
            EXPECT_TRUE(json::parse(answers[2].body).at("data").contains("unique_code")) << answers[2].body;
        }
        return struck;
    }

    std::filesystem::path m_dir;
    std::unique_ptr<api::ServerContext> m_context;
    std::unique_ptr<api::App> m_app;
    std::string m_token;
    std::shared_ptr<realtime::EventStream> m_stream;
    long long m_ids = 0;
};

// A batch of creates that fails as a whole, in two ways: its COMMIT is refused (a deferred constraint
// that every insert breaks), or the disk fills up in the middle of it (max_page_count pinned to the
// database's size, so the first insert that needs a new page fails). Every member is answered with
// an error, none of the records is stored or announced, and the writer works again afterwards.
TEST_F(CommitFaults, ABatchThatCannotCommitAnswersEveryMemberWithAnErrorAndStoresNone) {
    const SilencedErrors quiet;
    const struct {
        const char* name;
        std::vector<std::string> fault;  // run on the writer connection before the batch queues
        std::vector<std::string> mend;   // and after it
    } cases[] = {
        {"the commit is refused",
         {"CREATE TEMP TABLE IF NOT EXISTS commit_gate (id TEXT PRIMARY KEY)",
          "CREATE TEMP TABLE IF NOT EXISTS commit_blocker (gate TEXT REFERENCES commit_gate (id) "
          "DEFERRABLE INITIALLY DEFERRED)",
          "CREATE TEMP TRIGGER IF NOT EXISTS block_commit AFTER INSERT ON main.items BEGIN "
          "INSERT INTO commit_blocker VALUES ('nothing'); END"},
         {"DROP TRIGGER temp.block_commit", "DELETE FROM temp.commit_blocker"}},
        {"the disk is full", {"PRAGMA max_page_count = 1"}, {"PRAGMA max_page_count = 1073741823"}},
    };
    constexpr int kMembers = 12;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tag = newId();
        announced();

        std::atomic<bool> holding{false};
        std::atomic<bool> released{false};
        std::thread holder([&] {
            m_context->db().write([&](storage::Connection& writer) {
                for (const auto& sql : c.fault) writer.exec(sql);
                holding = true;
                while (!released) std::this_thread::sleep_for(std::chrono::microseconds(50));
            });
        });
        while (!holding) std::this_thread::sleep_for(std::chrono::microseconds(50));

        // Queued while the holder keeps the writer busy, so that all of them form the next batch.
        std::vector<std::promise<api::Response>> answers(kMembers);
        std::vector<api::Request> requests(kMembers);
        for (int i = 0; i < kMembers; ++i) {
            auto& request = requests[i];
            request.method = "POST";
            request.target = recordsPath("items");
            request.headers = {{"authorization", m_token}, {"content-type", "application/json"}};
            // Large enough that the batch needs pages the full disk cannot give.
            request.body = json{{"business_id", tag},
                                {"name", "member " + std::to_string(i)},
                                {"description", std::string(3000, 'x')}}
                               .dump();
            auto response = m_app->handleAsync(request);
            ASSERT_TRUE(response.later) << "a create answered before its commit";
            response.later([&answer = answers[i]](api::Answer make) { answer.set_value(make()); });
        }
        EXPECT_EQ(m_context->db().queuedWrites(), static_cast<std::size_t>(kMembers));
        released = true;
        holder.join();

        for (int i = 0; i < kMembers; ++i) {
            const auto answer = answers[i].get_future().get();
            EXPECT_EQ(answer.status, 400) << "member " << i << ": " << answer.body;
        }
        m_context->db().write([&](storage::Connection& writer) {
            for (const auto& sql : c.mend) writer.exec(sql);
        });
        const auto list =
            call({"GET", recordsPath("items", "?filter=" + std::string("business_id%3D%22") + tag + "%22"),
                  nullptr});
        ASSERT_EQ(list.status, 200) << list.body;
        EXPECT_EQ(json::parse(list.body).at("totalItems"), 0) << "members of a failed batch were stored";
        EXPECT_TRUE(announced().empty()) << "members of a failed batch were announced";
        EXPECT_EQ(integrityCheck(m_context->paths().database()), "ok");
        EXPECT_FALSE(create("items", {{"business_id", tag}, {"name", "after"}}).is_null());
    }
}

TEST_F(CommitFaults, EveryWriterOfABatchGetsAnErrorOrAStoredRecordWhicheverCallFails) {
    const SilencedErrors quiet;
    const std::pair<faults::Kind, const char*> kinds[] = {
        {faults::Kind::Once, "once"},
        {faults::Kind::RollsBack, "rolling the transaction back"},
        {faults::Kind::FromThenOn, "from then on"}};
    for (const auto& [kind, name] : kinds) {
        long nth = 1;
        for (; nth < 10000; ++nth) {
            SCOPED_TRACE(std::string("call ") + std::to_string(nth) + " failing " + name);
            const bool struck = runOnce(nth, kind);
            if (HasFailure()) return;  // the first broken call tells the story
            if (!struck) break;
        }
        RecordProperty(std::string("calls into SQLite, failing ") + name, static_cast<int>(nth));
        EXPECT_GT(nth, 20) << "the batch made suspiciously few calls into SQLite";
        EXPECT_LT(nth, 10000) << "the fault never stopped striking";
    }
}

}  // namespace
