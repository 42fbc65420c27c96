/*
 * Applies a list of record writes as one database transaction. runBatch first turns each entry
 * into a request of its own and stages it, then runs the staged writes in order inside a single
 * write, and finally joins their answers into one JSON list. An entry refused with an ApiError, in
 * either phase, is reported under its index after the writes staged so far are discarded. A staged
 * write is finished only once the transaction has gone through.
 */
#include "api/batch_api.h"

#include "api/api_error.h"
#include "util/json_depth.h"
#include "util/url.h"

#include <deque>
#include <optional>
#include <vector>

namespace zano::api {

namespace {

constexpr const char* kBatchFailed = "Batch transaction failed.";
constexpr const char* kUnreadable = "Failed to read the submitted batch data.";
constexpr const char* kInvalidData = "Invalid batch request data.";
constexpr std::size_t kMaxUrlLength = 2000;

// One request of the batch, made into a request of its own with the batch's caller.
struct Item {
    Request http;
    std::optional<ApiRequest> api;
};

// Why request `index` was refused, in the body the whole batch answers with.
ApiError itemFailed(std::size_t index, const ApiError& refusal) {
    nlohmann::ordered_json response;
    response["code"] = refusal.status;
    response["message"] = refusal.what();
    response["data"] = refusal.data;
    nlohmann::json failure = {{"code", "batch_request_failed"},
                              {"message", "Batch request failed."},
                              {"response", nlohmann::json::parse(response.dump())}};
    // The index counts from zero and becomes a text key: a refusal of the third request appears
    // under data.requests as "2".
    return badRequest(kBatchFailed, {{"requests", {{std::to_string(index), failure}}}});
}

// Not tied to an index, since the limit applies to the batch as a whole.
ApiError answerTooLarge(std::size_t limit) {
    return badRequest("The batch answer would be larger than " + std::to_string(limit) +
                      " bytes; ask for fewer fields (?fields=id) or send fewer requests.");
}

// Returns a copy of the list, because the parsed document ends with this function. A missing list,
// a wrong type and an empty list give the same answer.
nlohmann::json readRequests(const Request& http) {
    const auto document = util::parseUntrustedJson(http.body);
    if (document.is_discarded() || !document.is_object()) throw badRequest(kUnreadable);
    const auto requests = document.find("requests");
    if (requests == document.end() || !requests->is_array() || requests->empty())
        throw badRequest(kInvalidData, {{"requests", fieldError("validation_required", "Cannot be blank.")}});
    if (requests->size() > static_cast<std::size_t>(kMaxBatchRequests))
        throw badRequest(kInvalidData,
                         {{"requests", fieldError("validation_length_too_long",
                                                  "The length must be no more than " +
                                                      std::to_string(kMaxBatchRequests) + ".")}});
    return *requests;
}

// Its errors name no entry; runBatch adds the index. The batch's own headers are not copied, so
// the identity comes from batch.caller and not from an authorization header.
void fillItem(Item& item, const ApiRequest& batch, const nlohmann::json& entry) {
    if (!entry.is_object() || !entry.contains("method") || !entry.at("method").is_string() ||
        !entry.contains("url") || !entry.at("url").is_string())
        throw badRequest();
    item.http.method = entry.at("method").get<std::string>();
    item.http.target = entry.at("url").get<std::string>();
    if (item.http.target.size() > kMaxUrlLength) throw badRequest();
    item.http.remoteAddress = batch.http.remoteAddress;
    item.http.headers["content-type"] = "application/json";
    const auto body = entry.find("body");
    // The parsed body is written back to text, because a Request carries its body as a string. A
    // missing or null body becomes an empty object, so the text is valid JSON in each case.
    item.http.body = body == entry.end() || body->is_null() ? "{}" : body->dump();
    const auto target = util::parseTarget(item.http.target);
    if (!target) throw badRequest();
    // item.http must be complete by now, as the ApiRequest is made from it.
    item.api.emplace(ApiRequest{item.http, util::splitPath(target->rawPath), target->query, batch.caller});
}

// The write one request of the batch asks for; only record creates, updates and deletes qualify.
StagedWrite stageItem(ServerContext& context, ApiRequest& request, const RecordsOptions& options) {
    const auto& s = request.segments;
    const auto& method = request.http.method;
    // /api/collections/posts/records has four segments and a record id makes five. The size is
    // tested first, so that s[0] to s[3] exist when they are compared.
    if (s.size() < 4 || s.size() > 5 || s[0] != "api" || s[1] != "collections" || s[3] != "records")
        throw badRequest();
    const auto* collection = context.schema().find(s[2]);
    if (!collection) throw notFound();
    if (s.size() == 4 && method == "POST") return stageCreate(context, request, *collection, options);
    if (s.size() == 5 && method == "PATCH") return stageUpdate(context, request, *collection, s[4], options);
    if (s.size() == 5 && method == "DELETE") return stageDelete(context, request, *collection, s[4]);
    throw badRequest();
}

}  // namespace

Response runBatch(ServerContext& context, ApiRequest& request, const RecordsOptions& options) {
    const nlohmann::json entries = readRequests(request.http);
    // Sized once and never grown, so each item stays at the same address until the function
    // returns, while the staged writes are in use.
    std::deque<Item> items(entries.size());
    std::vector<StagedWrite> writes;
    writes.reserve(entries.size());
    const auto discardAll = [&writes] {
        for (auto& write : writes) write.discard();
    };

    // Every entry is staged before the first one runs, so a malformed last entry is refused
    // without opening the transaction.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        try {
            fillItem(items[i], request, entries[i]);
            writes.push_back(stageItem(context, *items[i].api, options));
        } catch (const ApiError& refusal) {
            discardAll();
            throw itemFailed(i, refusal);
        }
    }

    // Set inside the callback but thrown outside it: the original exception has to leave the
    // callback for the transaction to roll back, and the catch below then swaps it for the one
    // that names the entry.
    std::optional<ApiError> failure;
    try {
        context.db().write([&](storage::Connection& c) {
            // The answers are made as the writes run, so that a batch whose answer would be too large
            // is refused before it commits rather than after.
            std::size_t answerBytes = 0;
            // All writes share one connection and run in request order.
            for (std::size_t i = 0; i < writes.size(); ++i) {
                try {
                    writes[i].run(c);
                } catch (const ApiError& refusal) {
                    failure = itemFailed(i, refusal);
                    throw;
                }
                answerBytes += writes[i].answer().body.size();
                // Counts the bodies only, not the text put around them. With a limit of 1000,
                // bodies of 600 and 500 bytes stop at the second, as 1100 is over; exactly 1000
                // passes. `failure` stays unset here, so this error reaches the client as it is.
                if (answerBytes > options.batchAnswerLimit) throw answerTooLarge(options.batchAnswerLimit);
            }
        });
    } catch (...) {
        // Also covers errors other than ApiError and a failure of the write itself.
        discardAll();
        if (failure) throw *failure;
        throw;
    }

    // The answers are JSON already: they are joined as they are rather than parsed and written again.
    std::string text = "[";
    for (auto& write : writes) {
        const Response response = write.finish();
        if (text.size() > 1) text += ',';
        text += "{\"body\":";
        // An empty body would leave invalid JSON, so null stands in: a 204 without a body becomes
        // {"body":null,"status":204}.
        text += response.body.empty() ? "null" : response.body;
        text += ",\"status\":" + std::to_string(response.status) + "}";
    }
    text += ']';
    return Response::json(200, std::move(text));
}

}  // namespace zano::api
