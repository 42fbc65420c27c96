#pragma once
// The HTTP/1.1 listener: keep-alive connections as coroutines on a few threads, each request handed
// to the API as its transport-neutral Request.

#include "api/http_message.h"

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace zano::http {

using Handler = std::function<api::Response(api::Request&)>;

struct ServerOptions {
    std::string host = "127.0.0.1";
    unsigned short port = 8090;  // 0 = any free port
    unsigned threads = 4;
    // The largest body any request may have; `bodyLimitFor` may set a lower one per request from its
    // method, target and content type (413 before the body is read).
    std::size_t bodyLimit = 32 * 1024 * 1024;
    std::function<std::size_t(std::string_view method, std::string_view target, std::string_view contentType)>
        bodyLimitFor;
    // Handlers run on a pool of this many workers, so that slow ones (storage, password hashing) never
    // hold the I/O threads; those `answersAtOnce` names run on the I/O threads directly.
    unsigned workers = 4;
    std::function<bool(std::string_view method, std::string_view target)> answersAtOnce;
    // The workers are shared fairly between addresses (see FairQueue): an address's requests wait in
    // a line of their own, of at most this many; more, or one that waited longer than
    // `longestWorkWait`, are answered 429.
    std::size_t workPerAddress = 2048;
    std::chrono::milliseconds longestWorkWait = std::chrono::seconds(10);
    // Reverse proxies whose X-Forwarded-For names the client (see clientAddress).
    std::set<std::string> trustedProxies;
    // Open connections (event streams included); kept below the process's descriptor limit.
    std::size_t maxConnections = 1000;
    // An event stream whose reader takes longer than this to accept one batch of events is closed.
    std::chrono::milliseconds streamWriteDeadline = std::chrono::seconds(30);
};

class HttpServer {
public:
    HttpServer(ServerOptions options, Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds and listens; returns the bound port. Throws std::runtime_error when it cannot.
    unsigned short listen();
    // Serves until stop() or SIGINT/SIGTERM; then closes the listener and open connections.
    void run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace zano::http
