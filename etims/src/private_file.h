#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>

// A file of the submitter's own state could not be read or written.
class StateFileError : public std::runtime_error {
public:
    explicit StateFileError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

namespace PrivateFile {

// Creates the directory (and its parents) when missing; a directory this creates is readable by its
// owner only. Throws StateFileError.
void ensureDirectory(const QString& path);

// Replaces the file with `contents` as one step: written to a temporary file of mode 0600 beside it,
// synced, renamed over it, and the directory synced. A crash leaves the old or the new contents.
void writeAtomically(const QString& path, const QByteArray& contents);

// The whole file; an empty array when it does not exist. When the file can be read by anyone but
// its owner its mode is narrowed to 0600 and `*widened` is set. Throws StateFileError.
QByteArray read(const QString& path, bool* widened = nullptr);

}  // namespace PrivateFile
