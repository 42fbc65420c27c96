#pragma once
// File-system steps that survive a power cut: a rename or a new file only counts once the folder
// holding it has been synced.

#include <cstdint>
#include <filesystem>
#include <string>

namespace zano::backup {

// fsync of a folder, so that the names created, renamed or removed in it are on disk. Throws
// ArchiveError.
void syncDirectory(const std::filesystem::path& folder);
// syncDirectory on `folder` and every folder below it.
void syncTree(const std::filesystem::path& folder);
// Replaces `path` with `text` in one step: a file that is either the old or the whole new one.
void writeFileAtomically(const std::filesystem::path& path, const std::string& text);
// The bytes an unprivileged process may still write on the file system that holds `path`.
std::uintmax_t freeSpace(const std::filesystem::path& path);

}  // namespace zano::backup
