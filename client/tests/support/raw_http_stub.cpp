/*
 * Listens on a loopback port and gathers each connection's bytes in a buffer of its own. Whenever
 * bytes arrive, the buffer is parsed from its start; once a whole request is there it is recorded,
 * and the chosen behaviour decides whether the response is sent, the connection closed or nothing
 * done. It all runs from socket signals, so the test's event loop must be turning.
 */
#include "raw_http_stub.h"

#include <QTcpSocket>

#include <memory>

namespace {

// Parses a complete request from the buffer; false while more bytes are needed.
bool parseRequest(const QByteArray& buffer, RawHttpStub::Request* request) {
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) return false;
    // Splitting at the line feed leaves a carriage return on each line, which the trimmed() calls
    // take off.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() < 2) return false;
    request->method = requestLine[0];
    request->target = requestLine[1];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request->headers.insert(lines[i].left(colon).trimmed().toLower(),
                                    lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request->headers.value("content-length", "0").toLongLong();
    // The 4 is the blank line's "\r\n\r\n". With headEnd at 50 and a Content-Length of 10, the
    // request is complete at 64 bytes; without that header it is complete as soon as the head is.
    if (buffer.size() < headEnd + 4 + length) return false;
    request->body = buffer.mid(headEnd + 4, length);
    return true;
}

}  // namespace

RawHttpStub::RawHttpStub(QByteArray response) : m_response(std::move(response)) {
    // Port 0 lets the system pick a free port, which baseUrl() then reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
}

RawHttpStub::RawHttpStub(Behaviour behaviour) : RawHttpStub(QByteArray()) {
    m_behaviour = behaviour;
}

QString RawHttpStub::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

QByteArray RawHttpStub::response(int status, const QByteArray& reason, const QByteArray& contentType,
                                 const QByteArray& body) {
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

void RawHttpStub::accept() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            Request request;
            // A partial parse may have filled some fields already; `request` is local to this
            // read, so they are dropped and the next read starts afresh.
            if (!parseRequest(*buffer, &request)) return;
            m_requests.append(request);
            buffer->clear();
            if (m_behaviour == Behaviour::NeverAnswer) return;
            if (m_behaviour == Behaviour::Answer) socket->write(m_response);
            // Closes only after the bytes written above have gone out, so the response is not cut
            // short.
            socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}
