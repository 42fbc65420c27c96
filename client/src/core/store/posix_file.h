#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// An open file descriptor that closes itself. Failures throw BoxError naming the file and the
// system's reason.
class PosixFile {
public:
    PosixFile() = default;
    // `flags` as for open(2); O_CLOEXEC is always added.
    static PosixFile open(const QString& path, int flags, int mode = 0644);

    PosixFile(PosixFile&& other) noexcept;
    PosixFile& operator=(PosixFile&& other) noexcept;
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;
    ~PosixFile();

    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    const QString& path() const { return m_path; }

    qint64 size() const;
    QByteArray readAll() const;
    // Reads up to `count` bytes at `offset`; fewer only at the end of the file.
    qint64 readAt(qint64 offset, char* buffer, qint64 count) const;
    // Writes all of `bytes` at `offset`.
    void writeAt(qint64 offset, QByteArrayView bytes);
    void truncate(qint64 size);
    // Waits until the file's data is on the storage device.
    void sync();
    void close();

private:
    [[noreturn]] void fail(const char* action) const;

    int m_fd = -1;
    QString m_path;
};

// Makes a rename or a new file in `directory` durable; failures are ignored, as some file
// systems cannot sync a directory.
void syncDirectory(const QString& directory);

// The system's text for the current errno.
QString systemError();
