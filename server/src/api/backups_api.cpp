/*
 * Turns requests on backups into single calls on context.backups() and its BackupErrors into API
 * errors. routeBackups picks the handler from the number of path segments, the method and, for
 * uploads and restores, a fixed last segment. It requires an administrator before every handler
 * except the download, which checks a token from the query itself. Nothing is kept here between
 * requests. Failures the client can act on get their own message, while create, upload and restore
 * log the others to standard error.
 */
#include "api/backups_api.h"

#include "api/api_error.h"
#include "api/tokens.h"
#include "backup/backup_names.h"
#include "util/multipart.h"

#include <iostream>

namespace zano::api {

namespace {

using backup::BackupError;
using Kind = BackupError::Kind;

constexpr const char* kAdminTokenRequired = "The request requires admin authorization token to be set.";
constexpr const char* kAnyTokenRequired =
    "The request requires admin or record authorization token to be set.";
constexpr const char* kValidateSubmitted = "An error occurred while validating the submitted data.";
constexpr const char* kBusy = "Try again later - another backup/restore process has already been started";

// Works by throwing, so it has to run before the handler it guards. A signed-in record gets
// forbidden, because its token was understood but is not enough; a request without any identity
// gets unauthorized.
void requireAdmin(const ApiRequest& request) {
    if (request.caller.isAdmin()) return;
    if (request.caller.isRecord()) throw forbidden(messages::kAdminsOnly);
    throw unauthorized(kAdminTokenRequired);
}

// Returns the error rather than throwing it, so the throw stays visible at each call.
ApiError fieldInvalid(const std::string& field, const std::string& code, const std::string& message) {
    return badRequest(kValidateSubmitted, {{field, fieldError(code, message)}});
}

Response list(ServerContext& context) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& b : context.backups().list())
        items.push_back({{"key", b.key}, {"modified", b.modified}, {"size", b.size}});
    return jsonResponse(items);
}

Response create(ServerContext& context, ApiRequest& request) {
    std::string name;
    // A name is optional: an empty body, a missing name and a null name all leave it empty, and
    // create() is then called with the empty string.
    if (!request.http.body.empty()) {
        // With exceptions turned off, malformed JSON comes back as a discarded value, which is not
        // an object either, so one check covers both bad syntax and a wrong top-level type.
        const auto body = nlohmann::json::parse(request.http.body, nullptr, false);
        if (!body.is_object()) throw badRequest(messages::kLoadFailed);
        if (body.contains("name") && !body["name"].is_null()) {
            if (!body["name"].is_string())
                throw fieldInvalid("name", "validation_is_string", "Must be a string.");
            name = body["name"].get<std::string>();
        }
    }
    if (!name.empty() && !backup::isValidNewName(name))
        throw fieldInvalid("name", "validation_match_invalid", "Must be in a valid format.");
    try {
        context.backups().create(name);
    } catch (const BackupError& e) {
        // Busy and Exists tell the client what to do next. Any other reason goes to the log, and
        // the client sees only a general message.
        if (e.kind == Kind::Busy) throw badRequest(kBusy);
        if (e.kind == Kind::Exists)
            throw fieldInvalid("name", "validation_backup_name_exists",
                               "Backup file with the specified name already exists.");
        std::cerr << "backup: " << e.what() << '\n';
        throw badRequest("Failed to create backup.");
    }
    return Response::noContent();
}

Response upload(ServerContext& context, ApiRequest& request) {
    const auto boundary = util::boundaryFromContentType(request.http.header("content-type"));
    if (!boundary) throw badRequest("Missing or invalid uploaded file.");
    std::vector<util::Part> parts;
    try {
        parts = util::parseMultipart(request.http.body, *boundary);
    } catch (const util::MultipartError&) {
        throw badRequest("Missing or invalid uploaded file.");
    }
    // Points into `parts`, which must therefore outlive it. The loop does not stop at a match, so
    // of several usable "file" parts the last one counts; a part without a file name is passed
    // over.
    const util::Part* file = nullptr;
    for (const auto& p : parts)
        if (p.name == "file" && p.filename && !p.filename->empty()) file = &p;
    if (!file) throw badRequest("Missing or invalid uploaded file.");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The bytes are the ZIP signature of a first entry, which means an archive with no entries,
    // starting with PK\x05\x06, is refused too. The type the client declares for the part plays no
    // role.
    if (file->data.rfind("PK\x03\x04", 0) != 0)
        throw fieldInvalid("file", "validation_invalid_mime_type",
                           "\"application/zip\" is the only allowed type.");
    // The client's file name becomes the name of the backup, so it has to pass the same check as a
    // name given to create().
    if (!backup::isValidNewName(*file->filename))
        throw fieldInvalid(
            "file", "validation_invalid_name",
            "The file name must be lower case letters, digits, \"_\" or \"-\", ending in \".zip\".");
    try {
        context.backups().saveUpload(*file->filename, file->data);
    } catch (const BackupError& e) {
        if (e.kind == Kind::Busy) throw badRequest(kBusy);
        if (e.kind == Kind::Exists)
            throw fieldInvalid("file", "validation_backup_name_exists",
                               "Backup file with the specified name already exists.");
        std::cerr << "backup upload: " << e.what() << '\n';
        throw badRequest("Failed to upload backup.");
    }
    return Response::noContent();
}

Response download(ServerContext& context, ApiRequest& request, const std::string& key) {
    // A missing token and an empty one are treated alike and refused before any verification. The
    // request's caller is not consulted.
    const auto token = request.queryValue("token").value_or("");
    if (token.empty() || !verifyAdminFileToken(context, token))
        throw forbidden("Insufficient permissions to access the resource.");
    std::filesystem::path path;
    // The key is resolved before the response is built, and each kind of BackupError gives the
    // same answer here.
    try {
        path = context.backups().fileOf(key);
    } catch (const BackupError&) {
        throw badRequest("Failed to retrieve backup item.");
    }
    Response response;
    response.contentType = "application/zip";
    response.file = path;
    response.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + key + "\"");
    // Keeps browsers and proxies from storing a copy of the backup.
    response.headers.emplace_back("Cache-Control", "no-store");
    return response;
}

Response remove(ServerContext& context, const std::string& key) {
    try {
        context.backups().remove(key);
    } catch (const BackupError& e) {
        // Only InUse passes its own text on to the client; the other kinds share one answer.
        if (e.kind == Kind::InUse) throw badRequest(e.what());
        throw badRequest("Invalid or already deleted backup file.");
    }
    return Response::noContent();
}

Response restore(ServerContext& context, const std::string& key) {
    try {
        context.backups().restore(key);
    } catch (const BackupError& e) {
        // kBusy has no full stop, and this answer adds one, unlike those of create and upload.
        if (e.kind == Kind::Busy) throw badRequest(std::string(kBusy) + ".");
        if (e.kind == Kind::NotFound) throw badRequest("Missing or invalid backup file.");
        std::cerr << "restore of " << key << " refused: " << e.what() << '\n';
        // Shares its main message with NotFound but adds the reason under "key", so the client can
        // tell a refused backup from a missing one.
        throw badRequest("Missing or invalid backup file.",
                         {{"key", fieldError("validation_invalid_backup", e.what())}});
    }
    return Response::noContent();
}

}  // namespace

Response routeBackups(ServerContext& context, ApiRequest& request) {
    // The segments include the leading "api" and "backups": /api/backups has two,
    // /api/backups/a.zip has three with the key in s[2], and /api/backups/a.zip/restore has four.
    // Each branch tests the size before it reads s[2] or s[3].
    const auto& s = request.segments;
    const auto& method = request.http.method;
    // The download carries its own credential, a file token in the query.
    if (s.size() == 3 && method == "GET") return download(context, request, s[2]);
    if (s.size() == 2 && (method == "GET" || method == "POST")) {
        requireAdmin(request);
        return method == "GET" ? list(context) : create(context, request);
    }
    // With three segments, a POST is accepted only for the literal "upload"; any other last
    // segment falls through to the 404.
    if (s.size() == 3 && method == "POST" && s[2] == "upload") {
        requireAdmin(request);
        return upload(context, request);
    }
    if (s.size() == 3 && method == "DELETE") {
        requireAdmin(request);
        return remove(context, s[2]);
    }
    if (s.size() == 4 && method == "POST" && s[3] == "restore") {
        requireAdmin(request);
        return restore(context, s[2]);
    }
    // Also reached by a known path with an unsupported method, without looking at the caller.
    throw ApiError(404, messages::kRouteNotFound);
}

// Open to records as well as administrators. The caller is handed on, so the token is issued for
// whoever asked.
Response fileToken(ServerContext& context, ApiRequest& request) {
    if (!request.caller.isAdmin() && !request.caller.isRecord()) throw unauthorized(kAnyTokenRequired);
    return jsonResponse({{"token", issueFileToken(context, request.caller)}});
}

}  // namespace zano::api
