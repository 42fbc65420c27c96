#pragma once
// Transport-neutral HTTP request and response as the API handlers see them.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zano::realtime {
class EventStream;  // a long-lived server-sent event stream
}

namespace zano::api {

struct Request {
    std::string method;                          // upper case
    std::string target;                          // raw request target: path and query
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
    std::string remoteAddress;

    std::string header(const std::string& lowerCaseName) const {
        auto it = headers.find(lowerCaseName);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct Response;
// Makes a response that was not ready when the handler returned. It may take a moment (it announces
// a committed write to subscribers), so it runs on a handler thread; failures are answered by it.
using Answer = std::function<Response()>;
// Takes an Answer once it can be made.
using Deliver = std::function<void(Answer)>;

struct Response {
    int status = 200;
    std::string contentType = "application/json";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // When set, the body is this file, read as it goes out rather than held in memory; `body` is unused.
    std::filesystem::path file;
    // When set, the connection turns into an event stream fed by this source after the headers.
    std::shared_ptr<realtime::EventStream> stream;
    // When set, this response is only a promise (a write waiting for its commit): the transport calls
    // it once with a Deliver, which is given the Answer once the work is done. Nothing else of the
    // response counts then.
    std::function<void(Deliver)> later;

    static Response json(int status, std::string body) {
        Response r;
        r.status = status;
        r.body = std::move(body);
        return r;
    }
    static Response noContent() {
        Response r;
        r.status = 204;
        r.contentType.clear();
        return r;
    }
};

}  // namespace zano::api
