#include "fault_proxy.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <optional>

// Held by m_links and passed around as a raw pointer. It does not delete its sockets; close() does
// that, so a Link must not be removed in another way.
struct FaultProxy::Link {
    QTcpSocket* client = nullptr;
    QTcpSocket* server = nullptr;
    QByteArray toServer;      // client bytes waiting for the server connection
    QByteArray requestBytes;  // client bytes not yet split into requests
    QByteArray answerBytes;   // server bytes not yet passed on (an incomplete answer)
    QStringList pending;      // requests sent and not yet answered, oldest first
    bool streaming = false;   // an answer without a length: everything passes as it comes
    bool silent = false;      // an answer was lost in silence: nothing passes any more
};

namespace {

// The value of a header in an HTTP head, or empty.
QByteArray headerValue(const QByteArray& head, const QByteArray& name) {
    const QList<QByteArray> lines = head.split('\n');
    // Starts at 1 to skip the request or status line. The name passed in must be lower case,
    // because only the header's side is lowered; trimming also removes the carriage return.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0 && lines[i].left(colon).trimmed().toLower() == name)
            return lines[i].mid(colon + 1).trimmed();
    }
    return {};
}

}  // namespace

FaultProxy::FaultProxy(quint16 targetPort, QObject* parent) : QObject(parent), m_targetPort(targetPort) {
    // Port 0 lets the system pick a free port, which baseUrl() reads back.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QTcpServer::newConnection, this, &FaultProxy::accept);
}

FaultProxy::~FaultProxy() {
    // Closes while m_links and the other members still exist, so no socket signal reaches a
    // half-destroyed proxy.
    cutAllConnections();
}

QString FaultProxy::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void FaultProxy::loseNextAnswer(const QByteArray& method, const QString& path, Loss loss, int count) {
    // One rule per answer to lose, since takeRule removes a rule once it has matched.
    for (int i = 0; i < count; ++i) m_rules.append({method, path, loss});
}

void FaultProxy::rewriteNextAnswer(const QByteArray& method, const QString& path, Rewrite rewrite) {
    m_rewrites.append({QString::fromLatin1(method) + u' ' + path, std::move(rewrite)});
}

void FaultProxy::answerItself(const QByteArray& method, const QString& path, int status) {
    m_standIns.insert(QString::fromLatin1(method) + u' ' + path, status);
}

std::optional<int> FaultProxy::standInFor(const QString& request) const {
    // An exact entry wins over a pattern. A key ending in '*' matches by prefix: "GET /a*" covers
    // "GET /a/b".
    if (const auto exact = m_standIns.constFind(request); exact != m_standIns.cend()) return *exact;
    for (auto rule = m_standIns.cbegin(); rule != m_standIns.cend(); ++rule)
        if (rule.key().endsWith(u'*') && request.startsWith(rule.key().chopped(1))) return rule.value();
    return std::nullopt;
}

void FaultProxy::setHoldingAnswers(bool holding) {
    m_holding = holding;
    if (holding) return;
    // Passing on held answers can close links and so change m_links. The loop therefore runs over
    // a copy of the pointers and checks that each is still held before using it.
    std::vector<Link*> links;
    for (const auto& link : m_links) links.push_back(link.get());
    for (Link* link : links) {
        const bool open =
            std::any_of(m_links.begin(), m_links.end(),
                        [link](const std::unique_ptr<Link>& held) { return held.get() == link; });
        if (open) fromServer(link);
    }
}

void FaultProxy::cutAllConnections() {
    while (!m_links.empty()) close(m_links.front().get());
}

void FaultProxy::accept() {
    // One newConnection signal may stand for several waiting connections, so all of them are
    // taken.
    while (QTcpSocket* client = m_server.nextPendingConnection()) {
        if (m_refusing) {
            client->abort();
            client->deleteLater();
            continue;
        }
        auto link = std::make_unique<Link>();
        // The handlers below capture this pointer. It is valid until close() drops the Link, which
        // also disconnects them.
        Link* raw = link.get();
        raw->client = client;
        raw->server = new QTcpSocket(this);
        m_links.push_back(std::move(link));
        connect(client, &QTcpSocket::readyRead, this, [this, raw] { fromClient(raw); });
        connect(client, &QTcpSocket::disconnected, this, [this, raw] { close(raw); });
        // The client may send before the server connection is up; those bytes waited in toServer.
        connect(raw->server, &QTcpSocket::connected, this, [raw] {
            raw->server->write(raw->toServer);
            raw->toServer.clear();
        });
        connect(raw->server, &QTcpSocket::readyRead, this, [this, raw] { fromServer(raw); });
        // The last bytes are read before closing. If that already closed the link, close() finds
        // no match and does nothing, as it only compares the pointer.
        connect(raw->server, &QTcpSocket::disconnected, this, [this, raw] {
            fromServer(raw);
            close(raw, Closing::AfterPendingBytes);
        });
        connect(raw->server, &QTcpSocket::errorOccurred, this,
                [this, raw](QAbstractSocket::SocketError error) {
                    // A server that closes is seen through disconnected(), after its last bytes.
                    if (error != QAbstractSocket::RemoteHostClosedError) close(raw);
                });
        raw->server->connectToHost(QHostAddress::LocalHost, m_targetPort);
    }
}

void FaultProxy::cutRequest(int n, Cut cut) {
    // Counts from the next request: after 5 requests, n = 1 marks number 6. Requests that the
    // proxy answers itself count too.
    m_cuts.insert(requestCount() + n, cut);
}

bool FaultProxy::isOpen(const Link* link) const {
    return std::any_of(m_links.begin(), m_links.end(),
                       [link](const std::unique_ptr<Link>& held) { return held.get() == link; });
}

void FaultProxy::toServer(Link* link, const QByteArray& bytes) {
    const auto pass = [this, link, bytes] {
        // With a delay this runs later, when the link may be gone. isOpen() compares addresses
        // without following the pointer.
        if (!isOpen(link)) return;
        if (link->server->state() == QAbstractSocket::ConnectedState)
            link->server->write(bytes);
        else
            link->toServer += bytes;
    };
    // The delay applies in each direction, so a value of 50 adds about 100 ms to a request and its
    // answer.
    if (m_halfTripMs > 0)
        QTimer::singleShot(m_halfTripMs, this, pass);
    else
        pass();
}

void FaultProxy::toClient(Link* link, const QByteArray& bytes) {
    const auto pass = [this, link, bytes] {
        if (isOpen(link)) link->client->write(bytes);
    };
    if (m_halfTripMs > 0)
        QTimer::singleShot(m_halfTripMs, this, pass);
    else
        pass();
}

void FaultProxy::fromClient(Link* link) {
    const QByteArray bytes = link->client->readAll();
    // Checked after reading, so a silent link still drains its socket and drops what arrives.
    if (link->silent) return;
    link->requestBytes += bytes;
    readRequests(link);
}

void FaultProxy::readRequests(Link* link) {
    for (;;) {
        const qsizetype headEnd = link->requestBytes.indexOf("\r\n\r\n");
        if (headEnd < 0) return;
        const QByteArray head = link->requestBytes.left(headEnd);
        const qsizetype length = headerValue(head, "content-length").toLongLong();
        // The 4 is the blank line's "\r\n\r\n": a 100-byte head with a 20-byte body needs 124
        // bytes. Without a length header the body counts as 0 bytes. An incomplete request waits
        // for more data.
        if (link->requestBytes.size() < headEnd + 4 + length) return;
        const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
        const QByteArray target = requestLine.value(1);
        // The query is cut off, so rules name only method and path: "GET /a?x=1" becomes "GET /a".
        const QString request =
            QString::fromLatin1(requestLine.value(0)) + u' ' +
            QString::fromLatin1(target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?')));
        const QByteArray whole = link->requestBytes.left(headEnd + 4 + length);
        link->requestBytes.remove(0, headEnd + 4 + length);
        m_requests.append(request);
        // The request is neither forwarded nor queued as pending, so later server answers still
        // line up with their requests.
        if (const std::optional<int> standIn = standInFor(request)) {
            const QByteArray body = R"({"code":)" + QByteArray::number(*standIn) +
                                    R"(,"message":"Answered by the test proxy.","data":{}})";
            toClient(link, "HTTP/1.1 " + QByteArray::number(*standIn) +
                               " Stand-in\r\nContent-Type: application/json\r\nContent-Length: " +
                               QByteArray::number(body.size()) + "\r\n\r\n" + body);
            continue;
        }
        const std::optional<Cut> cut =
            m_cuts.contains(requestCount()) ? std::optional<Cut>(m_cuts.take(requestCount())) : std::nullopt;
        // The server never sees this request. close() frees the link, so the loop must end here.
        if (cut == Cut::BeforeServer) {
            ++m_lostAnswers;
            close(link);
            return;
        }
        // The server does process this request, but it is queued under a marker instead of its
        // name. The rule with that marker then hits this answer and not another one for the same
        // path.
        if (cut == Cut::AfterAnswer)
            m_rules.append({QByteArray(), QStringLiteral("#cut"), Loss::CloseConnection});
        link->pending.append(cut == Cut::AfterAnswer ? QStringLiteral("#cut") : request);
        toServer(link, whole);
    }
}

void FaultProxy::fromServer(Link* link) {
    if (!link->server) return;
    link->answerBytes += link->server->readAll();
    if (link->silent) {
        link->answerBytes.clear();
        return;
    }
    // Held answers stay in answerBytes until setHoldingAnswers(false) calls this again.
    if (m_holding) return;
    while (!link->answerBytes.isEmpty()) {
        if (link->streaming) {
            toClient(link, link->answerBytes);
            link->answerBytes.clear();
            return;
        }
        const qsizetype headEnd = link->answerBytes.indexOf("\r\n\r\n");
        if (headEnd < 0) return;
        const QByteArray length = headerValue(link->answerBytes.left(headEnd), "content-length");
        // Without a length the end of the answer cannot be found, so the head and everything after
        // it pass unchanged for as long as the link lives.
        if (length.isEmpty()) {
            link->streaming = true;
            continue;
        }
        const qsizetype size = headEnd + 4 + length.toLongLong();
        if (link->answerBytes.size() < size) return;
        const QByteArray answer = link->answerBytes.left(size);
        link->answerBytes.remove(0, size);
        // HTTP/1.1 answers on one connection come in the order of the requests, so this one
        // belongs to the oldest.
        const QString request = link->pending.isEmpty() ? QString() : link->pending.takeFirst();
        const std::optional<Loss> loss = takeRule(request);
        if (!loss) {
            toClient(link, rewritten(request, answer));
            continue;
        }
        ++m_lostAnswers;
        if (*loss == Loss::CloseConnection) {
            close(link);
            return;
        }
        // The connection stays open but nothing more passes, so the client is left waiting instead
        // of seeing an error.
        link->silent = true;
        link->answerBytes.clear();
        return;
    }
}

std::optional<FaultProxy::Loss> FaultProxy::takeRule(const QString& request) {
    for (qsizetype i = 0; i < m_rules.size(); ++i) {
        const Rule& rule = m_rules[i];
        // A rule without a method is compared by path alone, which is how the cut marker matches.
        const QString ruleRequest =
            rule.method.isEmpty() ? rule.path : QString::fromLatin1(rule.method) + u' ' + rule.path;
        if (request == ruleRequest) {
            const Loss loss = rule.loss;
            m_rules.removeAt(i);
            return loss;
        }
    }
    return std::nullopt;
}

QByteArray FaultProxy::rewritten(const QString& request, const QByteArray& answer) {
    const auto rule = std::find_if(m_rewrites.begin(), m_rewrites.end(),
                                   [&request](const RewriteRule& held) { return held.request == request; });
    if (rule == m_rewrites.end()) return answer;
    // Copied before the rule is erased, since erasing invalidates the iterator.
    const Rewrite rewrite = rule->rewrite;
    m_rewrites.erase(rule);

    const qsizetype headEnd = answer.indexOf("\r\n\r\n");
    const QByteArray body = rewrite(answer.mid(headEnd + 4));
    QList<QByteArray> lines = answer.left(headEnd).split('\n');
    for (QByteArray& line : lines) {
        // The length must match the new body, or the client would stop too early or wait for bytes
        // that never come.
        if (line.toLower().startsWith("content-length:"))
            line = "Content-Length: " + QByteArray::number(body.size()) + '\r';
    }
    return lines.join('\n') + "\r\n\r\n" + body;
}

void FaultProxy::close(Link* link, Closing closing) {
    const auto it = std::find_if(m_links.begin(), m_links.end(),
                                 [link](const std::unique_ptr<Link>& held) { return held.get() == link; });
    if (it == m_links.end()) return;
    // Taken out of the list before the sockets are touched, so a nested call finds nothing to
    // close. The Link is freed on return, and callers must not use it afterwards.
    std::unique_ptr<Link> owned = std::move(*it);
    m_links.erase(it);
    for (QTcpSocket* socket : {owned->client, owned->server}) {
        socket->disconnect(this);
        // disconnectFromHost() sends the buffered bytes before it closes, whereas abort() drops
        // them. Deletion is deferred in both cases because close() may be running inside a signal
        // of that very socket.
        if (closing == Closing::AfterPendingBytes && socket->state() == QAbstractSocket::ConnectedState) {
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            socket->disconnectFromHost();
        } else {
            socket->abort();
            socket->deleteLater();
        }
    }
}
