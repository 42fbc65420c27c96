#pragma once
// /api/backups (list, create, upload, download with an admin file token, delete, restore) and
// POST /api/files/token.

#include "api/api_request.h"
#include "api/server_context.h"

namespace zano::api {

Response routeBackups(ServerContext& context, ApiRequest& request);
Response fileToken(ServerContext& context, ApiRequest& request);

}  // namespace zano::api
