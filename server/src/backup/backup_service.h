#pragma once
// The backups of one data directory: listing, taking, storing uploaded ones, deleting, restoring,
// and the schedule. One backup or restore runs at a time.

#include "backup/cron_schedule.h"
#include "storage/data_paths.h"
#include "storage/database.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace zano::backup {

struct BackupError : std::runtime_error {
    enum class Kind { Busy, InvalidName, Exists, NotFound, InUse, Failed };
    BackupError(Kind kind, const std::string& message) : std::runtime_error(message), kind(kind) {}
    Kind kind;
};

struct BackupInfo {
    std::string key;
    std::uintmax_t size = 0;
    std::string modified;  // "YYYY-MM-DD HH:MM:SS.mmmZ"
};

struct ScheduleOptions {
    std::optional<CronSchedule> cron;
    int maxKeep = 0;                   // automatic backups kept; 0 keeps them all
    std::filesystem::path copyFolder;  // receives a copy of every backup taken, when set
};

class BackupService {
public:
    BackupService(storage::Database& db, storage::DataPaths paths);
    ~BackupService();
    BackupService(const BackupService&) = delete;
    BackupService& operator=(const BackupService&) = delete;

    // Removes what a backup cut short left behind; only for the process that owns the data directory.
    void discardPartialFiles();

    std::vector<BackupInfo> list() const;
    bool canStart() const;

    // Takes a backup named `name` (a default name when empty) and returns its key.
    std::string create(const std::string& name);
    void saveUpload(const std::string& name, const std::string& bytes);
    void remove(const std::string& key);
    // The file of an existing backup; throws NotFound.
    std::filesystem::path fileOf(const std::string& key) const;
    // Checks and unpacks the backup beside the data, then has `restartHook` bring the server back on
    // it. No other backup or restore can start afterwards.
    void restore(const std::string& key);

    // Called (on a thread of its own) once a restore is staged; it restarts the server.
    void setRestartHook(std::function<void()> hook) { m_restartHook = std::move(hook); }
    void setSchedule(ScheduleOptions options) { m_schedule = std::move(options); }
    // The most a restored archive may unpack to; 0 leaves it to the free space at the time.
    void setRestoreLimit(std::uintmax_t bytes) { m_restoreLimit = bytes; }
    // Runs the schedule set, when there is anything to run, on a thread of its own: once at start
    // (catching up a run missed while the server was down), then at the start of every minute.
    void startSchedule();

    // Runs the schedule's work for the minute `now`: the backup when due, rotation and copies still owed.
    void runScheduled(std::chrono::system_clock::time_point now, bool catchUp);

private:
    class Job;
    std::string createLocked(const std::string& name);
    void rotate(const std::filesystem::path& folder) const;
    void copyOwed();
    void scheduleLoop();

    storage::Database& m_db;
    storage::DataPaths m_paths;
    mutable std::mutex m_mutex;
    bool m_busy = false;
    bool m_restoring = false;
    std::string m_activeKey;
    std::function<void()> m_restartHook;
    std::uintmax_t m_restoreLimit = 0;

    ScheduleOptions m_schedule;
    std::mutex m_copyMutex;
    std::set<std::string> m_copiesOwed;
    std::thread m_scheduler;
    std::mutex m_stopMutex;
    std::condition_variable m_stopSignal;
    bool m_stopping = false;
};

}  // namespace zano::backup
