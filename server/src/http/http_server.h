#pragma once
// The HTTP/1.1 listener: keep-alive connections as coroutines on a few threads, each request handed
// to the API as its transport-neutral Request.

#include "api/http_message.h"

#include <functional>
#include <memory>
#include <string>

namespace zano::http {

using Handler = std::function<api::Response(api::Request&)>;

struct ServerOptions {
    std::string host = "127.0.0.1";
    unsigned short port = 8090;  // 0 = any free port
    unsigned threads = 4;
    std::size_t bodyLimit = 32 * 1024 * 1024;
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
