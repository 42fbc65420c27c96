/*
 * Prepares the text for what() at construction, so what() cannot fail.
 */
#include "core/errors/app_exception.h"

// toString() reads m_message, which therefore has to stay declared before m_text.
AppException::AppException(QString message) : m_message(std::move(message)), m_text(toString().toUtf8()) {}

QString AppException::toString() const {
    return m_message;
}
