/*
 * Takes a request from its raw target to an answer: parses the path and query, resolves the
 * caller, picks a handler by segment count, name and method, and turns three exception types into
 * JSON error bodies. Handlers may answer at once or leave a `later` function that delivers an
 * Answer afterwards, and that Answer runs under the same error translation. handle() is the
 * blocking form built on handleAsync(). Exceptions of other types pass through to whoever called.
 */
#include "api/app.h"

#include "api/api_error.h"
#include "api/api_request.h"
#include "api/auth_api.h"
#include "api/backups_api.h"
#include "api/batch_api.h"
#include "api/files_api.h"
#include "api/realtime_api.h"
#include "api/records_api.h"
#include "api/tokens.h"
#include "storage/database.h"
#include "util/url.h"

#include <future>
#include <iostream>

namespace zano::api {

namespace {

Response health(ServerContext& context, const access::Caller& caller) {
    nlohmann::ordered_json body;
    body["code"] = 200;
    body["message"] = "API is healthy.";
    // canStart() is asked only for an admin; other callers read false, whatever the backup state.
    body["data"] = {{"canBackup", caller.isAdmin() && context.backups().canStart()}};
    return Response::json(200, body.dump());
}

ApiError routeNotFound() {
    return ApiError(404, messages::kRouteNotFound);
}

}  // namespace

Response App::handleAsync(Request& request) {
    // Rethrows the exception being handled to sort it by type, so it may only be called from
    // inside a catch block: a bare throw with no active exception ends the process. A database
    // error is logged in detail while the client gets just the generic 400.
    const auto failed = [](const std::string& method, const std::string& target) {
        try {
            throw;
        } catch (const ApiError& e) {
            return errorResponse(e);
        } catch (const storage::DatabaseError& e) {
            std::cerr << "database error on " << method << ' ' << target << ": " << e.what() << '\n';
            return errorResponse(badRequest());
        } catch (const storage::WritesRefused& e) {
            return errorResponse(ApiError(503, e.what()));
        }
    };
    try {
        auto target = util::parseTarget(request.target);
        if (!target) throw badRequest();
        // The caller starts empty and is filled on the next line, still inside the try, so an
        // ApiError from resolving it becomes an error body too.
        ApiRequest api{request, util::splitPath(target->rawPath), std::move(target->query), {}};
        api.caller = resolveCaller(m_context, request);
        auto response = route(api);
        if (response.later) {
            // Two layers are wrapped: the old `later` gets a new Deliver, which passes on an
            // Answer that catches what the original throws when called. Method and target are
            // captured by value, since the request may be gone by the time this runs.
            response.later = [later = std::move(response.later), failed, method = request.method,
                              target = request.target](Deliver deliver) {
                later([deliver = std::move(deliver), failed, method, target](Answer answer) {
                    deliver([answer = std::move(answer), failed, method, target]() -> Response {
                        try {
                            return answer();
                        } catch (const ApiError&) {
                            return failed(method, target);
                        } catch (const storage::DatabaseError&) {
                            return failed(method, target);
                        } catch (const storage::WritesRefused&) {
                            return failed(method, target);
                        }
                    });
                });
            };
        }
        return response;
    } catch (const ApiError&) {
        return failed(request.method, request.target);
    } catch (const storage::DatabaseError&) {
        return failed(request.method, request.target);
    } catch (const storage::WritesRefused&) {
        return failed(request.method, request.target);
    }
}

Response App::handle(Request& request) {
    auto response = handleAsync(request);
    if (!response.later) return response;
    // Capturing `answered` by reference works because future.get() blocks this function until it
    // is set. An exception from the answer travels through the promise and is thrown again by
    // get().
    std::promise<Response> answered;
    auto future = answered.get_future();
    response.later([&answered](Answer answer) {
        try {
            answered.set_value(answer());
        } catch (...) {
            answered.set_exception(std::current_exception());
        }
    });
    return future.get();
}

Response App::route(ApiRequest& request) {
    const auto& s = request.segments;
    const auto& method = request.http.method;
    if (s.empty() || s[0] != "api") throw routeNotFound();

    if (s.size() == 2 && s[1] == "health" && method == "GET") return health(m_context, request.caller);

    // Batch passes batchAnswerLimit along; the record routes below leave that option at its
    // default.
    if (s.size() == 2 && s[1] == "batch" && method == "POST")
        return runBatch(m_context, request,
                        RecordsOptions{m_options.passwordHashCost, m_options.batchAnswerLimit});

    if (s.size() == 2 && s[1] == "realtime") {
        if (method == "GET") return openRealtimeStream(m_context, request.http);
        if (method == "POST") return setRealtimeSubscriptions(m_context, request);
    }

    if (s.size() == 3 && s[1] == "admins" && method == "POST") {
        if (s[2] == "auth-with-password")
            return adminAuthWithPassword(m_context, request, m_options.passwordHashCost);
        if (s[2] == "auth-refresh") return adminAuthRefresh(m_context, request);
    }

    if (s.size() >= 4 && s[1] == "collections") {
        // The size check above makes s[2] and s[3] valid. An unknown collection answers its own
        // 404 before the action is looked at; an unknown action or method under a known collection
        // falls through to the final throw.
        const auto* collection = m_context.schema().find(s[2]);
        if (!collection) throw notFound();
        if (s.size() == 4 && method == "POST") {
            if (s[3] == "auth-with-password")
                return recordAuthWithPassword(m_context, request, *collection, m_options.passwordHashCost);
            if (s[3] == "auth-refresh") return recordAuthRefresh(m_context, request, *collection);
            if (s[3] == "request-password-reset")
                return requestPasswordReset(m_context, request, *collection);
            if (s[3] == "confirm-password-reset")
                return confirmPasswordReset(m_context, request, *collection, m_options.passwordHashCost);
        }
        if (s[3] == "records") {
            const RecordsOptions options{m_options.passwordHashCost};
            if (s.size() == 4) {
                if (method == "GET") return listRecords(m_context, request, *collection);
                if (method == "POST") return createRecord(m_context, request, *collection, options);
            } else if (s.size() == 5) {
                if (method == "GET") return viewRecord(m_context, request, *collection, s[4]);
                if (method == "PATCH") return updateRecord(m_context, request, *collection, s[4], options);
                if (method == "DELETE") return deleteRecord(m_context, request, *collection, s[4]);
            }
        }
    }

    if (s.size() >= 2 && s[1] == "backups") return routeBackups(m_context, request);
    if (s.size() == 3 && s[1] == "files" && s[2] == "token" && method == "POST")
        return fileToken(m_context, request);

    if (s.size() == 5 && s[1] == "files" && method == "GET")
        return serveFile(m_context, request, s[2], s[3], s[4]);

    throw routeNotFound();
}

}  // namespace zano::api
