#pragma once

#include <QString>

#include <stdexcept>

// A failure of the local store: a file that cannot be read or written, a lock held elsewhere,
// a value that cannot be encoded or decoded.
class BoxError : public std::runtime_error {
public:
    explicit BoxError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}

    QString message() const { return m_message; }

private:
    QString m_message;
};
