#pragma once
// Everything a request handler needs: the data directory, the database, the schema and the signing secret.

#include "api/caller_cache.h"
#include "api/sign_in_limiter.h"
#include "backup/backup_service.h"
#include "realtime/broker.h"
#include "storage/data_paths.h"
#include "storage/database.h"
#include "storage/record_store.h"
#include "storage/schema.h"

#include <filesystem>
#include <memory>
#include <string>

namespace zano::api {

using storage::DataPaths;

class ServerContext {
public:
    // Creates the data directory when missing, opens the database and applies the schema.
    explicit ServerContext(const std::filesystem::path& dataDir, realtime::Limits realtimeLimits = {});

    const DataPaths& paths() const { return m_paths; }
    storage::Database& db() { return *m_db; }
    storage::RecordStore& records() { return m_records; }
    const storage::Schema& schema() const { return m_schema; }
    // Server-wide part of every token signing key; kept in the data directory with mode 0600.
    const std::string& secret() const { return m_secret; }
    realtime::Broker& broker() { return m_broker; }
    backup::BackupService& backups() { return *m_backups; }
    CallerCache& callers() { return m_callers; }
    SignInLimits& signIns() { return m_signIns; }

private:
    DataPaths m_paths;
    std::unique_ptr<storage::Database> m_db;
    storage::RecordStore m_records;
    const storage::Schema& m_schema;
    std::string m_secret;
    realtime::Broker m_broker;
    std::unique_ptr<backup::BackupService> m_backups;
    CallerCache m_callers;
    SignInLimits m_signIns;
};

}  // namespace zano::api
