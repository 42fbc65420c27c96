/*
 * Reads what the control unit sent back and reduces it to a verdict. fromHttp finds the result
 * code in the body, or falls back on the HTTP status when there is none; verdictOf then sorts the
 * code. The line that matters is between Refused, a definite no, and Unknown, where a sale may
 * have been recorded.
 */
#include "oscu_result.h"

#include <QJsonDocument>

OscuVerdict verdictOf(const QString& code) {
    if (code == u"000" || code == u"0" || code == u"0000") return OscuVerdict::Success;
    if (code == u"001") return OscuVerdict::NotFound;
    if (code == u"921" || code == u"994") return OscuVerdict::Duplicate;
    // 894 and 896: the authority's client library lost track; 990: too many calls; 991 to 993:
    // the authority's own storage failed; 999: unknown. None says the sale was not recorded.
    if (code == u"894" || code == u"896" || code == u"990" || code == u"991" || code == u"992" ||
        code == u"993" || code == u"999")
        return OscuVerdict::Unknown;
    // Codes not listed above count as a definite no, including the "HTTP 404" kind that fromHttp
    // makes up.
    return OscuVerdict::Refused;
}

QString OscuAnswer::describe() const {
    if (!answered) return problem;
    return resultMessage.isEmpty() ? resultCode : resultCode + u' ' + resultMessage;
}

OscuAnswer OscuAnswer::none(const QString& problem) {
    OscuAnswer answer;
    answer.problem = problem;
    return answer;
}

OscuAnswer OscuAnswer::fromHttp(int status, const QByteArray& body) {
    // A body that is not a JSON object gives an empty document, and so ends up in the status check
    // below.
    const QJsonObject document = QJsonDocument::fromJson(body).object();
    QJsonObject envelope = document;
    if (!envelope.contains(QStringLiteral("resultCd")) &&
        document.value(QStringLiteral("responseBody")).isObject())
        envelope = document.value(QStringLiteral("responseBody")).toObject();

    const QJsonValue code = envelope.value(QStringLiteral("resultCd"));
    if (code.isString() || code.isDouble()) {
        OscuAnswer answer;
        answer.answered = true;
        // A numeric 0 becomes "0", one of the forms verdictOf takes as success. The HTTP status
        // plays no part once a code is found.
        answer.resultCode = code.isString() ? code.toString() : QString::number(code.toInteger());
        answer.resultMessage = envelope.value(QStringLiteral("resultMsg")).toString();
        answer.data = envelope.value(QStringLiteral("data")).toObject();
        // Some answers carry the payload beside the result code instead of under "data".
        if (answer.data.isEmpty()) answer.data = envelope;
        return answer;
    }
    const QString what = QStringLiteral("HTTP %1").arg(status);
    // These statuses leave the outcome open, so 503 gives Unknown, while 404 is refused below.
    if (status == 408 || status == 429 || status >= 500 || (status >= 200 && status < 300))
        return none(what + QStringLiteral(" without a result code"));
    OscuAnswer refused;
    refused.answered = true;
    refused.resultCode = what;
    refused.resultMessage = QStringLiteral("the control unit refused the call");
    return refused;
}
