#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QTcpServer>

// A one-answer HTTP server for checking what the client sends and how it reads unusual answers:
// it records each request's head and body and answers every request with the same raw response.
class RawHttpStub {
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        QMap<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;
    };

    // `response` is sent as it stands, e.g. "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}".
    explicit RawHttpStub(QByteArray response);

    QString baseUrl() const;
    const QList<Request>& requests() const { return m_requests; }

    // A response with this status line, content type and body; the connection closes after it.
    static QByteArray response(int status, const QByteArray& reason, const QByteArray& contentType,
                               const QByteArray& body);

private:
    void accept();

    QTcpServer m_server;
    QByteArray m_response;
    QList<Request> m_requests;
};
