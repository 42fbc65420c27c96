#include "backup/backup_archive.h"

#include "backup/zip_archive.h"
#include "storage/migrations.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace zano::backup {

namespace fs = std::filesystem;

namespace {

constexpr int kFormatVersion = 1;
constexpr std::size_t kMaxManifestBytes = 64 * 1024;
constexpr std::size_t kMinSecretLength = 32;
constexpr std::size_t kMaxSecretLength = 4096;

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

SqliteHandle openFile(const fs::path& path, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    SqliteHandle db(raw);
    if (rc != SQLITE_OK)
        throw ArchiveError("cannot open " + path.string() + ": " +
                           (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    return db;
}

void execOrThrow(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw ArchiveError(message);
    }
}

// "ok", or the first problem PRAGMA integrity_check names (any SQLite error counts as one).
std::string integrityProblem(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK)
        return sqlite3_errmsg(db);
    std::string first;
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        first = text ? text : "";
    } else {
        first = sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
    return first;
}

void copyDatabase(storage::Database& db, const fs::path& copy) {
    // A connection of its own: the backup reads the whole source inside one read transaction.
    storage::Connection source(db.path(), true);
    auto target = openFile(copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    sqlite3_backup* backup = sqlite3_backup_init(target.get(), "main", source.handle(), "main");
    if (!backup) throw ArchiveError(std::string("cannot copy the database: ") + sqlite3_errmsg(target.get()));
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE || finished != SQLITE_OK)
        throw ArchiveError(std::string("cannot copy the database: ") +
                           sqlite3_errstr(stepped != SQLITE_DONE ? stepped : finished));
    // The copy is one self-contained file: no WAL to carry along.
    execOrThrow(target.get(), "PRAGMA journal_mode=DELETE");
    const auto problem = integrityProblem(target.get());
    if (problem != "ok") throw ArchiveError("the database copy fails its integrity check: " + problem);
}

// Adds the regular files below `folder` under `prefix/` (symbolic links are left out).
void addTree(ZipWriter& zip, const fs::path& folder, const std::string& prefix) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        zip.addFile(prefix + "/" + fs::relative(it->path(), folder).generic_string(), it->path());
    }
}

std::string nowText() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%SZ", &utc);
    return text;
}

// The size a SQLite database file states in its header (page size times page count) when the header
// is whole and its page count known to be current; no bound when that is not known; nothing when the
// bytes are no SQLite header at all.
std::optional<std::uintmax_t> statedDatabaseSize(std::string_view header) {
    constexpr std::string_view kMagic("SQLite format 3\0", 16);
    if (header.size() < 100) {
        if (kMagic.substr(0, header.size()) != header.substr(0, kMagic.size())) return std::nullopt;
        return UINTMAX_MAX;
    }
    if (header.substr(0, kMagic.size()) != kMagic) return std::nullopt;
    const auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(header[i]));
    };
    const auto word = [&](std::size_t i) {
        return byte(i) << 24 | byte(i + 1) << 16 | byte(i + 2) << 8 | byte(i + 3);
    };
    const std::uint32_t pageSize = (byte(16) << 8 | byte(17)) == 1 ? 65536 : (byte(16) << 8 | byte(17));
    // The page count is only current when the file was last written by SQLite 3.7.0 or later, which
    // then also copies the change counter into "version-valid-for".
    if (word(92) != word(24) || word(28) == 0) return UINTMAX_MAX;
    return static_cast<std::uintmax_t>(pageSize) * word(28);
}

// Runs the migrations the server runs at start on the unpacked database, so that a database the
// server could not start on, or would start on without an administrator, is refused now rather than
// after the restart.
void checkServerCanStartOn(const fs::path& database, const std::string& archiveName) {
    try {
        storage::Database db(database.string());
        storage::applySchema(db, storage::Schema::embedded());
        std::int64_t admins = 0;
        db.read([&](storage::Connection& c) {
            auto count = c.prepare("SELECT COUNT(*) FROM _admins");
            if (count.step()) admins = count.integer(0);
        });
        if (admins == 0) throw ArchiveError("the database in " + archiveName + " has no administrator");
    } catch (const storage::DatabaseError& e) {
        throw ArchiveError("the database in " + archiveName + " does not fit this server: " + e.what());
    }
}

}  // namespace

void writeArchive(storage::Database& db, const storage::DataPaths& paths, const fs::path& target,
                  const fs::path& workDir) {
    fs::create_directories(workDir);
    ::chmod(workDir.c_str(), 0700);
    const auto databaseCopy = workDir / "data.db";
    fs::remove(databaseCopy);
    copyDatabase(db, databaseCopy);

    ZipWriter zip(target);
    zip.addBytes(
        kManifestEntry,
        nlohmann::json{{"format", kManifestFormat}, {"version", kFormatVersion}, {"created", nowText()}}.dump(
            2));
    zip.addFile("data.db", databaseCopy);
    zip.addFile("signing.key", paths.signingKey());
    addTree(zip, paths.storage(), "storage");
    addTree(zip, paths.outbox(), "outbox");
    zip.finish();
    ::chmod(target.c_str(), 0600);
    fs::remove(databaseCopy);
}

void unpackVerified(const fs::path& archive, const fs::path& directory, std::uintmax_t maxUnpackedBytes) {
    const std::string name = archive.filename().string();
    ZipReader zip(archive);
    if (!zip.contains(kManifestEntry)) throw ArchiveError(name + " is not a backup of this server");
    const auto manifest = nlohmann::json::parse(zip.read(kManifestEntry, kMaxManifestBytes), nullptr, false);
    if (!manifest.is_object() || manifest.value("format", std::string()) != kManifestFormat)
        throw ArchiveError(name + " is not a backup of this server");
    if (manifest.value("version", 0) != kFormatVersion)
        throw ArchiveError(name + " was made by a newer version of the server");
    if (!zip.contains("data.db") || !zip.contains("signing.key"))
        throw ArchiveError(name + " is incomplete: it lacks the database or the signing key");

    if (!fs::create_directory(directory)) throw ArchiveError(directory.string() + " exists already");
    ::chmod(directory.c_str(), 0700);
    zip.extractAll(directory, maxUnpackedBytes,
                   [&](const std::string& entry, std::string_view firstBytes) -> std::uintmax_t {
                       if (entry == kManifestEntry) return kMaxManifestBytes;
                       if (entry == "signing.key") return kMaxSecretLength;
                       if (entry == "data.db" && !firstBytes.empty()) {
                           if (const auto stated = statedDatabaseSize(firstBytes)) return *stated;
                           throw ArchiveError("the database in " + name + " is no SQLite database");
                       }
                       return maxUnpackedBytes;
                   });

    {
        auto db = openFile(directory / "data.db", SQLITE_OPEN_READONLY);
        const auto problem = integrityProblem(db.get());
        if (problem != "ok") throw ArchiveError("the database in " + name + " is damaged: " + problem);
    }
    if (fs::file_size(directory / "signing.key") < kMinSecretLength)
        throw ArchiveError("the signing key in " + name + " is too short");
    checkServerCanStartOn(directory / "data.db", name);
}

}  // namespace zano::backup
