/*
 * Issues signed tokens and turns them back into accounts. Each signing key depends on the
 * account's row, so a check first decodes the claims unverified, uses them only to find that row,
 * and then verifies the signature with the key built from it. Until verifyJwt succeeds the claims
 * are mere hints and must not grant anything. resolveCaller also keeps verified callers in a cache
 * tied to the database version, which lets repeated requests skip these steps.
 */
#include "api/tokens.h"

#include "auth/jwt.h"

#include <chrono>

namespace zano::api {

namespace {

// Wall-clock time rather than a steady clock, because `exp` must keep its meaning across restarts.
std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Each account's key includes its own token key, so a password change (new token key) voids its tokens.
std::string signingKey(const ServerContext& context, const nlohmann::json& row, std::string_view purpose) {
    return row.value("tokenKey", std::string()) + context.secret() + std::string(purpose);
}

// The suffix ends up in the signing key, so each purpose has its own key: a file token carries the
// same id and type claims as a sign-in token, yet fails verification as one.
constexpr std::string_view kAuthPurpose = "";
constexpr std::string_view kResetPurpose = "|passwordReset";
constexpr std::string_view kFilePurpose = "|file";

// Reads by position: the indexes must follow the column order of the SELECT in findAdmin, so
// change both together.
nlohmann::json adminRow(storage::Statement& st) {
    return {{"id", st.text(0)},          {"created", st.text(1)},   {"updated", st.text(2)},
            {"email", st.text(3)},       {"avatar", st.integer(4)}, {"tokenKey", st.text(5)},
            {"passwordHash", st.text(6)}};
}

std::optional<nlohmann::json> findAdmin(ServerContext& context, const char* column,
                                        const std::string& value) {
    std::optional<nlohmann::json> found;
    context.db().read([&](storage::Connection& c) {
        auto st = c.prepare(std::string("SELECT id, created, updated, email, avatar, tokenKey, passwordHash "
                                        "FROM _admins WHERE ") +
                            column + " = ? COLLATE NOCASE");
        st.bind(1, value);
        if (st.step()) found = adminRow(st);
    });
    return found;
}

}  // namespace

std::optional<nlohmann::json> findAdminById(ServerContext& context, const std::string& id) {
    return findAdmin(context, "id", id);
}

std::optional<nlohmann::json> findAdminByEmail(ServerContext& context, const std::string& email) {
    return findAdmin(context, "email", email);
}

// Each failed check returns the caller without an account, so a missing, expired or forged token
// makes the request a guest's instead of raising an error here.
access::Caller resolveCaller(ServerContext& context, const Request& request) {
    access::Caller caller;
    std::string token = request.header("authorization");
    // The prefix is optional: "Bearer abc" and plain "abc" both leave "abc".
    if (token.rfind("Bearer ", 0) == 0) token = token.substr(7);
    if (token.empty()) return caller;

    // Taken before the account is read: a commit from here on makes what is read below stale.
    const auto version = context.db().dataVersion();
    const auto now = nowSeconds();
    // Only callers whose token was verified are stored below, so a hit needs no second signature
    // check.
    if (auto known = context.callers().find(token, version, now)) return *known;

    const auto claims = auth::decodeJwtUnverified(token);
    // A JSON payload may also be an array or a number, on which value() would throw.
    if (!claims || !claims->is_object()) return caller;
    const auto id = claims->value("id", std::string());
    const auto type = claims->value("type", std::string());
    if (id.empty()) return caller;

    if (type == "admin") {
        auto admin = findAdminById(context, id);
        if (admin && auth::verifyJwt(token, signingKey(context, *admin, kAuthPurpose), now)) {
            caller.kind = access::Caller::Kind::Admin;
            caller.row = std::move(*admin);
        }
    } else if (type == "authRecord") {
        const auto* collection = context.schema().find(claims->value("collectionId", std::string()));
        // The id is compared again so that a collection which find matched in some other way is
        // refused.
        if (!collection || !collection->isAuth() ||
            collection->id != claims->value("collectionId", std::string()))
            return caller;
        auto row = context.records().find(*collection, id);
        if (row && auth::verifyJwt(token, signingKey(context, *row, kAuthPurpose), now)) {
            caller.kind = access::Caller::Kind::Record;
            caller.row = std::move(*row);
            caller.collection = collection;
        }
    }
    // verifyJwt accepted only a numeric `exp`.
    if (caller.kind != access::Caller::Kind::Guest)
        context.callers().store(token, caller, version, claims->at("exp").get<double>());
    return caller;
}

// The row must carry its id, since at() throws without one, and the tokenKey that findAdminById
// will read back when the token is checked.
std::string issueAdminToken(const ServerContext& context, const nlohmann::json& adminRow) {
    nlohmann::json claims = {
        {"id", adminRow.at("id")}, {"type", "admin"}, {"exp", nowSeconds() + kTokenLifetimeSeconds}};
    return auth::signJwt(claims, signingKey(context, adminRow, kAuthPurpose));
}

// The collectionId claim tells resolveCaller where to look up the row; without it the token could
// not be matched to its key.
std::string issueRecordToken(const ServerContext& context, const storage::Collection& collection,
                             const nlohmann::json& row) {
    nlohmann::json claims = {{"id", row.at("id")},
                             {"type", "authRecord"},
                             {"collectionId", collection.id},
                             {"exp", nowSeconds() + kTokenLifetimeSeconds}};
    return auth::signJwt(claims, signingKey(context, row, kAuthPurpose));
}

// Carries the email so that the token is bound to the address as well as to the account. It uses
// the reset key, so it does not work for signing in.
std::string issuePasswordResetToken(const ServerContext& context, const storage::Collection& collection,
                                    const nlohmann::json& row) {
    nlohmann::json claims = {{"id", row.at("id")},
                             {"type", "authRecord"},
                             {"collectionId", collection.id},
                             {"email", row.value("email", std::string())},
                             {"exp", nowSeconds() + kResetTokenLifetimeSeconds}};
    return auth::signJwt(claims, signingKey(context, row, kResetPurpose));
}

// Returns the current row when the token holds, else nothing. The signature comes last because its
// key needs the row's tokenKey; once a password change replaces that, the same token no longer
// verifies.
std::optional<nlohmann::json> verifyPasswordResetToken(ServerContext& context,
                                                       const storage::Collection& collection,
                                                       const std::string& token) {
    const auto claims = auth::decodeJwtUnverified(token);
    if (!claims || !claims->is_object() || claims->value("collectionId", std::string()) != collection.id)
        return std::nullopt;
    auto row = context.records().find(collection, claims->value("id", std::string()));
    if (!row || row->value("email", std::string()) != claims->value("email", std::string()))
        return std::nullopt;
    if (!auth::verifyJwt(token, signingKey(context, *row, kResetPurpose), nowSeconds())) return std::nullopt;
    return row;
}

// The caller must be signed in: the key comes from its row, and any caller that is not an admin
// has its collection dereferenced.
std::string issueFileToken(const ServerContext& context, const access::Caller& caller) {
    nlohmann::json claims = {{"id", caller.id()}, {"exp", nowSeconds() + kFileTokenLifetimeSeconds}};
    if (caller.isAdmin()) {
        claims["type"] = "admin";
    } else {
        claims["type"] = "authRecord";
        claims["collectionId"] = caller.collection->id;
    }
    return auth::signJwt(claims, signingKey(context, caller.row, kFilePurpose));
}

// Takes admin file tokens only. A record's file token is turned away by its type, and an admin's
// sign-in token by its signature, as its key lacks the file suffix.
std::optional<nlohmann::json> verifyAdminFileToken(ServerContext& context, const std::string& token) {
    const auto claims = auth::decodeJwtUnverified(token);
    if (!claims || !claims->is_object() || claims->value("type", std::string()) != "admin")
        return std::nullopt;
    auto admin = findAdminById(context, claims->value("id", std::string()));
    if (!admin || !auth::verifyJwt(token, signingKey(context, *admin, kFilePurpose), nowSeconds()))
        return std::nullopt;
    return admin;
}

}  // namespace zano::api
