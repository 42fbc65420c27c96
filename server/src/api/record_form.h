#pragma once
// Turns a create or update request body into column values: parsing (JSON or multipart with
// @jsonPayload), value coercion per field kind, `field+`/`field-` modifiers, files and auth fields.

#include "api/http_message.h"
#include "storage/schema.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace zano::api {

struct UploadedFile {
    std::string field;
    std::string originalName;
    std::string contentType;
    std::string data;
};

struct Submission {
    nlohmann::json data = nlohmann::json::object();  // submitted keys, modifiers included
    std::vector<UploadedFile> files;
    bool multipart = false;  // plain values then arrive as text
};

// Throws ApiError(400) for a body that cannot be read.
Submission parseSubmission(const Request& request);

struct NewFile {
    std::string field;
    std::string storedName;
    std::string data;
};

struct FormResult {
    nlohmann::json changes = nlohmann::json::object();  // column -> new value
    std::vector<NewFile> newFiles;                      // to write into the record's folder
    std::vector<std::string> removedFiles;              // stored names no longer referenced
    nlohmann::json errors = nlohmann::json::object();   // field -> {code, message}
    bool passwordChanged = false;
    bool generateUsername = false;  // a new auth record without a username gets a generated one
};

// The body as access rules read it through `@request.data.<key>`: the submitted keys as sent, a field's
// value as it will be stored (coerced, its `field+`/`field-` modifiers resolved against the stored
// value), and no modifier keys. `changes` is resolveSubmission()'s result.
nlohmann::json requestDataForRules(const storage::Collection& collection, const Submission& submission,
                                   const nlohmann::json& changes);

// The bcrypt work of a password change, done before the write transaction so that no other writer
// waits for it.
struct PreparedPassword {
    std::string hash;                // of the submitted password; empty when it is not acceptable
    std::string oldPasswordMatched;  // the stored hash `oldPassword` matched; empty when it did not
};

struct FormOptions {
    bool create = false;
    bool callerIsAdmin = false;
    int passwordHashCost = 10;
    // Used instead of hashing in resolveSubmission when set. The old password counts as given only
    // while the stored hash is still the one it matched.
    const PreparedPassword* password = nullptr;
    // The caller manages the record (the auth collection's manageRule holds): it may set the
    // password and the verified flag without the old password, as an administrator may.
    bool manager = false;
};

// `stored` is the current row for an update (modifiers apply to it) and an empty object for a create.
FormResult resolveSubmission(const storage::Collection& collection, const Submission& submission,
                             const nlohmann::json& stored, const FormOptions& options);

// The hashing and old-password check a submission to an auth collection asks for, or nothing when it
// sets no password. `stored` is the record as last read (null for a create).
std::optional<PreparedPassword> preparePassword(const storage::Collection& collection,
                                                const Submission& submission, const nlohmann::json* stored,
                                                const FormOptions& options);

bool isValidEmail(const std::string& email);

}  // namespace zano::api
