#pragma once
// The API: routes a request to its handler and turns every failure into a PocketBase error body.

#include "api/http_message.h"
#include "api/server_context.h"

#include <cstddef>

namespace zano::api {

struct AppOptions {
    int passwordHashCost = 10;
    // The largest answer a batch may give; a batch whose answer would be larger is refused (400).
    std::size_t batchAnswerLimit = 16 * 1024 * 1024;
};

class App {
public:
    App(ServerContext& context, AppOptions options = {}) : m_context(context), m_options(options) {}

    // Routes the request. A write's answer may come later (Response::later), once it is committed;
    // the Answer it then delivers turns failures into error bodies as handle() does.
    Response handleAsync(Request& request);
    // The same, waiting for an answer that comes later.
    Response handle(Request& request);

private:
    Response route(struct ApiRequest& request);

    ServerContext& m_context;
    AppOptions m_options;
};

}  // namespace zano::api
