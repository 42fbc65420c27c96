/*
 * Signs admins and auth records in, refreshes their tokens and resets passwords. Forms are read by
 * formBody(), and blank fields are refused with a 400 before hashing or database work starts.
 * Password sign-ins go through signInLimited(), which asks the limiters first and then runs a
 * lookup plus passwordMatches(). A reset takes two calls: the first stamps the record and writes a
 * mail holding a token, the second trades that token for a new hash and tokenKey. upsertAdmin()
 * sets an admin's login directly, without a request.
 */
#include "api/auth_api.h"

#include "access/record_view.h"
#include "api/api_error.h"
#include "api/record_form.h"
#include "api/tokens.h"
#include "auth/password.h"
#include "auth/random.h"
#include "util/dates.h"
#include "util/json_depth.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>

namespace zano::api {

namespace {

constexpr auto kResetResendInterval = std::chrono::seconds(120);

// Reads a JSON object body of an auth form; anything else is the loading error.
nlohmann::json formBody(const ApiRequest& request) {
    // An empty body counts as {}, so the form checks that follow can name the missing fields
    // instead of answering the loading error.
    if (request.http.body.empty()) return nlohmann::json::object();
    auto body = util::parseUntrustedJson(request.http.body);
    if (body.is_discarded() || !body.is_object()) throw badRequest(messages::kLoadFailed);
    return body;
}

// A missing key and a value that is not a string both read as empty: a password sent as the number
// 12345 is reported as blank, not converted.
std::string textOf(const nlohmann::json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Gathers the failures of all keys before throwing, so one answer lists each blank field. Text is
// not trimmed: a single space passes.
void requireFields(const nlohmann::json& body, std::initializer_list<const char*> keys, const char* message) {
    nlohmann::json errors = nlohmann::json::object();
    for (const char* key : keys)
        if (textOf(body, key).empty()) errors[key] = fieldError("validation_required", "Cannot be blank.");
    if (!errors.empty()) throw badRequest(message, errors);
}

// Picks the keys one by one so that passwordHash and tokenKey of the row stay out of the answer.
// at() throws when a key is absent; avatar alone falls back, to 0.
nlohmann::ordered_json adminJson(const nlohmann::json& row) {
    nlohmann::ordered_json out;
    out["id"] = row.at("id");
    out["created"] = row.at("created");
    out["updated"] = row.at("updated");
    out["avatar"] = row.value("avatar", 0);
    out["email"] = row.at("email");
    return out;
}

Response adminAuthResponse(ServerContext& context, const nlohmann::json& row) {
    nlohmann::ordered_json body;
    body["admin"] = adminJson(row);
    body["token"] = issueAdminToken(context, row);
    return Response::json(200, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Response recordAuthResponse(ServerContext& context, const storage::Collection& collection,
                            const nlohmann::json& row) {
    // The record is shown as its owner sees it. The caller is built from the row because the
    // request itself need not be signed in yet during a password sign-in.
    const access::Caller owner{access::Caller::Kind::Record, row, &collection};
    nlohmann::json body = {{"record", access::publicRecord(collection, row, owner)},
                           {"token", issueRecordToken(context, collection, row)}};
    return jsonResponse(body);
}

void requireAuthCollection(const storage::Collection& collection) {
    if (!collection.isAuth()) throw badRequest("Unsupported collection type.");
}

// The reset message goes to the outbox folder: there is no mail server. Readable by the owner only.
void writeResetMail(ServerContext& context, const std::string& email, const std::string& token) {
    const auto outbox = context.paths().outbox();
    std::filesystem::create_directories(outbox);
    ::chmod(outbox.c_str(), 0700);
    // The random id keeps two mails of the same second from sharing a name; as the file is opened
    // with trunc, the second would overwrite the first.
    const auto name = util::nowRecordDate().substr(0, 19) + "_" + auth::newRecordId() + ".eml";
    std::string fileName = name;
    for (auto& c : fileName)
        if (c == ' ' || c == ':') c = '-';
    std::ofstream out(outbox / fileName, std::ios::trunc);
    out << "To: " << email << "\n"
        << "Subject: Reset your ZANO POS password\n\n"
        << "Use this token to choose a new password within 30 minutes:\n\n"
        << token << "\n";
    out.close();
    ::chmod((outbox / fileName).c_str(), 0600);
}

ApiError tooManySignIns(std::chrono::seconds retryAfter) {
    ApiError error(429, "Too many failed sign-in attempts, please try again later.");
    error.headers.emplace_back("Retry-After", std::to_string(retryAfter.count()));
    return error;
}

std::string lowerCase(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Checks `password` against the stored hash, or against a stand-in of the same cost when there is no
// such identity, so that an unknown identity is refused as slowly as a wrong password.
bool passwordMatches(const std::string& password, const std::optional<nlohmann::json>& row, int cost) {
    // Built once, on the first call and with that call's cost, then kept for the life of the
    // process.
    static const std::string standIn = auth::hashPassword(auth::newTokenKey().substr(0, 32), cost);
    if (!row) {
        auth::verifyPassword(password, standIn);
        return false;
    }
    return auth::verifyPassword(password, row->value("passwordHash", std::string()));
}

// Runs a password sign-in under the failure limits of its identity and its address: refused with 429
// while either is locked, the failure counted otherwise.
std::optional<nlohmann::json> signInLimited(ServerContext& context, const ApiRequest& request,
                                            const std::string& identityKey,
                                            const std::function<std::optional<nlohmann::json>()>& attempt) {
    auto& limits = context.signIns();
    const auto& address = request.http.remoteAddress;
    const auto identityLock = limits.byIdentity.lockedFor(identityKey);
    const auto addressLock = limits.byAddress.lockedFor(address);
    // Both locks are read before the attempt, so a locked sign-in costs no lookup or hash. The
    // longer wait is answered: 30 s left for the identity and 90 s for the address give a
    // Retry-After of 90.
    if (identityLock || addressLock)
        throw tooManySignIns(std::max(identityLock.value_or(std::chrono::seconds(0)),
                                      addressLock.value_or(std::chrono::seconds(0))));
    auto row = attempt();
    // Success is reported to the identity's limiter alone. The address limiter is not told, so one
    // good sign-in does not clear failures of other identities from the same place.
    if (row) {
        limits.byIdentity.succeeded(identityKey);
        return row;
    }
    if (const auto lock = limits.byIdentity.failed(identityKey))
        std::cout << "sign-in: " << identityKey << " locked for " << lock->count()
                  << " s after repeated failures (the last from " << address << ")" << std::endl;
    if (const auto lock = limits.byAddress.failed(address))
        std::cout << "sign-in: address " << address << " locked for " << lock->count()
                  << " s after repeated failures" << std::endl;
    return std::nullopt;
}

}  // namespace

Response adminAuthWithPassword(ServerContext& context, ApiRequest& request, int passwordHashCost) {
    const auto body = formBody(request);
    requireFields(body, {"identity", "password"}, messages::kBadRequest);
    const auto identity = textOf(body, "identity");
    // The key is in lower case so that different spellings of one email share a count, and the
    // prefix keeps admins apart from records with the same identity. The lookup still gets the
    // text as typed.
    const auto admin = signInLimited(context, request, "_admins " + lowerCase(identity), [&] {
        auto found = findAdminByEmail(context, identity);
        return passwordMatches(textOf(body, "password"), found, passwordHashCost) ? found : std::nullopt;
    });
    if (!admin) throw badRequest(messages::kFailedToAuthenticate);
    return adminAuthResponse(context, *admin);
}

Response adminAuthRefresh(ServerContext& context, ApiRequest& request) {
    if (!request.caller.isAdmin())
        throw unauthorized("The request requires valid admin authorization token to be set.");
    return adminAuthResponse(context, request.caller.row);
}

Response recordAuthWithPassword(ServerContext& context, ApiRequest& request,
                                const storage::Collection& collection, int passwordHashCost) {
    requireAuthCollection(collection);
    const auto body = formBody(request);
    requireFields(body, {"identity", "password"}, messages::kBadRequest);
    const auto identity = textOf(body, "identity");
    const auto row = signInLimited(context, request, collection.name + " " + lowerCase(identity), [&] {
        std::optional<nlohmann::json> found;
        context.db().read([&](storage::Connection& c) {
            // An identity with an @ is looked up as an email, any other as a username; there is no
            // second try with the other column.
            found = context.records().findBy(
                c, collection, identity.find('@') != std::string::npos ? "email" : "username", identity);
        });
        return passwordMatches(textOf(body, "password"), found, passwordHashCost) ? found : std::nullopt;
    });
    if (!row) throw badRequest(messages::kFailedToAuthenticate);
    return recordAuthResponse(context, collection, *row);
}

Response recordAuthRefresh(ServerContext& context, ApiRequest& request,
                           const storage::Collection& collection) {
    requireAuthCollection(collection);
    const auto& caller = request.caller;
    if (!caller.isRecord())
        throw unauthorized("The request requires valid record authorization token to be set.");
    // Collections are compared by address, so both pointers must come from the same loaded schema.
    // A record of another collection gets 403, a caller that is no record 401.
    if (caller.collection != &collection)
        throw forbidden("The request requires auth record from " + collection.name + " collection.");
    return recordAuthResponse(context, collection, caller.row);
}

Response requestPasswordReset(ServerContext& context, ApiRequest& request,
                              const storage::Collection& collection) {
    requireAuthCollection(collection);
    const auto body = formBody(request);
    const auto email = textOf(body, "email");
    if (email.empty())
        throw badRequest(messages::kValidateForm,
                         {{"email", fieldError("validation_required", "Cannot be blank.")}});
    if (!isValidEmail(email))
        throw badRequest(messages::kValidateForm,
                         {{"email", fieldError("validation_is_email", "Must be a valid email address.")}});

    std::optional<nlohmann::json> row;
    bool send = false;
    // The throttle check and the new stamp share one write call. A request 90 s after the last
    // mail leaves `send` false; at 120 s or later it stamps the time and sends. An empty `last`
    // does not throttle.
    context.db().write([&](storage::Connection& c) {
        row = context.records().findBy(c, collection, "email", email);
        if (!row) return;
        const auto last = util::parseRecordDate(row->value("lastResetSentAt", std::string()));
        const auto now = std::chrono::system_clock::now();
        if (last && now - *last < kResetResendInterval) return;  // throttled, still answered 204
        storage::RecordStore::update(c, collection, row->at("id"),
                                     {{"lastResetSentAt", util::formatRecordDate(now)}});
        send = true;
    });
    // Runs after the write returns, so no mail is written when storing the stamp throws. `row` is
    // also set when throttled, hence the separate flag. An unknown email gets the same 204, so the
    // status does not tell whether the account exists.
    if (send) writeResetMail(context, email, issuePasswordResetToken(context, collection, *row));
    return Response::noContent();
}

Response confirmPasswordReset(ServerContext& context, ApiRequest& request,
                              const storage::Collection& collection, int passwordHashCost) {
    requireAuthCollection(collection);
    const auto body = formBody(request);
    requireFields(body, {"token", "password", "passwordConfirm"}, messages::kValidateForm);
    const auto password = textOf(body, "password");
    if (password != textOf(body, "passwordConfirm"))
        throw badRequest(
            messages::kValidateForm,
            {{"passwordConfirm", fieldError("validation_values_mismatch", "Values don't match.")}});
    // size() counts bytes, so an accented letter in UTF-8 weighs more than one. With a minimum of
    // 8, lengths 8 and 72 pass while 7 and 73 are refused.
    if (password.size() < static_cast<std::size_t>(collection.minPasswordLength) || password.size() > 72)
        throw badRequest(
            messages::kValidateForm,
            {{"password", fieldError("validation_length_out_of_range",
                                     "The length must be between " +
                                         std::to_string(collection.minPasswordLength) + " and 72.")}});
    const auto row = verifyPasswordResetToken(context, collection, textOf(body, "token"));
    if (!row)
        throw badRequest(messages::kValidateForm,
                         {{"token", fieldError("validation_invalid_token", "Invalid or expired token.")}});
    // Hashing is slow by design, so it is done before the write instead of inside it.
    const auto hash = auth::hashPassword(password, passwordHashCost);
    std::optional<nlohmann::json> updated;
    context.db().write([&](storage::Connection& c) {
        // Hash and tokenKey change in one update, so neither is stored without the other. The
        // record is then read again, because `row` still holds the old values and the broker is
        // given the new ones.
        storage::RecordStore::update(
            c, collection, row->at("id"),
            {{"passwordHash", hash}, {"tokenKey", auth::newTokenKey()}, {"updated", util::nowRecordDate()}});
        updated = storage::RecordStore::findIn(c, collection, row->at("id"));
    });
    if (updated) context.broker().refreshAuth(collection, "update", *updated);
    return Response::noContent();
}

void upsertAdmin(ServerContext& context, const std::string& email, const std::string& password,
                 int passwordHashCost) {
    if (!isValidEmail(email)) throw std::runtime_error("invalid e-mail address");
    if (password.size() < 10 || password.size() > 72)
        throw std::runtime_error("the password must be 10 to 72 characters long");
    const auto hash = auth::hashPassword(password, passwordHashCost);
    const auto now = util::nowRecordDate();
    context.db().write([&](storage::Connection& c) {
        // Tries the update first and inserts when it touched no row. NOCASE ignores the case of
        // ASCII letters, so another spelling of the email finds the same admin, whose id and
        // stored email stay as they are.
        auto update = c.prepare(
            "UPDATE _admins SET passwordHash = ?, tokenKey = ?, updated = ? WHERE email = ? COLLATE NOCASE");
        update.bind(1, hash).bind(2, auth::newTokenKey()).bind(3, now).bind(4, email);
        update.run();
        // Read straight after run(), since another data change on this connection would replace
        // the count.
        if (c.changes() > 0) return;
        auto insert = c.prepare(
            "INSERT INTO _admins (id, created, updated, email, tokenKey, passwordHash) VALUES (?, ?, ?, ?, "
            "?, ?)");
        insert.bind(1, auth::newRecordId())
            .bind(2, now)
            .bind(3, now)
            .bind(4, email)
            .bind(5, auth::newTokenKey())
            .bind(6, hash);
        insert.run();
    });
}

}  // namespace zano::api
