/*
 * Accepts TCP connections, cuts HTTP requests out of the byte stream and answers them through the
 * handler given to the constructor. Each socket has an entry in m_connections, made in accept and
 * removed when the socket disconnects. readFrom adds new bytes to that entry's buffer, then
 * takeRequest removes complete requests one at a time. The handler's outcome decides whether send
 * writes a reply, the socket is aborted or the connection is held open.
 */
#include "http_server.h"

#include <QTcpSocket>

namespace {

constexpr qsizetype kMaxHeadBytes = 16 * 1024;
constexpr qsizetype kMaxBodyBytes = 4 * 1024 * 1024;

QByteArray reasonPhrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 500:
            return "Internal Server Error";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        // A simulated fault can carry a status that is not listed, and the status line still gets
        // a phrase.
        default:
            return "Status";
    }
}

}  // namespace

HttpServer::HttpServer(Handler handler, QObject* parent) : QObject(parent), m_handler(std::move(handler)) {
    connect(&m_server, &QTcpServer::newConnection, this, &HttpServer::accept);
}

bool HttpServer::listen(const QHostAddress& address, quint16 port) {
    return m_server.listen(address, port);
}

void HttpServer::accept() {
    // One newConnection signal may stand for several waiting sockets, so the queue is drained
    // until it gives null.
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        m_connections.insert(socket, Connection());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.remove(socket);
            // The socket is still emitting its own signal here, so its deletion is left to the
            // event loop.
            socket->deleteLater();
        });
    }
}

bool HttpServer::takeRequest(QByteArray& buffer, HttpRequest* request, int* error) {
    *error = 0;
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (buffer.size() > kMaxHeadBytes) *error = 413;
        return false;
    }
    // Splitting on the line feed leaves a carriage return at the end of a line; the trimmed calls
    // remove it.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        *error = 400;
        return false;
    }
    HttpRequest parsed;
    parsed.method = requestLine[0];
    const QByteArray target = requestLine[1];
    const qsizetype question = target.indexOf('?');
    parsed.path = question < 0 ? target : target.left(question);
    parsed.query = question < 0 ? QByteArray() : target.mid(question + 1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0) continue;
        // A repeated header keeps its last value, because insert replaces the earlier one.
        parsed.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    // The end of a body is found from Content-Length alone, so a transfer coding is refused.
    if (parsed.headers.contains("transfer-encoding")) {
        *error = 411;
        return false;
    }
    bool ok = true;
    const qsizetype length = parsed.headers.value("content-length", "0").toLongLong(&ok);
    if (!ok || length < 0) {
        *error = 400;
        return false;
    }
    if (length > kMaxBodyBytes) {
        *error = 413;
        return false;
    }
    const qsizetype total = headEnd + 4 + length;
    // The error stays 0, which tells readFrom to wait for more bytes. With headEnd 100 and length
    // 20, total is 124; at 123 bytes nothing is removed, and the head is parsed again on the next
    // arrival.
    if (buffer.size() < total) return false;
    parsed.body = buffer.mid(headEnd + 4, length);
    buffer.remove(0, total);
    *request = std::move(parsed);
    return true;
}

void HttpServer::readFrom(QTcpSocket* socket) {
    Connection& connection = m_connections[socket];
    // Later bytes are read and thrown away, so they neither pile up nor reach the handler.
    if (connection.held) {
        socket->readAll();
        return;
    }
    connection.buffer += socket->readAll();
    HttpRequest request;
    int error = 0;
    while (takeRequest(connection.buffer, &request, &error)) {
        const HttpOutcome outcome = m_handler(request);
        if (outcome.kind == HttpOutcome::Kind::Drop) {
            socket->abort();
            return;
        }
        if (outcome.kind == HttpOutcome::Kind::Hold) {
            connection.held = true;
            return;
        }
        send(socket, outcome.status, outcome.body, request.headers.value("connection").toLower() == "close");
        // Once the socket closes, the disconnected handler may have removed the entry behind the
        // connection reference, so the loop must not touch it again.
        if (socket->state() != QAbstractSocket::ConnectedState) return;
    }
    if (error != 0) send(socket, error, R"({"message":"the request cannot be read"})", true);
}

void HttpServer::send(QTcpSocket* socket, int status, const QByteArray& body, bool close) {
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    response +=
        "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    response += close ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    response += body;
    socket->write(response);
    if (close) socket->disconnectFromHost();
}
