#include "core/backend/backend_error.h"

#include "core/backend/transport_failure.h"

#include <QJsonArray>
#include <QLocale>
#include <QMetaType>
#include <QStringList>
#include <QVariant>

namespace {

// Whole numbers without a fraction or exponent, as the server wrote them.
QString numberText(const QJsonValue& number) {
    if (number.toVariant().typeId() == QMetaType::LongLong) return QString::number(number.toInteger());
    return QString::number(number.toDouble(), 'g', QLocale::FloatingPointShortest);
}

}  // namespace

BackendError::BackendError(QString url, int status, QJsonObject response, bool isAbort, QString cause)
    : m_url(std::move(url)),
      m_status(status),
      m_response(std::move(response)),
      m_isAbort(isAbort),
      m_cause(std::move(cause)),
      m_text(toString().toUtf8()) {}

bool isNoAnswer(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const BackendError& backendError) {
        return backendError.status() == 0;
    } catch (...) {
        return false;
    }
}

BackendError BackendError::noAnswer(QString url, QString reason, QString cause, bool isAbort) {
    BackendError error(std::move(url), 0, {}, isAbort, std::move(cause));
    error.m_reason = std::move(reason);
    error.m_text = error.toString().toUtf8();
    return error;
}

QString BackendError::toString() const {
    if (m_status == 0) {
        const QString reason = m_reason.isEmpty()
                                   ? TransportFailure::reason(QNetworkReply::UnknownNetworkError, m_cause)
                                   : m_reason;
        return TransportFailure::sentence(QUrl(m_url), reason);
    }
    const QString originalError = m_cause.isEmpty() ? QStringLiteral("null") : m_cause;
    return QStringLiteral(
               "ClientException: {url: %1, isAbort: %2, statusCode: %3, response: %4, originalError: %5}")
        .arg(m_url, m_isAbort ? QStringLiteral("true") : QStringLiteral("false"), QString::number(m_status),
             describeJsonValue(m_response), originalError);
}

QString describeJsonValue(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Object: {
            const QJsonObject object = value.toObject();
            QStringList parts;
            for (auto it = object.begin(); it != object.end(); ++it)
                parts << it.key() + QStringLiteral(": ") + describeJsonValue(it.value());
            return u'{' + parts.join(QStringLiteral(", ")) + u'}';
        }
        case QJsonValue::Array: {
            QStringList parts;
            for (const QJsonValue& element : value.toArray()) parts << describeJsonValue(element);
            return u'[' + parts.join(QStringLiteral(", ")) + u']';
        }
        case QJsonValue::String:
            return value.toString();
        case QJsonValue::Double:
            return numberText(value);
        case QJsonValue::Bool:
            return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            break;
    }
    return QStringLiteral("null");
}
