#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QMap>
#include <QObject>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

struct HttpRequest {
    QByteArray method;
    QByteArray path;  // without the query
    QByteArray query;
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
};

// What the server does with a request: answer it, close the connection without an answer, or keep
// the connection open and never answer (the client's own time-out ends it).
struct HttpOutcome {
    enum class Kind { Reply, Drop, Hold };
    Kind kind = Kind::Reply;
    int status = 200;
    QByteArray body;

    static HttpOutcome json(int status, const QByteArray& body) { return {Kind::Reply, status, body}; }
    static HttpOutcome drop() { return {Kind::Drop, 0, {}}; }
    static HttpOutcome hold() { return {Kind::Hold, 0, {}}; }
};

// A small HTTP/1.1 server for the simulator: requests with a Content-Length body (no chunked
// bodies), keep-alive connections, one request at a time per connection, JSON answers.
class HttpServer : public QObject {
    Q_OBJECT

public:
    using Handler = std::function<HttpOutcome(const HttpRequest&)>;

    explicit HttpServer(Handler handler, QObject* parent = nullptr);

    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return m_server.serverPort(); }
    QString errorString() const { return m_server.errorString(); }

private:
    struct Connection {
        QByteArray buffer;
        bool held = false;
    };

    void accept();
    void readFrom(QTcpSocket* socket);
    // Takes one complete request off the buffer; false when more bytes are needed. Sets `*error`
    // to a status for a request that cannot be read.
    static bool takeRequest(QByteArray& buffer, HttpRequest* request, int* error);
    void send(QTcpSocket* socket, int status, const QByteArray& body, bool close);

    Handler m_handler;
    QTcpServer m_server;
    QHash<QTcpSocket*, Connection> m_connections;
};
