/*
 * Keeps small state files readable by their owner only and replaces them without a half-written
 * stage. Failures of the file layer caught here are passed on as StateFileError, so callers have
 * one type to handle.
 */
#include "private_file.h"

#include "core/store/box_error.h"
#include "core/store/posix_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

namespace PrivateFile {

void ensureDirectory(const QString& path) {
    if (QFileInfo(path).isDir()) return;
    if (!QDir().mkpath(path))
        throw StateFileError(QStringLiteral("Could not create the directory %1").arg(path));
    ::chmod(QFile::encodeName(path).constData(), 0700);
}

void writeAtomically(const QString& path, const QByteArray& contents) {
    // Beside the target, so that the rename stays within one file system and is atomic. A leftover
    // from an earlier crash is truncated and used again.
    const QString temporary = path + QStringLiteral(".new");
    try {
        PosixFile file = PosixFile::open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
        // The mode of an existing temporary file is not changed by open(2).
        if (::fchmod(file.descriptor(), 0600) != 0)
            throw StateFileError(QStringLiteral("Could not restrict %1: %2").arg(temporary, systemError()));
        file.writeAt(0, contents);
        // Must precede the rename: otherwise a crash could leave the final name on a file whose
        // contents never reached the disk.
        file.sync();
        file.close();
    } catch (const BoxError& error) {
        throw StateFileError(error.message());
    }
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
        throw StateFileError(QStringLiteral("Could not replace %1: %2").arg(path, systemError()));
    syncDirectory(QFileInfo(path).absolutePath());
}

QByteArray read(const QString& path, bool* widened) {
    if (widened) *widened = false;
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        // A missing file is a normal first start; other errors must not pass for empty state.
        if (errno == ENOENT) return {};
        throw StateFileError(QStringLiteral("Could not read %1: %2").arg(path, systemError()));
    }
    // Tests the group and other bits: 0640 leaves 040 and is narrowed, 0600 leaves 0.
    if ((status.st_mode & 077) != 0) {
        ::chmod(QFile::encodeName(path).constData(), 0600);
        if (widened) *widened = true;
    }
    try {
        return PosixFile::open(path, O_RDONLY).readAll();
    } catch (const BoxError& error) {
        throw StateFileError(error.message());
    }
}

}  // namespace PrivateFile
