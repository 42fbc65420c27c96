#pragma once
// The HTTP/1.1 listener: keep-alive connections as coroutines on a few threads, each request handed
// to the API as its transport-neutral Request. It listens on one or more addresses, each speaking
// plain HTTP or HTTPS.

#include "api/http_message.h"
#include "http/address_range.h"
#include "http/tls_context.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zano::http {

using Handler = std::function<api::Response(api::Request&)>;

// One address to listen on: plain HTTP, or with `tls` HTTPS only.
struct Endpoint {
    std::string host = "127.0.0.1";
    unsigned short port = 8090;  // 0 = any free port
    std::optional<TlsFiles> tls;
};

struct ServerOptions {
    std::vector<Endpoint> endpoints{Endpoint{}};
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
    TrustedProxies trustedProxies;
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

    // Loads the TLS files, then binds and listens on every endpoint; returns the bound ports in the
    // endpoints' order. Throws std::runtime_error when a TLS file is unusable or an address taken.
    std::vector<unsigned short> listen();
    // Serves until stop() or SIGINT/SIGTERM; then closes the listener and open connections.
    void run();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace zano::http
