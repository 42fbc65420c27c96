#pragma once

#include "core/backend/backend_record.h"
#include "core/backend/certificate_pin.h"
#include "core/backend/realtime_types.h"
#include "core/backend/request_watchdog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class RealtimeConnection;
class ServerTlsGuard;

// Options of one list request. Empty texts and a false skipTotal are left out of the query;
// `fields` names the only fields the answer carries (comma-separated), all when empty.
//
// It has a constructor on purpose: g++ 12 destroys an aggregate temporary passed by value in a
// co_await expression twice (co_await f({...}) with an aggregate parameter), so the structs that
// coroutines take by value here are not aggregates. Keep it that way for new ones.
struct ListOptions {
    ListOptions(int page = 1, int perPage = 30, QString filter = {}, QString sort = {},
                bool skipTotal = false, QString fields = {})
        : page(page),
          perPage(perPage),
          filter(std::move(filter)),
          sort(std::move(sort)),
          skipTotal(skipTotal),
          fields(std::move(fields)) {}

    int page;
    int perPage;
    QString filter;
    QString sort;
    bool skipTotal;
    QString fields;
};

// One page of a list request. With skipTotal the totals are -1.
struct ResultList {
    int page = 1;
    int perPage = 0;
    int totalItems = 0;
    int totalPages = 0;
    QList<BackendRecord> items;
};

// A file sent with a create or update: the part is named after the record field and carries the
// last segment of the path as its file name.
struct FileUpload {
    FileUpload(QString field, QString filePath) : field(std::move(field)), filePath(std::move(filePath)) {}

    QString field;
    QString filePath;
};

// One request of a batch: method, path (with query) and JSON body. Not an aggregate, see ListOptions.
struct BatchRequest {
    BatchRequest(QString method, QString url, std::optional<QJsonObject> body = {})
        : method(std::move(method)), url(std::move(url)), body(std::move(body)) {}

    QString method;
    QString url;
    std::optional<QJsonObject> body;
};

// The server's answer to one request of a batch.
struct BatchAnswer {
    int status = 0;
    QJsonObject body;  // empty for an answer without a body
};

// A client of the backend's REST API at one base URL, holding one token and its signed-in record.
// Every request carries Accept-Language en-US and, while the token has not expired, the raw token in
// Authorization. Every operation fails with BackendError (status 0 for a transport failure) or,
// for a local problem such as an unreadable upload file, AppException.
//
// Coroutine parameters are taken by value so that callers may pass temporaries. A client must
// outlive the operations it started.
class BackendClient : public QObject {
    Q_OBJECT

public:
    static constexpr int kFullListBatchSize = 500;

    explicit BackendClient(QString baseUrl, QObject* parent = nullptr);
    ~BackendClient() override;

    const QString& baseUrl() const { return m_baseUrl; }

    // With a pin, an https:// server must present that very certificate (a self-signed one, say)
    // and no other; without, its certificate must pass Qt's checks against the system's
    // certificate authorities. Either way a refused certificate fails the request with the reason
    // in words, and nothing is sent.
    void setCertificatePin(std::optional<CertificatePin> pin);
    // The manager every request of this client goes through, for others that fetch from the same
    // server (its files) under the same rules.
    QNetworkAccessManager& networkAccess() { return m_network; }

    static constexpr int kDefaultConnectTimeoutMs = 5000;
    static constexpr int kDefaultRequestTimeoutMs = 20000;

    // How long a new connection may take to stand (the live-change stream included); 0 disables it.
    void setConnectTimeout(int milliseconds) { m_limits.connectMs = milliseconds; }
    // No-progress limit for ordinary requests (not the live-change stream, which may stay silent
    // for minutes); 0 disables it. Any bytes moving either way restart it.
    void setRequestTimeout(int milliseconds) { m_limits.silenceMs = milliseconds; }

    // Called when the server refuses a request as unauthorised (401 or 403): it should sign in
    // again, after which the request is repeated once. A request refused after another one already
    // renewed the token is repeated at once. Without it, the refusal reaches the caller.
    //
    // A record's token (a user's) is refused with 401 only: the server answers 403 to a valid user
    // for what only administrators may do. And a token the server stopped taking reads as a guest's,
    // who finds no record and whose writes are refused like any other, so a 404, or a 400 to a write,
    // first has the token confirmed (auth-refresh): when that signs in again, the request is repeated
    // once.
    enum class TokenKind { Administrator, Record };
    using Reauthentication = std::function<QCoro::Task<void>()>;
    void setReauthentication(Reauthentication reauthenticate, TokenKind kind = TokenKind::Administrator) {
        m_reauthenticate = std::move(reauthenticate);
        m_tokenKind = kind;
    }

    // --- Sign-in state -------------------------------------------------------------------------
    const QString& token() const { return m_token; }
    const std::optional<BackendRecord>& authRecord() const { return m_authRecord; }
    // The token is not empty and its `exp` lies in the future.
    bool isTokenValid() const;
    void saveAuth(QString token, std::optional<BackendRecord> record);
    void clearAuth();

    // --- Authentication ------------------------------------------------------------------------
    // POST /api/admins/auth-with-password; keeps the token and the administrator record.
    QCoro::Task<BackendRecord> adminAuthWithPassword(QString email, QString password);
    // POST /api/collections/<collection>/auth-with-password; keeps the token and the record.
    QCoro::Task<BackendRecord> authWithPassword(QString collection, QString identity, QString password);
    QCoro::Task<void> requestPasswordReset(QString collection, QString email);
    // Asks the server whether it accepts this client's token (the auth-refresh of the signed-in
    // record's collection, or of administrators); fails with 401 when it does not (after the
    // reauthentication above, when there is one). The renewed token in the answer is not kept. A
    // server that rejects a token treats the request as a guest's, and a guest's list is merely
    // empty, so an empty list proves nothing without this.
    QCoro::Task<void> confirmAuth();
    // The same for a signed-in record, keeping the renewed token and record of the answer: a
    // session that goes on renews its token before it expires.
    QCoro::Task<void> refreshAuth();

    // --- Records -------------------------------------------------------------------------------
    QCoro::Task<ResultList> getList(QString collection, ListOptions options = {});
    // Every record: pages of kFullListBatchSize without totals, until a page comes back short.
    QCoro::Task<QList<BackendRecord>> getFullList(QString collection, QString filter = {}, QString sort = {});
    // The first record of a one-record page; none gives a 404 error.
    QCoro::Task<BackendRecord> getFirstListItem(QString collection, QString filter, QString sort = {});
    // An empty id fails with a 404 error without sending anything.
    QCoro::Task<BackendRecord> getOne(QString collection, QString id);
    // A JSON body, or multipart with the body in "@jsonPayload" when files are given.
    QCoro::Task<BackendRecord> create(QString collection, QJsonObject body, QList<FileUpload> files = {});
    QCoro::Task<BackendRecord> update(QString collection, QString id, QJsonObject body,
                                      QList<FileUpload> files = {});
    QCoro::Task<void> deleteRecord(QString collection, QString id);

    // POST /api/batch: the requests applied together in one transaction by servers that offer it,
    // answered in request order. A refused request fails the whole batch with a 400 whose data
    // names it under "requests"; a server without the endpoint answers 404 (403 when it is off).
    QCoro::Task<QList<BatchAnswer>> batch(QList<BatchRequest> requests);
    // The paths a batch request names records by.
    static QString recordsUrl(const QString& collection);
    static QString recordUrl(const QString& collection, const QString& id);

    // GET /api/health: completes when the server answers.
    QCoro::Task<void> checkHealth();

    // base URL + /api/files/<collection>/<record id>/<file name>; empty when either is missing.
    QUrl fileUrl(const BackendRecord& record, const QString& fileName) const;

    // --- Live changes --------------------------------------------------------------------------
    // Subscribes to "<collection>/<topic>", with the filter as subscription option when given;
    // `callback` receives every change the server sends for it. Opens the event stream when needed.
    QCoro::Task<RealtimeSubscriptionId> subscribe(QString collection, QString topic, QString filter,
                                                  RealtimeCallback callback);
    // Stops the callback at once, then tells the server; the last subscription closes the stream.
    QCoro::Task<void> unsubscribe(RealtimeSubscriptionId id);
    // True while the event stream is open and the server has named this client.
    bool isRealtimeConnected() const;

    // The subscription key the server uses as event name for a collection, topic and filter.
    static QString subscriptionKey(const QString& collection, const QString& topic, const QString& filter);

Q_SIGNALS:
    // Emitted as each request goes out; `path` is without the query.
    void requestStarted(const QByteArray& verb, const QString& path);
    // Emitted as each request ends: whether the server answered at all (whatever it answered).
    void serverHeard(bool answered);
    void authChanged();
    // The live-change stream came back after it had ended and the subscriptions are in place
    // again; changes made while it was down were not delivered.
    void realtimeResubscribed();

private:
    friend class RealtimeConnection;

    using QueryItems = QList<std::pair<QString, QString>>;

    // Not an aggregate, see ListOptions.
    struct ApiRequest {
        ApiRequest(const char* verb, QString path, QueryItems query = {},
                   std::optional<QJsonObject> json = {}, QList<FileUpload> files = {},
                   bool mayReauthenticate = true)
            : verb(verb),
              path(std::move(path)),
              query(std::move(query)),
              json(std::move(json)),
              files(std::move(files)),
              mayReauthenticate(mayReauthenticate) {}

        const char* verb;  // a literal
        QString path;
        QueryItems query;
        std::optional<QJsonObject> json;
        QList<FileUpload> files;
        // False for the password sign-ins, which the reauthentication itself sends.
        bool mayReauthenticate;
        // The answer may be a JSON list as well as an object.
        bool listAnswer = false;
    };

    // Sends a request and gives the decoded JSON object of a successful answer (empty for none).
    QCoro::Task<QJsonObject> send(ApiRequest request);
    QCoro::Task<QJsonDocument> sendForDocument(ApiRequest request);
    QNetworkRequest buildRequest(const QUrl& url) const;
    QUrl buildUrl(const QString& path, const QueryItems& query = {}) const;
    static QString recordsPath(const QString& collection);
    static QString recordPath(const QString& collection, const QString& id);
    // A path segment with every character that could change the path's meaning encoded, dots
    // included, so that an id can neither add segments nor climb out of its collection.
    static QString encodeSegment(const QString& segment);
    static QueryItems listQuery(const ListOptions& options);

    QString m_baseUrl;
    QNetworkAccessManager m_network;
    ServerTlsGuard* m_tlsGuard;  // a child of m_network
    RequestLimits m_limits{kDefaultConnectTimeoutMs, kDefaultRequestTimeoutMs};
    Reauthentication m_reauthenticate;
    TokenKind m_tokenKind = TokenKind::Administrator;
    QString m_token;
    std::optional<BackendRecord> m_authRecord;
    RealtimeConnection* m_realtime = nullptr;
};
