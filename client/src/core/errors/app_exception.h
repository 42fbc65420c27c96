#pragma once

#include "core/errors/error_text.h"

#include <QByteArray>
#include <QString>

// An error raised by the application itself. Its text form is its message, in words, which is what
// screens show after their own prefix (e.g. "Sale failed: Not enough stock").
class AppException : public DescribedError {
public:
    explicit AppException(QString message);

    const QString& message() const { return m_message; }
    QString toString() const override;
    const char* what() const noexcept override { return m_text.constData(); }

private:
    QString m_message;
    QByteArray m_text;
};
