// zano-load: N requests at concurrency C against a loopback HTTP server; prints latency figures.

#include "latency_stats.h"
#include "load_engine.h"
#include "request_template.h"
#include "socket_util.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace zano::bench;

namespace {

// Printed to standard error, with exit code 2, whenever parse refuses the command line. The
// defaults quoted here are typed a second time as the initial values in Arguments, so a change to
// one must be made in both.
constexpr const char* kUsage =
    "Usage: zano-load [options] http://127.0.0.1:PORT/PATH\n"
    "  -n N                 total requests (default 1000)\n"
    "  -c C                 requests in flight at most (default 10)\n"
    "  -k, --keep-alive     reuse connections (default: a new TCP connection per request)\n"
    "  -m METHOD            HTTP method (default GET)\n"
    "  -H 'Name: value'     a request header (repeatable)\n"
    "  -d BODY              request body; \"{i}\" in the body or path becomes the request number\n"
    "  --body-file FILE     request body from a file\n"
    "  --timeout-ms MS      per-request timeout (default 30000)\n"
    "  --time-limit S       start no request after S seconds (default 300)\n"
    "  --json               print the result as JSON\n"
    "Only 127.0.0.0/8 addresses are accepted.\n";

// Holds the command line after parsing. An option that is not given keeps its initial value, while
// endpoint and path are filled in by parseUrl from the one positional argument.
struct Arguments {
    std::size_t requests = 1000;
    std::size_t concurrency = 10;
    ConnectionMode mode = ConnectionMode::NewPerRequest;
    std::string method = "GET";
    std::vector<std::string> headers;
    std::string body;
    long timeoutMs = 30'000;
    long timeLimitS = 300;
    bool json = false;
    Endpoint endpoint;
    std::string path;
};

bool parseUrl(const std::string& url, Arguments& a) {
    static const std::string scheme = "http://";
    if (url.rfind(scheme, 0) != 0) return false;
    // Stops at whichever of ':' and '/' comes first, so a colon later in the path is not taken for
    // a port separator. With neither present the result is npos, and the whole rest of the URL
    // becomes the host.
    const auto hostEnd = url.find_first_of(":/", scheme.size());
    a.endpoint.host = url.substr(scheme.size(), hostEnd - scheme.size());
    a.endpoint.port = 80;
    // Without a port the path begins where the host ends; the branch below moves this on to the
    // first slash after the port.
    std::size_t pathStart = hostEnd;
    if (hostEnd != std::string::npos && url[hostEnd] == ':') {
        pathStart = url.find('/', hostEnd);
        a.endpoint.port = static_cast<std::uint16_t>(
            std::strtoul(url.substr(hostEnd + 1, pathStart - hostEnd - 1).c_str(), nullptr, 10));
    }
    // A URL that ends after the host or port asks for "/", so the path is not empty.
    a.path = pathStart == std::string::npos ? "/" : url.substr(pathStart);
    return isLoopback(a.endpoint.host) && a.endpoint.port != 0;
}

// Walks the arguments once, filling a as it goes. Options that take a value consume it with ++i,
// so the value may itself begin with a dash. A repeated option overwrites the earlier one, except
// -H, which adds a header.
bool parse(int argc, char** argv, Arguments& a) {
    std::string url;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "-k" || arg == "--keep-alive") {
            a.mode = ConnectionMode::KeepAlive;
        } else if (arg == "--json") {
            // The two options without a value are matched first, because the next branch refuses
            // any dash argument that stands last.
            a.json = true;
        } else if (arg.rfind("-", 0) == 0 && !hasValue) {
            // This test must stay ahead of the branches below: it is what guarantees that their
            // argv[++i] has an argument to read.
            return false;
        } else if (arg == "-n") {
            a.requests = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "-c") {
            a.concurrency = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "-m") {
            a.method = argv[++i];
        } else if (arg == "-H") {
            a.headers.emplace_back(argv[++i]);
        } else if (arg == "-d") {
            a.body = argv[++i];
        } else if (arg == "--body-file") {
            // The file is read in full while parsing, in binary mode so that its bytes stay
            // unchanged. An unreadable file ends in the usage text instead of a run with an empty
            // body.
            std::ifstream in(argv[++i], std::ios::binary);
            if (!in) return false;
            a.body.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } else if (arg == "--timeout-ms") {
            a.timeoutMs = std::strtol(argv[++i], nullptr, 10);
        } else if (arg == "--time-limit") {
            a.timeLimitS = std::strtol(argv[++i], nullptr, 10);
        } else if (arg.rfind("-", 0) == 0) {
            return false;
        } else {
            // Anything without a leading dash is the URL, and the last one given wins.
            url = arg;
        }
    }
    // A number option whose text has no leading digits parses to 0, so "-n abc" is refused here.
    // With no URL at all, parseUrl sees an empty string and fails on the scheme.
    return parseUrl(url, a) && a.requests > 0 && a.concurrency > 0 && a.timeoutMs > 0 && a.timeLimitS > 0;
}

}  // namespace

// Runs one load and reports it. The exit code is for scripts: 0 when errors() is zero, 1 when it
// is not, 2 for a bad command line.
int main(int argc, char** argv) {
    Arguments a;
    if (!parse(argc, argv, a)) {
        std::cerr << kUsage;
        return 2;
    }
    // Done before the load begins, since each request in flight needs a socket of its own.
    raiseDescriptorLimit();
    const RequestTemplate request(a.method, a.path, a.headers, a.body);
    LoadPlan plan;
    plan.endpoint = a.endpoint;
    plan.requests = a.requests;
    // More slots than requests could not be filled: -n 5 -c 10 runs with 5. The output shows this
    // reduced figure, not the one asked for.
    plan.concurrency = std::min(a.concurrency, a.requests);
    plan.mode = a.mode;
    plan.requestTimeout = std::chrono::milliseconds(a.timeoutMs);
    plan.timeLimit = std::chrono::seconds(a.timeLimitS);
    // Captures request and a by reference. Both are locals of main that outlive the runLoad call,
    // which is where the engine calls this.
    plan.buildRequest = [&](std::size_t i, bool closeAfter) {
        return request.render(i, a.endpoint, closeAfter);
    };

    auto result = runLoad(plan);
    const auto latency = summarize(result.latenciesNs);
    // Counts responses of any status, so a server that answers quickly with errors still shows a
    // high rate; read it together with the error counts.
    const double rate =
        result.wallSeconds > 0 ? static_cast<double>(result.responses) / result.wallSeconds : 0;
    // Factor from seconds of the whole run to microseconds per response. With 1000 responses it is
    // 1000, so 0.5 CPU seconds become 500 µs. It stays 0 without responses, which avoids a
    // division by zero.
    const double perRequest = result.responses ? 1e6 / static_cast<double>(result.responses) : 0;
    const double cpuPerRequest = result.generatorCpuSeconds * perRequest;
    const double userPerRequest = result.generatorUserSeconds * perRequest;

    if (a.json) {
        nlohmann::json statuses = nlohmann::json::object();
        // JSON object keys must be strings, hence the conversion of the numeric status.
        for (const auto& [status, count] : result.statusCounts) statuses[std::to_string(status)] = count;
        const nlohmann::json out = {{"requests", a.requests},
                                    {"concurrency", plan.concurrency},
                                    {"connection", modeName(a.mode)},
                                    {"responses", result.responses},
                                    {"httpErrors", result.httpErrors},
                                    {"transportErrors", result.transportErrors},
                                    {"notStarted", result.notStarted},
                                    {"statuses", statuses},
                                    {"completedSeconds", result.wallSeconds},
                                    {"ratePerSecond", rate},
                                    {"bestMs", latency.bestMs},
                                    {"p50Ms", latency.p50Ms},
                                    {"p90Ms", latency.p90Ms},
                                    {"p99Ms", latency.p99Ms},
                                    {"worstMs", latency.worstMs},
                                    {"meanMs", latency.meanMs},
                                    {"generatorCpuMicrosPerRequest", cpuPerRequest},
                                    {"generatorUserCpuMicrosPerRequest", userPerRequest},
                                    {"firstError", result.firstError}};
        std::cout << out.dump(2) << '\n';
    } else {
        std::printf("%s %s: %zu requests, concurrency %zu, %s\n", a.method.c_str(), a.path.c_str(),
                    a.requests, plan.concurrency, modeName(a.mode));
        std::printf("  completed  %.3f s   %.1f req/s\n", result.wallSeconds, rate);
        std::printf("  latency    best %.3f  p50 %.3f  p90 %.3f  p99 %.3f  worst %.3f  mean %.3f ms\n",
                    latency.bestMs, latency.p50Ms, latency.p90Ms, latency.p99Ms, latency.worstMs,
                    latency.meanMs);
        std::printf("  errors     %zu (status >= 400: %zu, transport: %zu, not started: %zu)\n",
                    result.errors(), result.httpErrors, result.transportErrors, result.notStarted);
        std::printf("  statuses  ");
        for (const auto& [status, count] : result.statusCounts) std::printf(" %d×%zu", status, count);
        std::printf("\n  generator  %.1f µs CPU per request (%.1f µs of it in user space)\n", cpuPerRequest,
                    userPerRequest);
        if (!result.firstError.empty()) std::printf("  first error: %s\n", result.firstError.c_str());
    }
    // Statuses of 400 and above and requests never started count as errors too, so a run cut short
    // by the time limit also exits with 1.
    return result.errors() == 0 ? 0 : 1;
}
