#pragma once

#include "core/errors/error_text.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

// A failed backend request: an answer with a status above 399, or a transport failure (status 0,
// empty response, the cause). `response` is the decoded body when it was a JSON object, else empty.
class BackendError : public DescribedError {
public:
    BackendError(QString url, int status, QJsonObject response, bool isAbort = false, QString cause = {});

    const QString& url() const { return m_url; }
    int status() const { return m_status; }
    const QJsonObject& response() const { return m_response; }
    bool isAbort() const { return m_isAbort; }
    // What went wrong underneath (the transport's error text); empty when the server answered.
    const QString& cause() const { return m_cause; }

    // "ClientException: {url: …, isAbort: …, statusCode: …, response: {…}, originalError: …}"
    QString toString() const override;
    const char* what() const noexcept override { return m_text.constData(); }

private:
    QString m_url;
    int m_status;
    QJsonObject m_response;
    bool m_isAbort;
    QString m_cause;
    QByteArray m_text;
};

// A JSON value written the way the text forms above show maps and lists: {key: value, …}, [a, b],
// texts without quotes, null as "null".
QString describeJsonValue(const QJsonValue& value);
