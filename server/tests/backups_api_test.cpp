// Backups through the API and the command line: who may use them, which names are refused, a backup
// taken under concurrent writes that restores whole, and damaged or foreign archives refused without
// touching the data.

#include "backup/zip_archive.h"
#include "test_server.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace zano::testing;
using namespace std::chrono_literals;

// Returns the first row of SQLite's own check, which is "ok" for a sound database. "cannot open"
// is also what comes back when the file opens but the check cannot be prepared or stepped, as with
// a file that is not a database.
std::string integrityCheck(const fs::path& database) {
    sqlite3* db = nullptr;
    std::string result = "cannot open";
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK &&
            sqlite3_step(st) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        // Finalizing a null statement does nothing, so this holds when the prepare failed. The
        // handle is closed even after a failed open, because SQLite can hand one out then too.
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return result;
}

// Binary mode keeps the bytes as they are, which the archive comparisons rely on. A file that
// cannot be opened gives an empty string and no error.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The ids of a table of a database file that a restore put aside (its WAL beside it).
std::set<std::string> idsIn(const fs::path& database, const std::string& table) {
    std::set<std::string> ids;
    sqlite3* db = nullptr;
    // Opened read-write because a database with a WAL beside it may need its log recovered and its
    // shared-memory file made before it can be read. A failure to open or prepare leaves the set
    // empty, so a lookup in the result fails.
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        const std::string sql = "SELECT id FROM \"" + table + "\"";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
            while (sqlite3_step(st) == SQLITE_ROW)
                ids.insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return ids;
}

std::string tempDir() {
    std::string pattern = (fs::temp_directory_path() / "zano-backup-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

class Backups : public ::testing::Test {
protected:
    // The bcrypt cost goes into the environment before the server is created, and the final 0
    // leaves a value that is already set alone.
    void SetUp() override {
        ::setenv("ZANO_BCRYPT_COST", "4", 0);
        server = std::make_unique<TestServer>();
        admin = server->adminToken();
    }
    // The error_code overload keeps a folder that cannot be removed from throwing out of the
    // clean-up.
    void TearDown() override {
        std::error_code ec;
        for (const auto& dir : scratch) fs::remove_all(dir, ec);
    }

    // Records the folder as it hands out its path, so TearDown removes it even after a failed
    // ASSERT.
    std::string scratchDir() { return scratch.emplace_back(tempDir()); }
    // rfind with position 0 can match only at the start of the name, so == 0 is a prefix test.
    std::vector<fs::path> replacedFolders() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(server->dataDir()))
            if (entry.path().filename().string().rfind("replaced-", 0) == 0) found.push_back(entry.path());
        return found;
    }
    fs::path backupFile(const std::string& key) const {
        return fs::path(server->dataDir()) / "backups" / key;
    }

    std::string fileToken(const std::string& token) const {
        const auto r = server->client().postJson("/api/files/token", json::object(), token);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json().value("token", "");
    }

    std::string userToken() const {
        const auto api = server->client();
        createRecord(api, admin, "user",
                     {{"email", "clerk@example.com"},
                      {"password", "user-password-1"},
                      {"passwordConfirm", "user-password-1"}});
        const auto r = api.postJson("/api/collections/user/auth-with-password",
                                    {{"identity", "clerk@example.com"}, {"password", "user-password-1"}});
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json().value("token", "");
    }

    // Every supplier id the server holds.
    std::set<std::string> supplierIds() const {
        std::set<std::string> ids;
        const auto api = server->client();
        // Pages until one holds fewer than 500 items. With 1000 suppliers that takes three
        // requests, of 500, 500 and 0 items. An answer without items makes at() throw, so a failed
        // request cannot loop for ever.
        for (int page = 1;; ++page) {
            const auto r = api.get(
                recordsPath("suppliers", "?perPage=500&fields=id&page=" + std::to_string(page)), admin);
            EXPECT_EQ(r.status, 200) << r.body;
            const auto items = r.json().at("items");
            for (const auto& item : items) ids.insert(item.at("id").get<std::string>());
            if (items.size() < 500) return ids;
        }
    }

    std::unique_ptr<TestServer> server;
    std::string admin;
    std::vector<std::string> scratch;
};

TEST_F(Backups, OnlyAdministratorsReachThem) {
    const auto api = server->client();
    // The backup exists before the refusals are tried, so a 401 or 403 for kept.zip cannot be put
    // down to a missing file.
    ASSERT_EQ(api.postJson("/api/backups", {{"name", "kept.zip"}}, admin).status, 204);
    const std::string user = userToken();

    struct Route {
        std::string method, target;
    };
    const std::vector<Route> routes = {{"GET", "/api/backups"},
                                       {"POST", "/api/backups"},
                                       {"POST", "/api/backups/upload"},
                                       {"DELETE", "/api/backups/kept.zip"},
                                       {"POST", "/api/backups/kept.zip/restore"}};
    for (const auto& route : routes) {
        EXPECT_EQ(api.raw(route.method, route.target, "{}", "application/json").status, 401) << route.target;
        EXPECT_EQ(api.raw(route.method, route.target, "{}", "application/json", user).status, 403)
            << route.target;
    }
    // The download wants an administrator's file token: no token, an auth token or a user's file token
    // are all refused.
    for (const std::string& token : {std::string(), admin, fileToken(user)})
        EXPECT_EQ(api.get("/api/backups/kept.zip?token=" + urlEncode(token)).status, 403);
    const auto download = api.get("/api/backups/kept.zip?token=" + urlEncode(fileToken(admin)));
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.body, readFile(backupFile("kept.zip")));
    EXPECT_TRUE(fs::exists(backupFile("kept.zip")));
    EXPECT_EQ(fs::status(backupFile("kept.zip")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    const auto health = api.get("/api/health", admin).json();
    EXPECT_EQ(health["data"]["canBackup"], true);
    const auto list = api.get("/api/backups", admin).json();
    // An ASSERT because list[0] below needs an element. The exact count also shows that the
    // refused POST requests added no backup.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["key"], "kept.zip");
    EXPECT_EQ(list[0]["size"], fs::file_size(backupFile("kept.zip")));
}

TEST_F(Backups, NamesThatLeaveTheBackupsFolderAreRefused) {
    const auto api = server->client();
    // In turn: a parent folder, an absolute path, a subfolder, the parent itself, capital letters
    // and a wrong extension.
    for (const std::string name : {"../evil.zip", "/tmp/evil.zip", "a/b.zip", "..", "UPPER.zip", "x.tar"}) {
        const auto r = api.postJson("/api/backups", {{"name", name}}, admin);
        EXPECT_EQ(r.status, 400) << name;
        EXPECT_EQ(r.json()["data"]["name"]["code"], "validation_match_invalid") << name;
    }
    const auto upload =
        api.multipart("POST", "/api/backups/upload",
                      {{"file", "PK\x03\x04 not really", "../evil.zip", "application/zip"}}, admin);
    EXPECT_EQ(upload.status, 400) << upload.body;

    const std::string token = urlEncode(fileToken(admin));
    // %2F decodes to a slash and %2E to a dot, so "..%2Fsigning.key" becomes ../signing.key, which
    // seen from the backups folder is the server's own key. Download, delete and restore are tried
    // alike.
    for (const std::string key : {"..%2Fsigning.key", "%2E%2E%2Fdata.db", "%2Fetc%2Fpasswd", ".."}) {
        EXPECT_EQ(api.get("/api/backups/" + key + "?token=" + token).status, 400) << key;
        EXPECT_EQ(api.del("/api/backups/" + key, admin).status, 400) << key;
        EXPECT_EQ(api.postJson("/api/backups/" + key + "/restore", json::object(), admin).status, 400) << key;
    }
    // The delete of ../signing.key would have hit this file, and ../evil.zip would have landed one
    // level above backups, in the data directory.
    EXPECT_TRUE(fs::exists(fs::path(server->dataDir()) / "signing.key"));
    EXPECT_FALSE(fs::exists(fs::path(server->dataDir()) / "evil.zip"));
    EXPECT_EQ(api.get("/api/backups", admin).json(), json::array());
}

TEST_F(Backups, TakenUnderConcurrentWritesRestoresEveryAcknowledgedRecord) {
    const auto api = server->client();
    std::mutex mutex;
    std::vector<std::string> acknowledged;
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 8; ++w) {
        writers.emplace_back([&, w] {
            const auto client = server->client();
            // stop is read between requests only, so a write in flight is finished and its answer
            // recorded before the thread ends.
            for (int i = 0; !stop; ++i) {
                const auto r = client.postJson(
                    recordsPath("suppliers"),
                    {{"supplier_name", "w" + std::to_string(w) + "-" + std::to_string(i)}}, admin);
                if (r.status != 200) {
                    ++failures;
                    continue;
                }
                // The lock covers the list and not the request, so the eight writers really do
                // write at the same time.
                std::lock_guard lock(mutex);
                acknowledged.push_back(r.json().at("id"));
            }
        });
    }
    std::this_thread::sleep_for(300ms);
    std::vector<std::string> beforeBackup;
    {
        // Copied before the backup is asked for: these ids were acknowledged by then and must all
        // be in it. A record acknowledged later may fall on either side, so it is not required.
        std::lock_guard lock(mutex);
        beforeBackup = acknowledged;
    }
    const auto taken = api.postJson("/api/backups", {{"name", "under-load.zip"}}, admin);
    std::this_thread::sleep_for(200ms);
    stop = true;
    for (auto& t : writers) t.join();
    // Checked only after the joins. A failed ASSERT returns from the test, and destroying a
    // std::thread that is still joinable ends the whole process.
    ASSERT_EQ(taken.status, 204) << taken.body;
    EXPECT_EQ(failures, 0);
    // At least nine ids from eight writers mean that some writer had already finished a second
    // write.
    ASSERT_GT(beforeBackup.size(), 8u);
    ASSERT_GT(acknowledged.size(), beforeBackup.size()) << "the writers stopped before the backup";

    // The newcomer's way back: a new data directory, one command, the server started on it.
    const auto restoredDir = scratchDir();
    std::string output;
    ASSERT_EQ(runServerCli({"restore", backupFile("under-load.zip").string(), "--dir", restoredDir}, &output),
              0)
        << output;
    EXPECT_EQ(integrityCheck(fs::path(restoredDir) / "data.db"), "ok");
    // The new server is created before the assignment destroys the old one, so both exist for a
    // moment, on different directories.
    server = std::make_unique<TestServer>(restoredDir);
    const auto restored = supplierIds();
    for (const auto& id : beforeBackup)
        EXPECT_TRUE(restored.count(id)) << id << " acknowledged before the backup is missing";
    EXPECT_LE(restored.size(), acknowledged.size());
    // The signing key came back too: tokens issued before still verify.
    EXPECT_EQ(server->client().get("/api/backups", admin).status, 200);
}

// The nice value of the main thread of process `pid` (Linux keeps one per thread).
int mainThreadNice(int pid) {
    // The command name may itself hold spaces and parentheses, so the split below starts after the
    // last closing one; the + 2 skips it and the space behind it.
    const std::string stat =
        readFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    // The fields after the command's closing parenthesis start with the state, field 3; nice is 19.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    // Field 3 is read at i = 3 and field 19 at i = 19, so after 17 reads the nice value is what
    // remains in field.
    for (int i = 3; i <= 19 && fields >> field; ++i) {
    }
    return std::stoi(field);
}

TEST_F(Backups, RestoreThroughTheApiBringsTheServerBackOnTheBackup) {
    const int startedAt = ::getpriority(PRIO_PROCESS, 0);
    const auto api = server->client();
    // One record on each side of the backup: afterwards kept must be there and later must be gone.
    const auto kept = createRecord(api, admin, "suppliers", {{"supplier_name", "kept"}});
    ASSERT_EQ(api.postJson("/api/backups", {{"name", "before.zip"}}, admin).status, 204);
    const auto later = createRecord(api, admin, "suppliers", {{"supplier_name", "later"}});

    ASSERT_EQ(api.postJson("/api/backups/before.zip/restore", json::object(), admin).status, 204);
    // The server restarts on the same address; until it is back, requests may fail.
    int laterStatus = 0;
    // Waits at most 100 times 100 ms, about 10 seconds plus the requests. The server still answers
    // 200 for later until the restore takes effect, so 404 is the sign that the restored data is
    // being served; failed connections are swallowed and tried again.
    for (int i = 0; i < 100 && laterStatus != 404; ++i) {
        std::this_thread::sleep_for(100ms);
        try {
            laterStatus =
                api.get(recordsPath("suppliers", "/" + later.at("id").get<std::string>()), admin).status;
        } catch (const std::exception&) {
        }
    }
    EXPECT_EQ(laterStatus, 404);
    EXPECT_EQ(api.get(recordsPath("suppliers", "/" + kept.at("id").get<std::string>()), admin).status, 200);
    EXPECT_EQ(api.get("/api/health", admin).json()["data"]["canBackup"], true);
    EXPECT_EQ(integrityCheck(fs::path(server->dataDir()) / "data.db"), "ok");
    // The restart was asked for by a handler thread, whose lowered priority the new process must not
    // inherit.
    EXPECT_EQ(mainThreadNice(server->pid()), startedAt);

    // The replaced data is kept, the later record in it, until the operator discards it.
    const auto replaced = replacedFolders();
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(idsIn(replaced[0] / "data.db", "suppliers").count(later.at("id").get<std::string>()), 1u);
    server->restart();
    EXPECT_EQ(replacedFolders().size(), 1u) << "a start does not discard the replaced data";
    std::string output;
    // Run while the server is up: discarding is accepted then, whereas restoring from the command
    // line is refused for a directory in use.
    EXPECT_EQ(runServerCli({"restore", "--discard-replaced", "--dir", server->dataDir()}, &output), 0)
        << output;
    EXPECT_TRUE(replacedFolders().empty());
    EXPECT_EQ(
        server->client().get(recordsPath("suppliers", "/" + kept.at("id").get<std::string>()), admin).status,
        200);
}

TEST_F(Backups, DamagedOrForeignArchivesAreRefusedAndNothingIsReplaced) {
    const auto api = server->client();
    const auto record = createRecord(api, admin, "suppliers", {{"supplier_name", "precious"}});
    ASSERT_EQ(api.postJson("/api/backups", {{"name", "good.zip"}}, admin).status, 204);
    const std::string good = readFile(backupFile("good.zip"));

    // Complementing a byte always changes it, so 64 bytes a third of the way in are certain to
    // differ while the length stays the same.
    std::string damaged = good;
    for (std::size_t i = damaged.size() / 3; i < damaged.size() / 3 + 64; ++i)
        damaged[i] = static_cast<char>(~damaged[i]);
    const auto foreignPath = fs::path(scratchDir()) / "foreign.zip";
    {
        // This archive lacks zano_backup.json, and its data.db is plain text. The block ends the
        // writer's life before the file is read back below.
        zano::backup::ZipWriter zip(foreignPath);
        zip.addBytes("data.db", "not a database");
        zip.addBytes("signing.key", std::string(50, 'k'));
        zip.finish();
    }
    // A whole archive of ours whose database has a damaged page.
    const auto damagedDatabasePath = fs::path(scratch.back()) / "damaged-db.zip";
    {
        zano::backup::ZipReader original(backupFile("good.zip"));
        std::string database = original.read("data.db", 64 << 20);
        // The bytes 8192 to 12287 overwritten next must lie inside the database, with more than
        // 4096 bytes after them. With pages of 4096 bytes, that is the whole third page.
        ASSERT_GT(database.size(), 16384u);
        for (std::size_t i = 8192; i < 12288; ++i) database[i] = static_cast<char>(i * 7);
        // Zipping the damaged bytes anew gives the entry a matching checksum, so the archive
        // itself reads well and only a look into the database can find the damage.
        zano::backup::ZipWriter zip(damagedDatabasePath);
        zip.addBytes("zano_backup.json", original.read("zano_backup.json", 65536));
        zip.addBytes("data.db", database);
        zip.addBytes("signing.key", original.read("signing.key", 1024));
        zip.finish();
    }
    // A zip keeps its directory of entries at the end, so the first half of the file has lost it.
    const std::vector<std::pair<std::string, std::string>> archives = {
        {"damaged-db.zip", readFile(damagedDatabasePath)},
        {"damaged.zip", damaged},
        {"foreign.zip", readFile(foreignPath)},
        {"truncated.zip", good.substr(0, good.size() / 2)}};

    for (const auto& [name, bytes] : archives) {
        ASSERT_EQ(
            api.multipart("POST", "/api/backups/upload", {{"file", bytes, name, "application/zip"}}, admin)
                .status,
            204)
            << name;
        const auto r = api.postJson("/api/backups/" + name + "/restore", json::object(), admin);
        EXPECT_EQ(r.status, 400) << name << ": " << r.body;
    }
    EXPECT_EQ(api.get(recordsPath("suppliers", "/" + record.at("id").get<std::string>()), admin).status, 200);
    EXPECT_EQ(api.get("/api/health", admin).json()["data"]["canBackup"], true);

    // Offline the same: the command fails and the data directory is as it was.
    server->stop();
    const fs::path dataDir = server->dataDir();
    // Read once the server has stopped, so that only the restore commands could change the file
    // before the comparison below.
    const std::string databaseBefore = readFile(dataDir / "data.db");
    for (const auto& [name, bytes] : archives) {
        std::string output;
        EXPECT_NE(runServerCli({"restore", backupFile(name).string(), "--dir", dataDir.string()}, &output), 0)
            << name;
        EXPECT_NE(output.find("nothing was restored"), std::string::npos) << output;
    }
    EXPECT_EQ(readFile(dataDir / "data.db"), databaseBefore);
    // A refused restore must leave behind nothing whose name starts with replaced- or restore-.
    for (const auto& entry : fs::directory_iterator(dataDir)) {
        const auto n = entry.path().filename().string();
        EXPECT_TRUE(n.rfind("replaced-", 0) == std::string::npos &&
                    n.rfind("restore-", 0) == std::string::npos)
            << n;
    }
    server->restart();
    EXPECT_EQ(server->client()
                  .get(recordsPath("suppliers", "/" + record.at("id").get<std::string>()), admin)
                  .status,
              200);
}

TEST_F(Backups, OfflineRestoreRefusesADirectoryInUse) {
    // The fixture's server is left running on purpose: the command must fail and tell the operator
    // to stop it.
    ASSERT_EQ(server->client().postJson("/api/backups", {{"name", "b.zip"}}, admin).status, 204);
    std::string output;
    EXPECT_NE(runServerCli({"restore", backupFile("b.zip").string(), "--dir", server->dataDir()}, &output),
              0);
    EXPECT_NE(output.find("stop it first"), std::string::npos) << output;
}

// Writers keep writing while a restore goes through the API: from its acceptance every write is
// refused with 503 until the restart, so each write the writers were told was saved is in the restored
// data or in the data the restore put aside, and none they were told was refused is in either.
TEST_F(Backups, ARestoreUnderWritersLosesNoAcknowledgedWrite) {
    const auto api = server->client();
    createRecord(api, admin, "suppliers", {{"supplier_name", "before"}});
    ASSERT_EQ(api.postJson("/api/backups", {{"name", "point.zip"}}, admin).status, 204);

    std::mutex mutex;
    // Writes are tracked by name and not by id, since a refused write never gets an id to look
    // for.
    std::set<std::string> acknowledged, refused;
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            const auto client = server->client();
            for (int i = 0; !stop; ++i) {
                const std::string name = "w" + std::to_string(w) + "-" + std::to_string(i);
                HttpResponse r;
                try {
                    r = client.postJson(recordsPath("suppliers"), {{"supplier_name", name}}, admin);
                } catch (const std::exception&) {
                    std::this_thread::sleep_for(
                        20ms);  // restarting: the outcome is unknown, never acknowledged
                    continue;
                }
                std::lock_guard lock(mutex);
                if (r.status == 200) acknowledged.insert(name);
                if (r.status == 503) {
                    EXPECT_EQ(r.json()["code"], 503) << r.body;
                    refused.insert(name);
                }
            }
        });
    }
    std::this_thread::sleep_for(200ms);
    // The answer is only stored here and checked after the joins, as the writers are still
    // running.
    const auto restore = api.postJson("/api/backups/point.zip/restore", json::object(), admin);
    // Back once a write is acknowledged again after refusals.
    for (int i = 0; i < 200; ++i) {
        // The sleep comes before the lock, so the writers can record their answers in between. At
        // most 200 rounds are made, which is 10 seconds of sleep.
        std::this_thread::sleep_for(50ms);
        std::lock_guard lock(mutex);
        // acknowledged can already hold names from before the restore, so the two sets alone do
        // not show that the server is back. The write of "after" decides: while writes are refused
        // it gets 503 and the loop goes on.
        if (!refused.empty() && acknowledged.size() > 0) {
            try {
                if (api.get("/api/health").status == 200 &&
                    api.postJson(recordsPath("suppliers"), {{"supplier_name", "after"}}, admin).status == 200)
                    break;
            } catch (const std::exception&) {
            }
        }
    }
    stop = true;
    for (auto& t : writers) t.join();
    ASSERT_EQ(restore.status, 204) << restore.body;
    ASSERT_FALSE(refused.empty()) << "no write came between the acceptance and the restart";

    const auto replaced = replacedFolders();
    ASSERT_EQ(replaced.size(), 1u);
    std::set<std::string> saved;
    // Gathers the names of the live database and of the one put aside. Writes saved before the
    // restore are in the second, those saved after the restart in the first.
    for (const auto& database : {fs::path(server->dataDir()) / "data.db", replaced[0] / "data.db"}) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT supplier_name FROM suppliers", -1, &st, nullptr), SQLITE_OK);
        while (sqlite3_step(st) == SQLITE_ROW)
            saved.insert(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    // A name whose request threw is in neither set and may have been saved or not.
    for (const auto& name : acknowledged)
        EXPECT_TRUE(saved.count(name)) << name << " was acknowledged and is lost";
    for (const auto& name : refused) EXPECT_FALSE(saved.count(name)) << name << " was refused and is saved";
}

// Archives that are whole zips of ours and still must not be restored: each is refused with
// PocketBase's 400 shape before the answer, and the data stays as it was.
TEST_F(Backups, ArchivesTheServerCouldNotRunOnAreRefused) {
    // Replaces the fixture's server by one with a restore limit of 8388608 bytes, 8 times 1024
    // times 1024. The admin token was issued by the former server, so a new one is fetched.
    server = std::make_unique<TestServer>(std::string(),
                                          std::vector<std::string>{"--restore-size-limit", "8388608"});
    admin = server->adminToken();
    const auto api = server->client();
    const auto record = createRecord(api, admin, "suppliers", {{"supplier_name", "precious"}});
    ASSERT_EQ(api.postJson("/api/backups", {{"name", "good.zip"}}, admin).status, 204);
    // Stays open for the whole test, because the helper below reads data.db from it again on each
    // call.
    zano::backup::ZipReader good(backupFile("good.zip"));
    const std::string manifest = good.read("zano_backup.json", 65536);
    const std::string key = good.read("signing.key", 1024);
    const auto work = fs::path(scratchDir());

    // A database that passes its integrity check, changed by `sql`.
    const auto database = [&](const std::string& sql) {
        const auto path = work / "changed.db";
        fs::remove(path);
        std::ofstream(path, std::ios::binary) << good.read("data.db", 64 << 20);
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        // Closing the last connection to a WAL database moves its log into the main file, so the
        // bytes read below hold the change.
        sqlite3_close(db);
        // Shows that the change left the database whole, so the refusal has to come from its
        // contents.
        EXPECT_EQ(integrityCheck(path), "ok");
        return readFile(path);
    };
    struct Case {
        std::string name, database, reason;
    };
    const std::vector<Case> cases = {
        {"empty-database.zip", "", "no administrator"},
        {"items-a-view.zip", database("DROP TABLE items; CREATE VIEW items AS SELECT 'x' AS id"),
         "does not fit"},
        {"no-administrator.zip", database("DELETE FROM _admins"), "no administrator"},
        // 64 MiB of zeros deflate to a few dozen KiB: far past the 8 MiB this server allows.
        {"bomb.zip", std::string(64 << 20, '\0'), "more than allowed"},
        // Within the limit, but longer than the database's own header says it is.
        {"grown-database.zip", good.read("data.db", 64 << 20) + std::string(4 << 20, '\0'),
         "beyond its stated size"},
        {"not-a-database.zip", std::string(1 << 20, '\0'), "no SQLite database"},
    };
    for (const auto& c : cases) {
        const auto path = work / c.name;
        {
            // The manifest and key are those of the good backup, so data.db is the only entry that
            // can cause the refusal.
            zano::backup::ZipWriter zip(path);
            zip.addBytes("zano_backup.json", manifest);
            zip.addBytes("data.db", c.database);
            zip.addBytes("signing.key", key);
            zip.finish();
        }
        ASSERT_EQ(api.multipart("POST", "/api/backups/upload",
                                {{"file", readFile(path), c.name, "application/zip"}}, admin)
                      .status,
                  204)
            << c.name;
        const auto r = api.postJson("/api/backups/" + c.name + "/restore", json::object(), admin);
        EXPECT_EQ(r.status, 400) << c.name << ": " << r.body;
        EXPECT_EQ(r.json()["code"], 400) << r.body;
        // A bare 400 would also pass if some other check had refused the archive, so the message
        // must hold this case's reason.
        EXPECT_NE(r.json()["data"]["key"]["message"].get<std::string>().find(c.reason), std::string::npos)
            << c.name << ": " << r.body;
    }
    EXPECT_EQ(api.get(recordsPath("suppliers", "/" + record.at("id").get<std::string>()), admin).status, 200);
    EXPECT_EQ(api.get("/api/health", admin).json()["data"]["canBackup"], true);
    // An accepted restore makes the server answer writes with 503 until it restarts; a refused one
    // must not leave it so.
    EXPECT_EQ(
        createRecord(api, admin, "suppliers", {{"supplier_name", "still writable"}}).at("supplier_name"),
        "still writable");
    for (const auto& entry : fs::directory_iterator(server->dataDir()))
        EXPECT_NE(entry.path().filename().string().rfind("restore-", 0), 0u) << entry.path();
}

}  // namespace
