#pragma once
// The API: routes a request to its handler and turns every failure into a PocketBase error body.

#include "api/server_context.h"
#include "http/request.h"

namespace zano::api {

struct AppOptions {
    int passwordHashCost = 10;
};

class App {
public:
    App(ServerContext& context, AppOptions options = {}) : m_context(context), m_options(options) {}

    http::Response handle(http::Request& request);

private:
    http::Response route(struct ApiRequest& request);

    ServerContext& m_context;
    AppOptions m_options;
};

}  // namespace zano::api
