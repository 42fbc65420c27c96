#pragma once
// Restoring a data directory from a backup archive, in two steps that survive a crash between them:
// `stageRestore` checks and unpacks the archive beside the data while the server may still run;
// `applyStagedRestore`, run before the database is opened, puts the replaced data aside and moves the
// unpacked data in. The data put aside stays until `discardReplacedData` runs once the server is up.

#include "storage/data_paths.h"

#include <filesystem>
#include <optional>
#include <string>

namespace zano::backup {

// Refuses (ArchiveError) an archive that is not ours, is damaged, or whose database fails its
// integrity check; nothing of the data directory is touched then.
void stageRestore(const std::filesystem::path& archive, const storage::DataPaths& paths);

// The folder the replaced data went to, when a staged restore was applied.
std::optional<std::filesystem::path> applyStagedRestore(const storage::DataPaths& paths);

// Removes the data put aside by earlier restores; returns how many folders went.
int discardReplacedData(const storage::DataPaths& paths);

}  // namespace zano::backup
