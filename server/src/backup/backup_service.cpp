/*
 * Keeps a folder of backup archives: writes new ones, lists and deletes them, stages restores and
 * runs the schedule. Creating, uploading and restoring each hold a Job, the single slot guarded by
 * m_mutex; a second one is refused, not queued. New archives are written under a dot name and
 * renamed once whole. The scheduler thread takes a due backup, rotates the folder, then copies the
 * keys createLocked queued in m_copiesOwed. It reads m_schedule without a lock, so the schedule
 * must be set before startSchedule.
 */
#include "backup/backup_service.h"

#include "backup/backup_archive.h"
#include "backup/backup_names.h"
#include "backup/restore.h"
#include "backup/zip_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>

namespace zano::backup {

namespace fs = std::filesystem;
using Kind = BackupError::Kind;

namespace {

constexpr const char* kRestoringMessage =
    "The server is restoring a backup and restarts shortly; nothing was saved. Try again in a moment.";
constexpr const char* kBusyMessage =
    "Try again later - another backup/restore process has already been started";

// Fixed-width UTC text, so list() can sort it as a string: 1700000000 s and 45000000 ns give
// "2023-11-14 22:13:20.045Z". When stat fails the text is empty and sorts as the oldest.
std::string modifiedText(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return {};
    std::tm utc{};
    ::gmtime_r(&info.st_mtim.tv_sec, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    char millis[24];
    std::snprintf(millis, sizeof millis, ".%03ldZ", info.st_mtim.tv_nsec / 1000000);
    return std::string(text) + millis;
}

std::chrono::system_clock::time_point modifiedAt(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return {};
    return std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
}

// A name for a file being written, never listed as a backup (keys cannot start with a dot).
fs::path partialPath(const fs::path& folder, const std::string& key) {
    // With the process id, the counter keeps two writers of one key apart: "a.zip" in process 4711
    // gives ".a.zip.4711-1.partial" on the first call.
    static std::atomic<unsigned> counter{0};
    return folder /
           ("." + key + "." + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".partial");
}

void writeFileOwnerOnly(const fs::path& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw BackupError(Kind::Failed, "cannot create " + path.string() + ": " + std::strerror(errno));
    std::size_t done = 0;
    // A short write goes on from where it stopped; an error leaves `done` below the size, which
    // the check after the loop turns into Failed.
    while (done < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool ok = done == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) throw BackupError(Kind::Failed, "cannot write " + path.string());
}

// Copies `from` to `to` through a partial file, so `to` is either whole or absent.
void copyOwnerOnly(const fs::path& from, const fs::path& to) {
    // The partial file lies in the target folder because a rename cannot cross file systems.
    const auto partial = partialPath(to.parent_path(), to.filename().string());
    std::error_code ec;
    fs::copy_file(from, partial, fs::copy_options::overwrite_existing, ec);
    // Access is narrowed before the rename, so the final name never shows a wider mode taken from
    // the source.
    if (!ec) fs::permissions(partial, fs::perms::owner_read | fs::perms::owner_write, ec);
    if (!ec) fs::rename(partial, to, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(partial, ignored);
        throw BackupError(Kind::Failed, "cannot copy " + from.filename().string() + " to " +
                                            to.parent_path().string() + ": " + ec.message());
    }
}

}  // namespace

// Holds the one backup-or-restore slot for its lifetime.
class BackupService::Job {
public:
    Job(BackupService& service, const std::string& key) : m_service(service) {
        std::lock_guard lock(service.m_mutex);
        // Thrown before anything is set. The destructor does not run for a constructor that
        // throws, so the current holder keeps its slot.
        if (service.m_busy) throw BackupError(Kind::Busy, kBusyMessage);
        service.m_busy = true;
        service.m_activeKey = key;
    }
    ~Job() {
        std::lock_guard lock(m_service.m_mutex);
        if (m_service.m_restoring) return;  // the server restarts; nothing may start meanwhile
        m_service.m_busy = false;
        m_service.m_activeKey.clear();
    }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

private:
    BackupService& m_service;
};

BackupService::BackupService(storage::Database& db, storage::DataPaths paths)
    : m_db(db), m_paths(std::move(paths)) {
    fs::create_directories(m_paths.backups());
    ::chmod(m_paths.backups().c_str(), 0700);
}

// Dot names cover both partial files and work folders, hence remove_all. A running job's files
// look the same, so this must not run beside one.
void BackupService::discardPartialFiles() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(m_paths.backups(), ec))
        if (entry.path().filename().string().front() == '.') fs::remove_all(entry.path(), ec);
}

BackupService::~BackupService() {
    {
        // Setting the flag under the mutex keeps scheduleLoop from missing the signal between its
        // check and its wait. The join then waits for a pass in progress, a backup included.
        std::lock_guard lock(m_stopMutex);
        m_stopping = true;
    }
    m_stopSignal.notify_all();
    if (m_scheduler.joinable()) m_scheduler.join();
}

std::vector<BackupInfo> BackupService::list() const {
    std::vector<BackupInfo> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(m_paths.backups(), ec)) {
        const auto key = entry.path().filename().string();
        if (!isValidKey(key) || !entry.is_regular_file(ec)) continue;
        found.push_back({key, entry.file_size(ec), modifiedText(entry.path())});
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.modified > b.modified; });
    return found;
}

bool BackupService::canStart() const {
    std::lock_guard lock(m_mutex);
    return !m_busy;
}

std::string BackupService::create(const std::string& name) {
    const std::string key = name.empty() ? defaultName(std::chrono::system_clock::now()) : name;
    if (!isValidNewName(key)) throw BackupError(Kind::InvalidName, "invalid backup name");
    // The slot is taken before createLocked looks for the name, so two callers cannot both find it
    // free.
    Job job(*this, key);
    return createLocked(key);
}

// The caller must hold a Job. Automatic names come here directly, since create() accepts only
// names valid for callers.
std::string BackupService::createLocked(const std::string& key) {
    const auto target = m_paths.backups() / key;
    if (fs::exists(target)) throw BackupError(Kind::Exists, "a backup named " + key + " exists already");
    const auto partial = partialPath(m_paths.backups(), key);
    const auto work = partialPath(m_paths.backups(), key + "-work");
    try {
        writeArchive(m_db, m_paths, partial, work);
        fs::rename(partial, target);
    } catch (const std::exception& e) {
        std::error_code ec;
        fs::remove(partial, ec);
        fs::remove_all(work, ec);
        throw BackupError(Kind::Failed, std::string("the backup failed: ") + e.what());
    }
    fs::remove_all(work);
    // Only queued here: the scheduler thread does the copying, so a slow copy folder does not hold
    // up the caller or the slot.
    if (!m_schedule.copyFolder.empty()) {
        std::lock_guard lock(m_copyMutex);
        m_copiesOwed.insert(key);
    }
    return key;
}

void BackupService::saveUpload(const std::string& name, const std::string& bytes) {
    if (!isValidNewName(name)) throw BackupError(Kind::InvalidName, "invalid backup name");
    Job job(*this, name);
    const auto target = m_paths.backups() / name;
    if (fs::exists(target)) throw BackupError(Kind::Exists, "a backup named " + name + " exists already");
    const auto partial = partialPath(m_paths.backups(), name);
    try {
        writeFileOwnerOnly(partial, bytes);
        fs::rename(partial, target);
    } catch (...) {
        std::error_code ec;
        fs::remove(partial, ec);
        throw;
    }
}

fs::path BackupService::fileOf(const std::string& key) const {
    if (!isValidKey(key)) throw BackupError(Kind::NotFound, "no backup " + key);
    const auto path = m_paths.backups() / key;
    std::error_code ec;
    // symlink_status does not follow links, so a link or a folder with a valid key counts as not
    // found.
    if (!fs::is_regular_file(fs::symlink_status(path, ec)))
        throw BackupError(Kind::NotFound, "no backup " + key);
    return path;
}

void BackupService::remove(const std::string& key) {
    const auto path = fileOf(key);
    {
        std::lock_guard lock(m_mutex);
        if (m_busy && m_activeKey == key)
            throw BackupError(Kind::InUse, "The backup is currently being used and cannot be deleted.");
    }
    std::error_code ec;
    if (!fs::remove(path, ec)) throw BackupError(Kind::NotFound, "no backup " + key);
}

void BackupService::restore(const std::string& key) {
    const auto path = fileOf(key);
    Job job(*this, key);
    try {
        // A failure here ends the Job normally: the slot is freed and the server goes on with its
        // current data.
        stageRestore(path, m_paths, m_restoreLimit);
    } catch (const std::exception& e) {
        throw BackupError(Kind::Failed, e.what());
    }
    // From here the data written is about to be put aside: a write acknowledged now would be missing
    // from the data the server comes back on.
    m_db.refuseWrites(kRestoringMessage);
    std::cout << "Restore of " << key << " staged; writes refused until the restart." << std::endl;
    {
        // Must be set before `job` is destroyed, as its destructor then leaves the slot taken
        // until the process ends.
        std::lock_guard lock(m_mutex);
        m_restoring = true;
    }
    if (!m_restartHook) return;  // the staged data is applied at the next start
    // The hook is copied into the thread, which is detached and so must not reach back into this
    // object.
    std::thread([hook = m_restartHook] {
        // Leaves the answer to the request time to go out first.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        hook();
    }).detach();
}

void BackupService::rotate(const fs::path& folder) const {
    if (m_schedule.maxKeep <= 0) return;
    std::vector<fs::path> automatic;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (isAutomaticKey(entry.path().filename().string())) automatic.push_back(entry.path());
    // Their names carry the time they were taken, so the order of names is the order of age.
    std::sort(automatic.begin(), automatic.end());
    // Signed, so that a folder below the limit gives a negative count and no removals. With 5
    // automatic backups and maxKeep 3 the excess is 2, and the two oldest go.
    const auto excess = static_cast<long>(automatic.size()) - m_schedule.maxKeep;
    for (long i = 0; i < excess; ++i) {
        {
            std::lock_guard lock(m_mutex);
            if (m_busy && m_activeKey == automatic[static_cast<std::size_t>(i)].filename().string()) continue;
        }
        fs::remove(automatic[static_cast<std::size_t>(i)], ec);
    }
}

void BackupService::copyOwed() {
    if (m_schedule.copyFolder.empty()) return;
    std::set<std::string> owed;
    {
        std::lock_guard lock(m_copyMutex);
        // Taking the whole set at once lets the copying run without the lock, while createLocked
        // may add further keys.
        owed.swap(m_copiesOwed);
    }
    std::set<std::string> failed;
    for (const auto& key : owed) {
        try {
            if (!fs::exists(m_paths.backups() / key)) continue;  // deleted meanwhile
            fs::create_directories(m_schedule.copyFolder);
            copyOwnerOnly(m_paths.backups() / key, m_schedule.copyFolder / key);
            std::cout << "Backup " << key << " copied to " << m_schedule.copyFolder.string() << std::endl;
        } catch (const std::exception& e) {
            std::cerr << "backup copy: " << e.what() << "; trying again in a minute" << std::endl;
            failed.insert(key);
        }
    }
    // Rotates only when some key did not fail: 1 failure out of 2 rotates, 2 out of 2 does not.
    // With nothing owed, 0 < 0 is false and the folder is left alone.
    if (failed.size() < owed.size()) {
        try {
            rotate(m_schedule.copyFolder);
        } catch (const std::exception& e) {
            std::cerr << "backup copy: " << e.what() << std::endl;
        }
    }
    std::lock_guard lock(m_copyMutex);
    m_copiesOwed.insert(failed.begin(), failed.end());
}

void BackupService::runScheduled(std::chrono::system_clock::time_point now, bool catchUp) {
    if (m_schedule.cron) {
        bool due = m_schedule.cron->matches(now);
        if (catchUp && !due) {
            // A run missed while the server was down is taken at start.
            const auto last = m_schedule.cron->lastDue(now, std::chrono::hours(24 * 8));
            bool covered = false;
            // For a daily run at 00:00 and a start at 09:30, `last` is 00:00 today: an automatic
            // backup modified at 00:00:05 covers it, yesterday's does not. Backups made by hand do
            // not count.
            for (const auto& b : list())
                covered = covered ||
                          (isAutomaticKey(b.key) && last && modifiedAt(m_paths.backups() / b.key) >= *last);
            due = last && !covered;
        }
        if (due) {
            try {
                // The slot is held through the rotation too, so no restore can be reading a file
                // being removed. The empty key matches no backup, so rotate() spares none as in
                // use.
                Job job(*this, "");
                const auto key = createLocked(automaticName(now));
                std::cout << "Automatic backup " << key << " taken." << std::endl;
                rotate(m_paths.backups());
            } catch (const std::exception& e) {
                std::cerr << "automatic backup: " << e.what() << std::endl;
            }
        }
    }
    copyOwed();
}

// A copy folder alone is reason enough to run, as backups made by hand are copied too. Call it
// once: assigning over a joinable thread terminates the process.
void BackupService::startSchedule() {
    if (!m_schedule.cron && m_schedule.copyFolder.empty()) return;
    m_scheduler = std::thread([this] { scheduleLoop(); });
}

void BackupService::scheduleLoop() {
    bool first = true;
    for (;;) {
        runScheduled(std::chrono::system_clock::now(), first);
        first = false;
        // The extra millisecond moves a time exactly on a minute to the next one: 12:00:00.000
        // gives 12:01, as does 12:00:20. It is computed after the pass, so minutes that went by
        // during a long backup are skipped.
        const auto next = std::chrono::ceil<std::chrono::minutes>(std::chrono::system_clock::now() +
                                                                  std::chrono::milliseconds(1));
        std::unique_lock lock(m_stopMutex);
        if (m_stopSignal.wait_until(lock, next, [this] { return m_stopping; })) return;
    }
}

}  // namespace zano::backup
