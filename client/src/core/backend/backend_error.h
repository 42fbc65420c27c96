#pragma once

#include "core/errors/error_text.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <exception>

// A failed backend request: an answer with a status above 399, or a transport failure (status 0,
// empty response, the cause). `response` is the decoded body when it was a JSON object, else empty.
class BackendError : public DescribedError {
public:
    // An answer the server gave (or, with status 0 and no reason, a failure described by `cause`).
    BackendError(QString url, int status, QJsonObject response, bool isAbort = false, QString cause = {});

    // No answer came: `reason` says why in words ("connection refused"), `cause` is the network
    // layer's own text.
    static BackendError noAnswer(QString url, QString reason, QString cause, bool isAbort = false);

    const QString& url() const { return m_url; }
    int status() const { return m_status; }
    const QJsonObject& response() const { return m_response; }
    bool isAbort() const { return m_isAbort; }
    // What went wrong underneath (the transport's error text); empty when the server answered.
    const QString& cause() const { return m_cause; }
    // Why no answer came, in words; empty when the server answered.
    const QString& reason() const { return m_reason; }

    // In words for the person at the till. With no answer from the server (status 0): "Cannot
    // reach the server at HOST: REASON. Check the connection and try again." Otherwise what the
    // refusal means, with the server's own message and each field's ("Email: Must be a valid
    // email address.").
    QString toString() const override;
    // For the log: the request and the whole answer, "ClientException: {url: …, isAbort: …,
    // statusCode: …, response: {…}, originalError: …}" (the sentence above without an answer).
    QString detail() const;
    const char* what() const noexcept override { return m_text.constData(); }

private:
    QString m_url;
    int m_status;
    QJsonObject m_response;
    bool m_isAbort;
    QString m_cause;
    QString m_reason;
    QByteArray m_text;
};

// Whether `error` is a request that got no answer from the server (a BackendError of status 0):
// the server is down or out of reach, as opposed to an answer that refused the request.
bool isNoAnswer(const std::exception_ptr& error);

// A JSON value written the way the text forms above show maps and lists: {key: value, …}, [a, b],
// texts without quotes, null as "null".
QString describeJsonValue(const QJsonValue& value);
