/*
 * Makes file changes durable by syncing contents and the folders that name them, reporting failed
 * syncs as ArchiveError.
 */
#include "backup/durable_files.h"

#include "backup/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zano::backup {

namespace fs = std::filesystem;

void syncDirectory(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) throw ArchiveError("cannot open " + folder.string() + ": " + std::strerror(errno));
    const bool ok = ::fsync(fd) == 0;
    // Saved at once, because close() may change errno before the message is built.
    const int error = errno;
    ::close(fd);
    if (!ok) throw ArchiveError("cannot sync " + folder.string() + ": " + std::strerror(error));
}

void syncTree(const fs::path& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_directory() && !entry.is_symlink()) syncDirectory(entry.path());
    // The iterator does not report the starting folder itself, so it is synced separately.
    syncDirectory(folder);
}

void writeFileAtomically(const fs::path& path, const std::string& text) {
    const auto partial = fs::path(path.string() + ".partial");
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw ArchiveError("cannot create " + partial.string() + ": " + std::strerror(errno));
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // The contents must be on disk before the rename; otherwise a power cut could leave the final
    // name on an incomplete file.
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    if (!ok) throw ArchiveError("cannot write " + partial.string());
    fs::rename(partial, path);
    syncDirectory(path.parent_path());
}

std::uintmax_t freeSpace(const fs::path& path) {
    std::error_code ec;
    const auto space = fs::space(path, ec);
    // A failed query counts as no free space.
    return ec ? 0 : space.available;
}

}  // namespace zano::backup
