#pragma once

#include "core/store/posix_file.h"

#include <QString>

// An exclusive lock on a box's lock file, held through flock(2) for as long as this object
// lives. A lock file left behind by a process that died holds no lock and is simply taken over.
class FileLock {
public:
    // Creates the file if needed and locks it. Throws BoxError when another process (or another
    // open of the same box in this one) holds it, or when the file cannot be created.
    explicit FileLock(const QString& path);
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    // Deletes the lock file while still holding the lock, then releases it.
    ~FileLock();

    const QString& path() const { return m_file.path(); }

    enum class StaleRemoval { NotPresent, Removed, HeldByAnotherProcess, Failed };
    struct StaleRemovalResult {
        StaleRemoval outcome;
        QString error;
    };
    // Deletes a lock file nobody holds. One that a live process holds is left alone, since
    // deleting it would let a second process lock a new file and write the same box.
    static StaleRemovalResult removeIfStale(const QString& path);

private:
    PosixFile m_file;
};
