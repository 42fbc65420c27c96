#pragma once
// POST /api/batch: record creates, updates and deletes applied together in one transaction, in the
// shape PocketBase gives the endpoint from v0.23 on.

#include "api/api_request.h"
#include "api/records_api.h"
#include "api/server_context.h"

namespace zano::api {

inline constexpr int kMaxBatchRequests = 1000;

// Every request is checked against its collection's rules as if sent alone, with the batch's
// caller; the first one refused rolls all of them back. Answers a list of {"body", "status"} in
// request order, or 400 "Batch transaction failed." naming the refused request under
// data.requests.
Response runBatch(ServerContext& context, ApiRequest& request, const RecordsOptions& options);

}  // namespace zano::api
