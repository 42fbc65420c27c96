#include "backup/restore.h"

#include "backup/backup_archive.h"
#include "backup/zip_archive.h"

#include <chrono>
#include <ctime>

namespace zano::backup {

namespace fs = std::filesystem;

namespace {

constexpr const char* kAsidePrefix = "replaced-";

fs::path staging(const storage::DataPaths& paths) {
    return paths.root / "restore-staged";
}
fs::path unpacking(const storage::DataPaths& paths) {
    return paths.root / "restore-unpacking";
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

}  // namespace

void stageRestore(const fs::path& archive, const storage::DataPaths& paths) {
    const auto work = unpacking(paths);
    fs::remove_all(work);
    try {
        unpackVerified(archive, work);
    } catch (...) {
        std::error_code ec;
        fs::remove_all(work, ec);
        throw;
    }
    // Only a completely unpacked and checked archive is ever found under the staged name.
    fs::remove_all(staging(paths));
    fs::rename(work, staging(paths));
}

std::optional<fs::path> applyStagedRestore(const storage::DataPaths& paths) {
    std::error_code ec;
    fs::remove_all(unpacking(paths), ec);  // an unpacking cut short is worth nothing
    const auto staged = staging(paths);
    if (!fs::is_directory(staged)) return std::nullopt;

    auto aside = paths.root / (kAsidePrefix + timestamp());
    for (int n = 1; fs::exists(aside); ++n)
        aside = paths.root / (kAsidePrefix + timestamp() + "-" + std::to_string(n));
    fs::create_directory(aside);
    // Every item goes, present in the backup or not: a WAL file left beside another database would
    // be replayed into it.
    for (const auto& item : storage::DataPaths::replacedByRestore()) {
        if (fs::exists(fs::symlink_status(paths.root / item))) fs::rename(paths.root / item, aside / item);
    }
    for (const auto& item : storage::DataPaths::replacedByRestore()) {
        if (fs::exists(fs::symlink_status(staged / item))) fs::rename(staged / item, paths.root / item);
    }
    fs::remove_all(staged);
    return aside;
}

int discardReplacedData(const storage::DataPaths& paths) {
    int removed = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(paths.root, ec)) {
        if (entry.is_directory() && entry.path().filename().string().rfind(kAsidePrefix, 0) == 0) {
            fs::remove_all(entry.path(), ec);
            ++removed;
        }
    }
    return removed;
}

}  // namespace zano::backup
