#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;

// A TCP proxy on a loopback port in front of a real server, for tests of answers that never
// arrive and of connections that break. It forwards every connection to the server byte for byte,
// reading just enough HTTP to see where each answer ends (answers without a Content-Length, such
// as event streams, are passed on as they come), and on request it:
// - loses the answer to the next request with a given method and path: the server handles the
//   request in full, its answer is swallowed, and the client's connection is closed or left open
//   and silent;
// - changes the body of the answer to the next request with a given method and path;
// - answers requests with a given method and path itself, as a server without that route;
// - holds every answer back until told to let them through (a slow server);
// - cuts every open connection;
// - refuses new connections (closes them at once) until told otherwise.
// Runs on the thread's event loop, like the clients it serves.
class FaultProxy : public QObject {
    Q_OBJECT

public:
    enum class Loss {
        CloseConnection,  // the client sees the connection closed
        Silence,          // the client waits for an answer that never comes
    };

    explicit FaultProxy(quint16 targetPort, QObject* parent = nullptr);
    ~FaultProxy() override;

    // http://127.0.0.1:PORT
    QString baseUrl() const;

    // The answers to the next `count` requests whose method is `method` and whose path (without
    // the query) is `path` are lost in the given way. Rules queue up; each is used once.
    void loseNextAnswer(const QByteArray& method, const QString& path, Loss loss = Loss::CloseConnection,
                        int count = 1);
    // The body of the answer to the next request with `method` and `path` is passed through
    // `rewrite` before the client gets it (Content-Length follows). Used once.
    using Rewrite = std::function<QByteArray(const QByteArray& body)>;
    void rewriteNextAnswer(const QByteArray& method, const QString& path, Rewrite rewrite);
    // Requests with `method` and `path` never reach the server: the proxy answers each itself with
    // `status` and an error body, as a server without that route does. Stays until forgotten. A
    // path ending in "*" stands for every path that begins with what comes before it.
    void answerItself(const QByteArray& method, const QString& path, int status);
    // Drops the rules not used yet.
    void forgetRules() {
        m_standIns.clear();
        m_rules.clear();
        m_rewrites.clear();
    }
    int lostAnswers() const { return m_lostAnswers; }

    // Where the request counted by cutRequest() is cut.
    enum class Cut {
        BeforeServer,  // the server never sees it; the client's connection closes
        AfterAnswer,   // the server handles it in full; its answer is lost and the connection closes
    };
    // The `n`th request from now on (1 for the next one), whatever its method and path, is cut.
    void cutRequest(int n, Cut cut);
    // Requests seen so far; cutRequest() counts from here.
    int requestCount() const { return static_cast<int>(m_requests.size()); }

    // Every byte waits half of `roundTripMs` on its way in each direction.
    void setLatency(int roundTripMs) { m_halfTripMs = roundTripMs / 2; }

    // While holding, answers wait in the proxy; letting go passes them on in order.
    void setHoldingAnswers(bool holding);

    // Closes every open connection on both sides.
    void cutAllConnections();
    void setRefusing(bool refusing) { m_refusing = refusing; }
    int openConnections() const { return static_cast<int>(m_links.size()); }

    // Every request seen (passed to the server or answered by the proxy), as "METHOD /path"
    // (without the query).
    const QStringList& requests() const { return m_requests; }

private:
    struct Rule {
        QByteArray method;
        QString path;
        Loss loss;
    };
    struct RewriteRule {
        QString request;
        Rewrite rewrite;
    };
    struct Link;

    void accept();
    void fromClient(Link* link);
    void fromServer(Link* link);
    // Takes complete requests off the client's bytes to learn what each coming answer answers.
    void readRequests(Link* link);
    // The status a stand-in rule answers "METHOD path" with, if one does.
    std::optional<int> standInFor(const QString& request) const;
    // Passes bytes on after the latency, unless the link has closed meanwhile.
    void toServer(Link* link, const QByteArray& bytes);
    void toClient(Link* link, const QByteArray& bytes);
    bool isOpen(const Link* link) const;
    // Whether the answer to `request` ("METHOD /path") is to be lost, and how.
    std::optional<Loss> takeRule(const QString& request);
    // The answer as the client is to get it: rewritten when a rewrite rule asks for it.
    QByteArray rewritten(const QString& request, const QByteArray& answer);
    enum class Closing { Now, AfterPendingBytes };
    void close(Link* link, Closing closing = Closing::Now);

    QTcpServer m_server;
    quint16 m_targetPort;
    bool m_refusing = false;
    bool m_holding = false;
    int m_lostAnswers = 0;
    QList<Rule> m_rules;
    QList<RewriteRule> m_rewrites;
    QMap<QString, int> m_standIns;  // "METHOD /path" -> the status the proxy answers with
    QStringList m_requests;
    QMap<int, Cut> m_cuts;  // by the request's number, counted from 1
    int m_halfTripMs = 0;
    std::vector<std::unique_ptr<Link>> m_links;
};
