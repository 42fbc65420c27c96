#pragma once
// GET /api/realtime opens an event stream; POST /api/realtime sets a client's subscriptions.

#include "api/api_request.h"
#include "api/server_context.h"

namespace zano::api {

Response openRealtimeStream(ServerContext& context, const Request& request);
Response setRealtimeSubscriptions(ServerContext& context, ApiRequest& request);

}  // namespace zano::api
