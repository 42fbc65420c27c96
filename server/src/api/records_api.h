#pragma once
// /api/collections/{collection}/records[/{id}]: list, view, create, update, delete.

#include "api/api_request.h"
#include "api/server_context.h"

#include <cstddef>
#include <functional>

namespace zano::api {

struct RecordsOptions {
    int passwordHashCost = 10;
    std::size_t batchAnswerLimit = 16 * 1024 * 1024;  // bytes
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

// A record write made ready outside the database: `run` does its part inside a write transaction
// (and throws ApiError when the record is refused), `finish` announces it and answers once that
// transaction is committed, and `discard` takes back what it put on disk when it was not.
struct StagedWrite {
    std::function<void(storage::Connection&)> run;
    // The answer `finish` gives, made once `run` has succeeded: inside the transaction when a batch
    // asks for it early to bound its answer, else by `finish`.
    std::function<const Response&()> answer;
    std::function<Response()> finish;
    std::function<void()> discard;
    // `run` changes rows with one statement at most (reads around it are fine), so it needs no
    // savepoint of its own.
    bool oneStatement = false;
};

StagedWrite stageCreate(ServerContext& context, ApiRequest& request, const storage::Collection& collection,
                        const RecordsOptions& options);
StagedWrite stageUpdate(ServerContext& context, ApiRequest& request, const storage::Collection& collection,
                        const std::string& id, const RecordsOptions& options);
StagedWrite stageDelete(ServerContext& context, ApiRequest& request, const storage::Collection& collection,
                        const std::string& id);
// Runs one staged write in a transaction of its own, answering once it is committed
// (Response::later): no thread waits for the commit.
Response runLater(ServerContext& context, StagedWrite write);

}  // namespace zano::api
