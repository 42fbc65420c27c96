#pragma once

#include <QJsonObject>
#include <QString>

// What an answer of the control unit means for the call that was made.
enum class OscuVerdict {
    Success,    // done; for a sale, the receipt is signed
    NotFound,   // a lookup found nothing
    Duplicate,  // the data was already received: look the receipt up
    Unknown,    // the outcome is unknown or the service asks to wait: hold and try again
    Refused,    // the request was not accepted; it must be corrected or retried on request
};

OscuVerdict verdictOf(const QString& resultCode);

// One exchange with the control unit: an answer with a result code, or no usable answer at all
// (no connection, a time-out, a dropped connection, a server error, a body that is not JSON), in
// which case a sale that was sent may or may not have been signed.
struct OscuAnswer {
    bool answered = false;
    QString resultCode;
    QString resultMessage;
    QJsonObject data;  // the answer's "data" member
    QString problem;   // without an answer: what happened

    OscuVerdict verdict() const { return answered ? verdictOf(resultCode) : OscuVerdict::Unknown; }
    // "910 Invalid parameter" or the problem, for logs and the submission state.
    QString describe() const;

    // Reads an answer body; its envelope may be flat or wrapped in "responseBody". An HTTP status
    // other than 2xx without a result code is refused (4xx) or no answer (408, 429, 5xx).
    static OscuAnswer fromHttp(int status, const QByteArray& body);
    static OscuAnswer none(const QString& problem);
};
