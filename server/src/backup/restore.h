#pragma once
// Restoring a data directory from a backup archive, in two steps that survive a crash at any point:
// `stageRestore` checks and unpacks the archive beside the data while the server may still run;
// `applyStagedRestore`, run before the database is opened, swaps the unpacked data in under a journal
// and keeps the replaced data in a folder of its own until the operator discards it.

#include "storage/data_paths.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zano::backup {

// Refuses (ArchiveError) an archive that is not ours, is damaged, whose database the server could not
// start on, or that would unpack to more than `maxUnpackedBytes` (0: nine tenths of the free space of
// the data directory's file system); nothing of the data directory is touched then.
void stageRestore(const std::filesystem::path& archive, const storage::DataPaths& paths,
                  std::uintmax_t maxUnpackedBytes = 0);

// Puts the staged data in place, or finishes a swap a crash interrupted; returns the folder the
// replaced data went to, when there was anything to do. `afterEachStep`, when set, runs after every
// step that changes the directory (tests throw from it to stand for a crash there).
std::optional<std::filesystem::path> applyStagedRestore(const storage::DataPaths& paths,
                                                        const std::function<void()>& afterEachStep = {});

// The folders holding data replaced by restores, oldest first.
std::vector<std::filesystem::path> replacedData(const storage::DataPaths& paths);

// Removes the data replaced by restores and returns how many folders went. Throws ArchiveError while
// a swap is unfinished (the server has not started since it was interrupted).
int discardReplacedData(const storage::DataPaths& paths);

}  // namespace zano::backup
