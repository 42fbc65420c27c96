/*
 * Wraps a POSIX file descriptor with a single owner and turns failed system calls into BoxError.
 * Reads and writes take explicit offsets, so no shared file position is involved, and they loop
 * until the whole request is done, since one call may transfer less. Calls interrupted by a signal
 * are repeated in open, readAt, writeAt and truncate. The error text comes from errno, so fail()
 * has to run before another call changes it.
 */
#include "core/store/posix_file.h"

#include "core/store/box_error.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <utility>

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

PosixFile PosixFile::open(const QString& path, int flags, int mode) {
    PosixFile file;
    file.m_path = path;
    do {
        file.m_fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC, mode);
    } while (file.m_fd < 0 && errno == EINTR);
    if (file.m_fd < 0) file.fail("open");
    return file;
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here.
PosixFile::PosixFile(PosixFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_path(std::move(other.m_path)) {}

PosixFile& PosixFile::operator=(PosixFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

PosixFile::~PosixFile() {
    if (m_fd >= 0) ::close(m_fd);
}

void PosixFile::fail(const char* action) const {
    throw BoxError(QStringLiteral("Could not %1 %2: %3").arg(QLatin1String(action), m_path, systemError()));
}

qint64 PosixFile::size() const {
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) fail("inspect");
    return qint64(info.st_size);
}

QByteArray PosixFile::readAll() const {
    QByteArray bytes(size(), Qt::Uninitialized);
    const qint64 read = readAt(0, bytes.data(), bytes.size());
    // The file may have shrunk since size() was taken; this drops the tail that was never filled.
    bytes.truncate(read);
    return bytes;
}

qint64 PosixFile::readAt(qint64 offset, char* buffer, qint64 count) const {
    qint64 done = 0;
    while (done < count) {
        const ssize_t n = ::pread(m_fd, buffer + done, size_t(count - done), off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("read");
        if (n == 0) break;
        done += n;
    }
    return done;
}

void PosixFile::writeAt(qint64 offset, QByteArrayView bytes) {
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(m_fd, bytes.data() + done, size_t(bytes.size() - done), off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes sets no errno and would keep the loop going forever, so it is
        // reported as an I/O error.
        if (n == 0) errno = EIO;
        if (n <= 0) fail("write");
        done += n;
    }
}

void PosixFile::truncate(qint64 size) {
    int result;
    do {
        result = ::ftruncate(m_fd, off_t(size));
    } while (result != 0 && errno == EINTR);
    if (result != 0) fail("truncate");
}

void PosixFile::sync() {
    if (::fsync(m_fd) != 0) fail("sync");
}

void PosixFile::close() {
    if (m_fd < 0) return;
    // The descriptor is given up before the call, so when close fails and throws, the destructor
    // does not close the same number again.
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0 && errno != EINTR) fail("close");
}

void syncDirectory(const QString& directory) {
    const int fd = ::open(QFile::encodeName(directory).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}
