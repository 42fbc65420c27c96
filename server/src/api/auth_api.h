#pragma once
// Sign-in, token refresh and password reset for administrators and auth collections.

#include "api/api_request.h"
#include "api/server_context.h"

namespace zano::api {

// `passwordHashCost`: the cost of the stand-in hash an unknown identity is checked against, so that
// it takes as long to refuse as a wrong password.
Response adminAuthWithPassword(ServerContext& context, ApiRequest& request, int passwordHashCost);
Response adminAuthRefresh(ServerContext& context, ApiRequest& request);

Response recordAuthWithPassword(ServerContext& context, ApiRequest& request,
                                const storage::Collection& collection, int passwordHashCost);
Response recordAuthRefresh(ServerContext& context, ApiRequest& request,
                           const storage::Collection& collection);
Response requestPasswordReset(ServerContext& context, ApiRequest& request,
                              const storage::Collection& collection);
Response confirmPasswordReset(ServerContext& context, ApiRequest& request,
                              const storage::Collection& collection, int passwordHashCost);

// Creates the administrator or resets its password (the CLI's `admin upsert`).
void upsertAdmin(ServerContext& context, const std::string& email, const std::string& password,
                 int passwordHashCost);

}  // namespace zano::api
