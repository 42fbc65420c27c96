#pragma once
// The files and folders of a data directory.

#include <filesystem>
#include <vector>

namespace zano::storage {

struct DataPaths {
    std::filesystem::path root;
    std::filesystem::path database() const { return root / "data.db"; }
    std::filesystem::path storage() const { return root / "storage"; }
    std::filesystem::path outbox() const { return root / "outbox"; }
    std::filesystem::path signingKey() const { return root / "signing.key"; }
    std::filesystem::path backups() const { return root / "backups"; }

    // What a restore replaces, relative to the root: the database with its WAL files, the uploaded
    // files, the mail outbox and the signing key. Backups stay where they are.
    static std::vector<std::filesystem::path> replacedByRestore() {
        return {"data.db", "data.db-wal", "data.db-shm", "storage", "outbox", "signing.key"};
    }
};

}  // namespace zano::storage
