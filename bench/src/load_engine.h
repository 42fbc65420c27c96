#pragma once
// A single-threaded epoll load generator: N requests with at most C in flight, each on a new TCP
// connection (the default, like PocketBase's published benchmarks) or on kept-alive connections.

#include "socket_util.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zano::bench {

enum class ConnectionMode { NewPerRequest, KeepAlive };

const char* modeName(ConnectionMode mode);

struct LoadPlan {
    Endpoint endpoint;
    std::size_t requests = 1;
    std::size_t concurrency = 1;
    ConnectionMode mode = ConnectionMode::NewPerRequest;
    std::chrono::milliseconds requestTimeout{30'000};
    std::chrono::milliseconds timeLimit{300'000};  // no new request starts after this
    // A steady load: request i starts no earlier than i / ratePerSecond after the run began (0: as
    // fast as the concurrency allows).
    double ratePerSecond = 0;
    // When set, no new request starts once it is true; the requests not started are then no errors.
    const std::atomic<bool>* stop = nullptr;
    // The bytes of request number i, already in the wire form; called once per request.
    // `closeAfter` is true when the request must ask the server to close the connection.
    std::function<std::string(std::size_t i, bool closeAfter)> buildRequest;
};

struct LoadResult {
    std::vector<std::int64_t> latenciesNs;  // one per response received, any status
    std::size_t responses = 0;
    std::size_t httpErrors = 0;       // status >= 400
    std::size_t transportErrors = 0;  // connect/read/write failures, timeouts, malformed responses
    std::size_t notStarted = 0;       // requests left when the time limit ended the run
    std::map<int, std::size_t> statusCounts;
    double wallSeconds = 0;
    double generatorCpuSeconds = 0;  // this thread's user + system time during the run
    double generatorUserSeconds =
        0;                   // the user-space part: the generator's own code, not the kernel's TCP work
    std::string firstError;  // the first failure, for the report
    std::vector<std::string> bodies;  // response bodies when keepBodies is set (in completion order)

    std::size_t errors() const { return httpErrors + transportErrors + notStarted; }
};

LoadResult runLoad(const LoadPlan& plan, bool keepBodies = false);

}  // namespace zano::bench
