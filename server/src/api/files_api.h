/*
 * Declares the handler that sends a stored file, found by its collection, record and name.
 */
#pragma once
// GET /api/files/{collection}/{record}/{file name}

#include "api/api_request.h"
#include "api/server_context.h"

namespace zano::api {

Response serveFile(ServerContext& context, ApiRequest& request, const std::string& collectionName,
                   const std::string& recordId, const std::string& fileName);

}  // namespace zano::api
