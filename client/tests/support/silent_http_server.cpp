/*
 * Takes connections on a free loopback port, reads what each one sends and writes nothing back.
 * The first line of each connection is recorded once its line end has arrived; what follows it is
 * read but not recorded.
 */
#include "silent_http_server.h"

#include <QTcpSocket>

#include <memory>

SilentHttpServer::SilentHttpServer() {
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
}

QString SilentHttpServer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void SilentHttpServer::accept() {
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        // The sockets stay open, unanswered, until the client leaves or the server goes.
        socket->setParent(&m_server);
        auto head = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, head] {
            // Checked before the new bytes are added, so only the read that completes the line
            // records it: "GET /a HT" records nothing, a following "TP/1.1\r\n" does, and later
            // reads do not.
            const bool lineKnown = head->contains("\r\n");
            head->append(socket->readAll());
            const qsizetype end = head->indexOf("\r\n");
            if (!lineKnown && end >= 0) m_requestLines.append(head->left(end));
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}
