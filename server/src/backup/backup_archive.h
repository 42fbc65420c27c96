#pragma once
// A backup archive: a zip of a consistent copy of the database, the uploaded files, the mail outbox
// and the signing key, with a manifest that marks it as ours. It holds the signing key, a secret.

#include "storage/data_paths.h"
#include "storage/database.h"

#include <cstdint>
#include <filesystem>

namespace zano::backup {

inline constexpr const char* kManifestEntry = "zano_backup.json";
inline constexpr const char* kManifestFormat = "zano-server-backup";

// Writes the archive to `target` (replacing it), readable by the owner only. The database is copied
// with SQLite's online backup from one read transaction, so writers carry on meanwhile and the copy
// holds exactly the transactions committed before it began. `workDir` receives temporary files.
void writeArchive(storage::Database& db, const storage::DataPaths& paths, const std::filesystem::path& target,
                  const std::filesystem::path& workDir);

// Checks that `archive` is one of ours and whole, then unpacks it into `directory` (created, must not
// exist): the manifest, a signing key, and a database that passes PRAGMA integrity_check, takes this
// server's migrations and holds an administrator. Unpacking stops once more than `maxUnpackedBytes`
// would be written. Throws ArchiveError with the reason otherwise.
void unpackVerified(const std::filesystem::path& archive, const std::filesystem::path& directory,
                    std::uintmax_t maxUnpackedBytes);

}  // namespace zano::backup
