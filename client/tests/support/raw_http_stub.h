#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QTcpServer>

// A one-answer HTTP server for checking what the client sends and how it reads unusual answers:
// it records each request's head and body and answers every request with the same raw response,
// or never answers, or closes the connection instead.
class RawHttpStub {
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        QMap<QByteArray, QByteArray> headers;  // names in lower case
        QByteArray body;
    };

    enum class Behaviour {
        Answer,              // sends the response given
        NeverAnswer,         // takes the request and keeps the connection open, silent
        CloseWithoutAnswer,  // takes the request and closes the connection
    };

    // `response` is sent as it stands, e.g. "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}".
    explicit RawHttpStub(QByteArray response);
    explicit RawHttpStub(Behaviour behaviour);

    QString baseUrl() const;
    const QList<Request>& requests() const { return m_requests; }

    // A response with this status line, content type and body; the connection closes after it.
    static QByteArray response(int status, const QByteArray& reason, const QByteArray& contentType,
                               const QByteArray& body);

private:
    void accept();

    QTcpServer m_server;
    Behaviour m_behaviour = Behaviour::Answer;
    QByteArray m_response;
    QList<Request> m_requests;
};
