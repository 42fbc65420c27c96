#pragma once
// The API: routes a request to its handler and turns every failure into a PocketBase error body.

#include "api/http_message.h"
#include "api/server_context.h"

namespace zano::api {

struct AppOptions {
    int passwordHashCost = 10;
};

class App {
public:
    App(ServerContext& context, AppOptions options = {}) : m_context(context), m_options(options) {}

    Response handle(Request& request);

private:
    Response route(struct ApiRequest& request);

    ServerContext& m_context;
    AppOptions m_options;
};

}  // namespace zano::api
