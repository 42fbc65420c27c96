/*
 * Sends a single request by running the load engine with one request on one connection and with
 * bodies kept, so a success leaves exactly one status and one body to return, and anything else
 * throws with the engine's first error.
 */
#include "http_call.h"

#include "load_engine.h"
#include "request_template.h"

#include <stdexcept>

namespace zano::bench {

HttpReply httpCall(const Endpoint& endpoint, const std::string& method, const std::string& path,
                   const std::vector<std::string>& headers, const std::string& body) {
    const RequestTemplate request(method, path, headers, body);
    LoadPlan plan;
    plan.endpoint = endpoint;
    plan.requests = 1;
    plan.concurrency = 1;
    plan.buildRequest = [&](std::size_t, bool closeAfter) { return request.render(0, endpoint, closeAfter); };
    auto result = runLoad(plan, true);
    if (result.responses != 1)
        throw std::runtime_error(method + " " + path + " failed: " + result.firstError);
    return {result.statusCounts.begin()->first, std::move(result.bodies.front())};
}

}  // namespace zano::bench
