#pragma once
// /api/collections/{collection}/records[/{id}]: list, view, create, update, delete.

#include "api/api_request.h"
#include "api/server_context.h"

namespace zano::api {

struct RecordsOptions {
    int passwordHashCost = 10;
};

Response listRecords(ServerContext& context, ApiRequest& request, const storage::Collection& collection);
Response viewRecord(ServerContext& context, ApiRequest& request, const storage::Collection& collection,
                    const std::string& id);
Response createRecord(ServerContext& context, ApiRequest& request, const storage::Collection& collection,
                      const RecordsOptions& options);
Response updateRecord(ServerContext& context, ApiRequest& request, const storage::Collection& collection,
                      const std::string& id, const RecordsOptions& options);
Response deleteRecord(ServerContext& context, ApiRequest& request, const storage::Collection& collection,
                      const std::string& id);

}  // namespace zano::api
