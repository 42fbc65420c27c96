#include "backup/restore.h"

#include "backup/backup_archive.h"
#include "backup/durable_files.h"
#include "backup/zip_archive.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>

namespace zano::backup {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAsidePrefix = "replaced-";
// The journal names the folder receiving the replaced data and the phase the swap is in: "aside"
// while the current data moves out, "in" while the staged data moves in. Every move is a rename, so
// each item is wholly in one place or the other, and a swap resumed in the same phase ends the same.
constexpr const char* kPhaseAside = "aside";
constexpr const char* kPhaseIn = "in";

fs::path staging(const storage::DataPaths& paths) {
    return paths.root / "restore-staged";
}
fs::path unpacking(const storage::DataPaths& paths) {
    return paths.root / "restore-unpacking";
}
fs::path journalPath(const storage::DataPaths& paths) {
    return paths.root / "restore-journal";
}

std::string timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &utc);
    return text;
}

bool isAsideName(const std::string& name) {
    return name.rfind(kAsidePrefix, 0) == 0 && name.find('/') == std::string::npos && name != "." &&
           name != "..";
}

struct Journal {
    std::string aside;  // a folder name directly below the data directory
    std::string phase;
};

std::optional<Journal> readJournal(const storage::DataPaths& paths) {
    std::ifstream in(journalPath(paths));
    if (!in) return std::nullopt;
    Journal journal;
    std::getline(in, journal.aside);
    std::getline(in, journal.phase);
    if (!isAsideName(journal.aside) || (journal.phase != kPhaseAside && journal.phase != kPhaseIn))
        throw ArchiveError(journalPath(paths).string() +
                           " is damaged; the data directory needs looking at by hand");
    return journal;
}

void writeJournal(const storage::DataPaths& paths, const Journal& journal) {
    writeFileAtomically(journalPath(paths), journal.aside + "\n" + journal.phase + "\n");
}

bool present(const fs::path& path) {
    return fs::exists(fs::symlink_status(path));
}

// Moves every item of the data that `from` holds into `to`, one rename each.
void moveItems(const fs::path& from, const fs::path& to, const std::function<void()>& step) {
    for (const auto& item : storage::DataPaths::replacedByRestore()) {
        if (!present(from / item)) continue;
        fs::rename(from / item, to / item);
        step();
    }
    syncDirectory(from);
    syncDirectory(to);
}

}  // namespace

void stageRestore(const fs::path& archive, const storage::DataPaths& paths, std::uintmax_t maxUnpackedBytes) {
    const auto work = unpacking(paths);
    fs::remove_all(work);
    if (maxUnpackedBytes == 0) maxUnpackedBytes = freeSpace(paths.root) / 10 * 9;
    try {
        unpackVerified(archive, work, maxUnpackedBytes);
        syncTree(work);
    } catch (...) {
        std::error_code ec;
        fs::remove_all(work, ec);
        throw;
    }
    // Only a completely unpacked and checked archive is ever found under the staged name.
    fs::remove_all(staging(paths));
    fs::rename(work, staging(paths));
    syncDirectory(paths.root);
}

std::optional<fs::path> applyStagedRestore(const storage::DataPaths& paths,
                                           const std::function<void()>& afterEachStep) {
    const auto step = [&afterEachStep] {
        if (afterEachStep) afterEachStep();
    };
    std::error_code ec;
    fs::remove_all(unpacking(paths), ec);  // an unpacking cut short is worth nothing
    const auto staged = staging(paths);

    auto journal = readJournal(paths);
    if (!journal) {
        if (!fs::is_directory(staged)) return std::nullopt;
        auto name = kAsidePrefix + timestamp();
        for (int n = 1; present(paths.root / name); ++n)
            name = kAsidePrefix + timestamp() + "-" + std::to_string(n);
        // The folder is named in the journal before it exists, so that no crash leaves one unaccounted for.
        journal = Journal{name, kPhaseAside};
        writeJournal(paths, *journal);
        step();
    }
    const auto aside = paths.root / journal->aside;
    if (journal->phase == kPhaseAside) {
        // Every item goes, present in the backup or not: a WAL file left beside another database
        // would be replayed into it.
        fs::create_directories(aside);
        syncDirectory(paths.root);
        moveItems(paths.root, aside, step);
        journal->phase = kPhaseIn;
        writeJournal(paths, *journal);
        step();
    }
    if (fs::is_directory(staged)) {
        moveItems(staged, paths.root, step);
        fs::remove_all(staged);
        syncDirectory(paths.root);
        step();
    }
    fs::remove(journalPath(paths));
    syncDirectory(paths.root);
    return aside;
}

std::vector<fs::path> replacedData(const storage::DataPaths& paths) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(paths.root, ec))
        if (entry.is_directory() && isAsideName(entry.path().filename().string()))
            found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

int discardReplacedData(const storage::DataPaths& paths) {
    if (present(journalPath(paths)))
        throw ArchiveError("a restore is being put in place; start the server first to finish it");
    int removed = 0;
    for (const auto& folder : replacedData(paths)) {
        fs::remove_all(folder);
        ++removed;
    }
    if (removed > 0) syncDirectory(paths.root);
    return removed;
}

}  // namespace zano::backup
