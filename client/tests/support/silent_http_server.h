#pragma once

#include <QByteArrayList>
#include <QTcpServer>

// A server that accepts connections on loopback, reads what arrives and never answers: a server
// that hangs after the connection is made. It records the first line of every request it got.
class SilentHttpServer {
public:
    SilentHttpServer();

    QString baseUrl() const;
    // "POST /api/admins/auth-with-password HTTP/1.1", in the order they arrived.
    const QByteArrayList& requestLines() const { return m_requestLines; }

private:
    void accept();

    QTcpServer m_server;
    QByteArrayList m_requestLines;
};
