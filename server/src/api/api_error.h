/*
 * Carries a failure as one exception type and turns it into a JSON answer. Code throws an
 * ApiError, often built by one of the small factories that fix the status, and a catch site hands
 * it to errorResponse(), which copies status, message, data and headers into a Response.
 * jsonResponse() is the counterpart for ordinary answers and treats text that is not valid UTF-8
 * the same way.
 */
#pragma once
// Errors answered to API callers, in the PocketBase v0.22 body shape {"code","message","data"}.

#include "api/http_message.h"

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zano::api {

namespace messages {
inline constexpr const char* kBadRequest = "Something went wrong while processing your request.";
inline constexpr const char* kUnauthorized = "Missing or invalid authentication token.";
inline constexpr const char* kForbidden = "You are not allowed to perform this request.";
inline constexpr const char* kNotFound = "The requested resource wasn't found.";
inline constexpr const char* kRouteNotFound = "Not Found.";
inline constexpr const char* kAdminsOnly = "Only admins can perform this action.";
inline constexpr const char* kFailedToAuthenticate = "Failed to authenticate.";
inline constexpr const char* kLoadFailed = "An error occurred while loading the submitted data.";
inline constexpr const char* kValidateForm = "An error occurred while validating the form.";
inline constexpr const char* kCreateFailed = "Failed to create record.";
inline constexpr const char* kUpdateFailed = "Failed to update record.";
inline constexpr const char* kBadFormat = "Failed to load the submitted data due to invalid formatting.";
inline constexpr const char* kMissingRecordId = "Missing required record id.";
}  // namespace messages

// The message is held by std::runtime_error and read back through what(). `data` defaults to an
// empty object, so an error without field details answers {} there and not null.
struct ApiError : std::runtime_error {
    ApiError(int status, std::string message, nlohmann::json data = nlohmann::json::object())
        : std::runtime_error(message), status(status), data(std::move(data)) {}
    int status;
    nlohmann::json data;
    std::vector<std::pair<std::string, std::string>> headers;  // sent with the error body
};

inline ApiError badRequest(std::string message = messages::kBadRequest,
                           nlohmann::json data = nlohmann::json::object()) {
    return ApiError(400, std::move(message), std::move(data));
}
inline ApiError notFound() {
    return ApiError(404, messages::kNotFound);
}
inline ApiError forbidden(std::string message = messages::kForbidden) {
    return ApiError(403, std::move(message));
}
inline ApiError unauthorized(std::string message = messages::kUnauthorized) {
    return ApiError(401, std::move(message));
}

// One field's validation failure inside `data`.
inline nlohmann::json fieldError(const std::string& code, const std::string& message) {
    return {{"code", code}, {"message", message}};
}

inline Response errorResponse(const ApiError& e) {
    // ordered_json keeps insertion order, so the keys go out as code, message, data; plain json
    // would sort data before message.
    nlohmann::ordered_json body;
    body["code"] = e.status;
    body["message"] = e.what();
    body["data"] = e.data;
    // The replace handler writes U+FFFD for bytes that are not UTF-8; the default one would throw
    // here, while an error is already being answered.
    auto response =
        Response::json(e.status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    response.headers = e.headers;
    return response;
}

inline Response jsonResponse(const nlohmann::json& body, int status = 200) {
    return Response::json(status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace zano::api
