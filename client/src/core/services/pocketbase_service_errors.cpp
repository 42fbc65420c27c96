/*
 * Turns errors into text for people and builds filter expressions for the server. Both
 * _formatErrorMessage overloads meet in the one taking std::exception, which uses
 * _flattenErrorValue for what the server answered; filterEquals goes through filterCondition,
 * where the value is escaped.
 */
#include "core/services/pocketbase_service.h"

#include "core/backend/backend_error.h"
#include "core/errors/app_exception.h"
#include "core/errors/error_text.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QStringList>

QString PocketBaseService::_formatErrorMessage(const std::exception& error) {
    if (const auto* backend = dynamic_cast<const BackendError*>(&error)) {
        QJsonValue taken = backend->response().value(QStringLiteral("message"));
        // The server's message wins; data is used when message is missing or null, and the error's
        // own text when both are.
        if (taken.isUndefined() || taken.isNull()) taken = backend->response().value(QStringLiteral("data"));
        if (taken.isUndefined() || taken.isNull()) return backend->toString();
        return _flattenErrorValue(taken);
    }
    static const QRegularExpression exceptionPrefix(QStringLiteral("^Exception:\\s*"));
    return errorText(error).remove(exceptionPrefix);
}

QString PocketBaseService::_formatErrorMessage(const std::exception_ptr& error) {
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return _formatErrorMessage(e);
    } catch (...) {
    }
    // Reached for a null pointer or for something thrown that isn't a std::exception.
    return errorText(error);
}

QString PocketBaseService::_flattenErrorValue(const QJsonValue& value) {
    QStringList parts;
    if (value.isObject()) {
        const QJsonObject map = value.toObject();
        // Nested levels are flattened without brackets: {"name": {"code": "x"}} becomes "name:
        // code: x".
        for (auto it = map.begin(); it != map.end(); ++it)
            parts << it.key() + QStringLiteral(": ") + _flattenErrorValue(it.value());
        return parts.join(QStringLiteral("; "));
    }
    if (value.isArray()) {
        for (const QJsonValue& element : value.toArray()) parts << _flattenErrorValue(element);
        return parts.join(QStringLiteral("; "));
    }
    if (value.isNull() || value.isUndefined()) return {};
    return describeJsonValue(value);
}

// Does not return. The prefix is fixed, whatever failed, and callers get an AppException in place
// of the original type.
void PocketBaseService::_handleError(const std::exception& error) {
    throw AppException(QStringLiteral("Failed to fetch items: ") + _formatErrorMessage(error));
}

QString PocketBaseService::_escapeFilterValue(const QString& text) {
    QString escaped = text;
    // Backslashes go first; otherwise the one added before a quote would be doubled and the quote
    // would end the string.
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'"', QStringLiteral("\\\""));
    return escaped;
}

// Only value is escaped; field and op go in as they are and must not come from user input.
QString PocketBaseService::filterCondition(const QString& field, const QString& op, const QString& value) {
    return field + u' ' + op + QStringLiteral(" \"") + _escapeFilterValue(value) + u'"';
}

QString PocketBaseService::filterEquals(const QString& field, const QString& value) {
    return filterCondition(field, QStringLiteral("="), value);
}
