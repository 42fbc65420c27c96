#include "core/store/file_lock.h"

#include "core/store/box_error.h"

#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

namespace {

constexpr int kAttempts = 8;

bool tryLock(int fd) {
    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

// True when `path` still names the file open as `fd`: another process may have deleted and
// recreated the lock file between our open and our lock.
bool stillNamesFile(const QString& path, int fd) {
    struct stat opened {};
    struct stat named {};
    if (::fstat(fd, &opened) != 0 || ::lstat(QFile::encodeName(path).constData(), &named) != 0) return false;
    return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

}  // namespace

FileLock::FileLock(const QString& path) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // O_NOFOLLOW: a symbolic link planted as the lock file is refused, never followed.
        PosixFile file = PosixFile::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW);
        if (!tryLock(file.descriptor())) {
            if (errno == EWOULDBLOCK)
                throw BoxError(QStringLiteral("Could not lock %1: it is held by another process.").arg(path));
            throw BoxError(QStringLiteral("Could not lock %1: %2").arg(path, systemError()));
        }
        if (stillNamesFile(path, file.descriptor())) {
            m_file = std::move(file);
            return;
        }
    }
    throw BoxError(QStringLiteral("Could not lock %1: the lock file keeps being replaced.").arg(path));
}

FileLock::~FileLock() {
    if (m_file.isOpen()) ::unlink(QFile::encodeName(m_file.path()).constData());
}

FileLock::StaleRemovalResult FileLock::removeIfStale(const QString& path) {
    const QByteArray nativePath = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(nativePath.constData(), &info) != 0) return {StaleRemoval::NotPresent, {}};

    // A file we cannot open to test (a link, no permission) cannot be checked; it is removed
    // as a stale lock would be.
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && !tryLock(fd)) {
        const bool held = errno == EWOULDBLOCK;
        const QString error = systemError();
        ::close(fd);
        if (held) return {StaleRemoval::HeldByAnotherProcess, {}};
        return {StaleRemoval::Failed, error};
    }
    // Unlinked while we hold the lock, so nobody can take it over in between.
    const bool removed = ::unlink(nativePath.constData()) == 0;
    const QString error = removed ? QString() : systemError();
    if (fd >= 0) ::close(fd);
    return {removed ? StaleRemoval::Removed : StaleRemoval::Failed, error};
}
