/*
 * Connects HTTP clients to the realtime broker in two steps. openRealtimeStream registers a
 * connection and returns a response that stays open as an event stream; setRealtimeSubscriptions,
 * called in a separate request with that connection's client id, tells the broker which topics it
 * wants. The connections live in the broker, and this code only validates input and translates the
 * broker's results into HTTP answers.
 */
#include "api/realtime_api.h"

#include "api/api_error.h"
#include "util/json_depth.h"

namespace zano::api {

namespace {

constexpr std::size_t kMaxSubscriptions = 1000;
constexpr std::size_t kMaxClientIdLength = 255;
constexpr std::size_t kMaxTopicLength = 2500;

}  // namespace

Response openRealtimeStream(ServerContext& context, const Request& request) {
    auto stream = context.broker().connect(request.remoteAddress);
    // The broker returns no stream when it turns the connection down, and the request then ends as
    // an ordinary error.
    if (!stream) throw ApiError(429, "Too many open realtime connections from this address.");
    Response response;
    response.contentType = "text/event-stream";
    // X-Accel-Buffering tells an nginx proxy to pass events on at once rather than collect them.
    response.headers = {{"Cache-Control", "no-store"}, {"X-Accel-Buffering", "no"}};
    response.stream = std::move(stream);
    return response;
}

Response setRealtimeSubscriptions(ServerContext& context, ApiRequest& request) {
    nlohmann::json body = nlohmann::json::object();
    if (!request.http.body.empty()) {
        body = util::parseUntrustedJson(request.http.body);
        if (body.is_discarded() || !body.is_object()) throw badRequest(messages::kLoadFailed);
    }
    // A client id that is not a string counts as missing and is reported as blank.
    const auto clientId =
        body.contains("clientId") && body["clientId"].is_string() ? body["clientId"].get<std::string>() : "";
    // Problems are gathered so that one answer can name both fields. The broker is not called
    // unless this stays empty.
    nlohmann::json errors = nlohmann::json::object();
    if (clientId.empty())
        errors["clientId"] = fieldError("validation_required", "Cannot be blank.");
    else if (clientId.size() > kMaxClientIdLength)
        errors["clientId"] =
            fieldError("validation_length_out_of_range", "The length must be between 1 and 255.");

    std::vector<std::string> subscriptions;
    // A missing or null list is no error: it leaves the subscriptions empty, and the broker is
    // still called with them.
    if (body.contains("subscriptions") && !body["subscriptions"].is_null()) {
        const auto& list = body["subscriptions"];
        // A value that is not a list gets the same message as one that is too long; exactly 1000
        // topics pass.
        if (!list.is_array() || list.size() > kMaxSubscriptions) {
            errors["subscriptions"] =
                fieldError("validation_length_too_long", "The length must be no more than 1000.");
        } else {
            for (const auto& topic : list) {
                if (!topic.is_string() || topic.get<std::string>().size() > kMaxTopicLength) {
                    errors["subscriptions"] = fieldError("validation_invalid_value", "Invalid value.");
                    // Topics already collected are not used, because the recorded error ends the
                    // request below.
                    break;
                }
                subscriptions.push_back(topic.get<std::string>());
            }
        }
    }
    if (!errors.empty()) throw badRequest(messages::kBadRequest, errors);

    // The caller goes along with the client id, so the broker can refuse a request whose identity
    // differs from the earlier one.
    switch (context.broker().subscribe(clientId, request.caller, std::move(subscriptions))) {
        case realtime::Broker::SubscribeResult::UnknownClient:
            throw ApiError(404, "Missing or invalid client id.");
        case realtime::Broker::SubscribeResult::AuthMismatch:
            throw forbidden("The current and the previous request authorization don't match.");
        case realtime::Broker::SubscribeResult::Ok:
            break;
    }
    return Response::noContent();
}

}  // namespace zano::api
