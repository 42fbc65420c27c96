/*
 * Puts a failed request into words in two forms: toString gives a sentence for the person at the
 * till, detail a log line with the address and the whole answer. The status decides the wording: 0
 * means no answer came, 200 to 299 an answer that could not be used, and anything else a refusal.
 * The log text is written when the error is made and kept in m_text, because what() hands out a
 * pointer into it and may not throw.
 */
#include "core/backend/backend_error.h"

#include "core/async/attempt.h"
#include "core/backend/transport_failure.h"
#include "core/format/key_in_words.h"

#include <QJsonArray>
#include <QLocale>
#include <QMetaType>
#include <QStringList>
#include <QVariant>

namespace {

// Whole numbers without a fraction or exponent, as the server wrote them.
QString numberText(const QJsonValue& number) {
    // Qt turns a JSON number held as an integer into a LongLong variant. Printed as a double
    // instead, 100000000 could come out as 1e+08.
    if (number.toVariant().typeId() == QMetaType::LongLong) return QString::number(number.toInteger());
    return QString::number(number.toDouble(), 'g', QLocale::FloatingPointShortest);
}

// The server's own words for a refusal: its message, then each field's ("Email: Must be a valid
// email address.").
QString serverWords(const QJsonObject& response) {
    QStringList parts;
    const QString message = response.value(QStringLiteral("message")).toString().trimmed();
    if (!message.isEmpty()) parts << message;
    const QJsonObject fields = response.value(QStringLiteral("data")).toObject();
    // QJsonObject keeps its keys sorted, so the fields come in name order whatever order the
    // server wrote. An entry without a message is left out.
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const QString said = it.value().toObject().value(QStringLiteral("message")).toString().trimmed();
        if (!said.isEmpty()) parts << keyInWords(it.key()) + QStringLiteral(": ") + said;
    }
    return parts.join(u' ');
}

QString withWords(const QString& sentence, const QString& words) {
    return words.isEmpty() ? sentence : sentence + u' ' + words;
}

// What an answer that refused a request means for the person at the till.
QString refusalInWords(int status, const QString& words) {
    // The server's words stand alone for a 400, since they name what is wrong with the input. For
    // 401, 404, 413 and 429 they are dropped, and for the rest they follow a fixed sentence.
    if (status == 400) return words.isEmpty() ? QStringLiteral("The server refused the request.") : words;
    if (status == 401) return QStringLiteral("The server did not accept the sign-in. Sign in again.");
    if (status == 403) return withWords(QStringLiteral("Not allowed."), words);
    if (status == 404)
        return QStringLiteral("The server does not have this record; it may have been deleted.");
    if (status == 413) return QStringLiteral("This is too large for the server to take.");
    if (status == 429) return QStringLiteral("The server is busy. Try again in a moment.");
    // The status is filled in before the server's words are added, so a "%1" in them stays as it
    // is. A 503 with the message "Down." reads "The server could not finish the request (error
    // 503). Down. Try again; …".
    if (status >= 500)
        return withWords(QStringLiteral("The server could not finish the request (error %1).").arg(status),
                         words) +
               QStringLiteral(" Try again; if it keeps happening, tell whoever looks after the server.");
    return withWords(QStringLiteral("The server refused the request (error %1).").arg(status), words);
}

}  // namespace

// Members are set in the order the class declares them, and m_text is the last, so detail() finds
// the others ready, m_reason still empty. Declaring m_text earlier would make detail() read
// members that do not exist yet.
BackendError::BackendError(QString url, int status, QJsonObject response, bool isAbort, QString cause)
    : m_url(std::move(url)),
      m_status(status),
      m_response(std::move(response)),
      m_isAbort(isAbort),
      m_cause(std::move(cause)),
      m_text(detail().toUtf8()) {}

bool isNoAnswer(const std::exception_ptr& error) {
    const Outcome<void> ended{std::nullopt, error};
    const std::optional<BackendError> failure = ended.errorAs<BackendError>();
    return failure && failure->status() == 0;
}

BackendError BackendError::noAnswer(QString url, QString reason, QString cause, bool isAbort) {
    BackendError error(std::move(url), 0, {}, isAbort, std::move(cause));
    error.m_reason = std::move(reason);
    // The constructor wrote the text while m_reason was empty; without this second pass what()
    // would not show the given reason.
    error.m_text = error.detail().toUtf8();
    return error;
}

QString BackendError::toString() const {
    if (m_status == 0) {
        // The reason is empty when the plain constructor made the error; it is then worked out
        // from the cause, as an unknown network error.
        const QString reason = m_reason.isEmpty()
                                   ? TransportFailure::reason(QNetworkReply::UnknownNetworkError, m_cause)
                                   : m_reason;
        return TransportFailure::sentence(QUrl(m_url), reason);
    }
    // An answer that came but could not be used (not JSON, cut short).
    if (m_status >= 200 && m_status < 300)
        return m_cause.isEmpty() ? QStringLiteral("The server's answer could not be read.")
                                 : QStringLiteral("The server's answer could not be read: ") + m_cause;
    return refusalInWords(m_status, serverWords(m_response));
}

QString BackendError::detail() const {
    if (m_status == 0) return toString();
    const QString originalError = m_cause.isEmpty() ? QStringLiteral("null") : m_cause;
    // A single arg() call, since an address may hold sequences such as %3A, which chained calls
    // would take for place markers.
    return QStringLiteral(
               "ClientException: {url: %1, isAbort: %2, statusCode: %3, response: %4, originalError: %5}")
        .arg(m_url, m_isAbort ? QStringLiteral("true") : QStringLiteral("false"), QString::number(m_status),
             describeJsonValue(m_response), originalError);
}

// Calls itself for each nested value: {"code":404,"tags":["a",null]} becomes {code: 404, tags: [a,
// null]}. With texts unquoted, the result is for reading and cannot be parsed back.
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
