// Authentication as clients use it: administrator and user sign-in, token refresh, the password
// reset round trip through the outbox, and tokens that must leave the caller a guest.

#include "test_server.h"

#include "auth/jwt.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace zano::testing;
namespace fs = std::filesystem;

// These must match an administrator the server behind sharedServer() already has, because nothing
// here creates one and a mismatch would fail the first sign-in.
constexpr const char* kAdminEmail = "admin@example.com";
constexpr const char* kAdminPassword = "admin-password-1";
constexpr const char* kUserPassword = "user-password-1";
// Expected as `collectionId` both in user records and in the claims of user tokens, while the
// request paths address the same collection by its name, "user".
constexpr const char* kUsersCollectionId = "_pb_users_auth_";
// 14 * 86,400 seconds; the sign-in tests compare `exp` with now plus this value and allow 120
// seconds either way.
constexpr long long kTokenLifetime = 1'209'600;  // 14 days
// Goes with status 403, for a caller who is signed in but is no administrator; the next message
// goes with 401, for a caller taken as a guest.
constexpr const char* kAdminsOnly = "Only admins can perform this action.";
constexpr const char* kAdminTokenRequired = "The request requires admin authorization token to be set.";

const std::regex kIdPattern("^[a-z0-9]{15}$");
// Checks the shape only, such as "2024-05-01 09:30:00.123Z" with a space instead of a "T"; a month
// of 13 would also match.
const std::regex kDatePattern(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}Z$)");

// Whole seconds since the Unix epoch, the unit in which the `exp` claim is written.
long long nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// std::getline yields nothing after a final dot, so "a.b." gives two parts while "a..c" gives
// three with an empty one in the middle. A token whose signature is empty therefore doesn't count
// as three parts here.
std::vector<std::string> segmentsOf(const std::string& token) {
    std::vector<std::string> parts;
    std::stringstream in(token);
    for (std::string part; std::getline(in, part, '.');) parts.push_back(part);
    return parts;
}

// Bad base64url gives a null value, and malformed JSON gives a discarded one because exceptions
// are switched off in parse(). Reading a claim from either with at() throws, which fails the
// calling test.
json decodeSegment(const std::string& segment) {
    const auto text = zano::auth::base64UrlDecode(segment);
    return text ? json::parse(*text, nullptr, false) : json();
}

// Reads the payload without checking the signature, so it also works on reset tokens and altered
// ones. Anything but exactly three parts gives null.
json claimsOf(const std::string& token) {
    const auto parts = segmentsOf(token);
    return parts.size() == 3 ? decodeSegment(parts[1]) : json();
}

// The token with its payload replaced and the original signature kept.
std::string withClaims(const std::string& token, const json& claims) {
    // The signature covers the old payload text, so it no longer fits once the claims differ. at()
    // throws if the token has fewer than three parts.
    const auto parts = segmentsOf(token);
    return parts.at(0) + "." + zano::auth::base64UrlEncode(claims.dump()) + "." + parts.at(2);
}

// The first line of `file` that looks like a JWT.
std::string tokenIn(const fs::path& file) {
    // Only a token alone on its line is found, and std::getline strips just the '\n', so a line
    // ending in "\r\n" would not match. Three dotted words alone on an earlier line would be taken
    // instead.
    std::ifstream in(file);
    const std::regex jwt(R"(^[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+$)");
    for (std::string line; std::getline(in, line);)
        if (std::regex_match(line, jwt)) return line;
    // An empty string means that no line matched.
    return {};
}

// Binary mode keeps the bytes as they are on disk. A file that can't be opened reads as an empty
// string.
std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every test builds its own fixture, but the requests go to the one server from sharedServer(),
// where most of the created accounts stay behind. That is why accounts take their email from
// uniqueTag(): a fixed address would collide with an earlier one or find its mail in the outbox.
class AuthApi : public ::testing::Test {
protected:
    HttpClient api = sharedServer().client();
    const std::string& admin = sharedAdminToken();

    // Creates a user through the administrator and returns the stored record.
    json createUser(const std::string& email, const std::string& business = "biz-1") {
        // UserCreatedByAnAdminSignsIn compares the name and role with these literals, so they have
        // to change together. The business decides which items the user may list, which
        // ATokenInUseFollowsAChangeToItsAccountAtOnce relies on.
        return createRecord(api, admin, "user",
                            {{"email", email},
                             {"password", kUserPassword},
                             {"passwordConfirm", kUserPassword},
                             {"name", "Cashier One"},
                             {"role", "cashier"},
                             {"business_id", business}});
    }

    // Hands back the whole response, so that refusals can be examined as well as successes.
    HttpResponse userSignIn(const std::string& email, const std::string& password) {
        return api.postJson("/api/collections/user/auth-with-password",
                            {{"identity", email}, {"password", password}});
    }

    // For tests that need a working token and can't go on without it. The ASSERT_ macros work only
    // in functions returning void, so a failed sign-in throws, which ends the test with the
    // server's reply in the message.
    std::string userToken(const std::string& email, const std::string& password = kUserPassword) {
        const auto r = userSignIn(email, password);
        if (r.status != 200) throw std::runtime_error("user sign-in failed: " + r.body);
        return r.json().at("token");
    }

    // The list of backups: 200 for an administrator, 401 for a guest and 403 for a signed-in user.
    HttpResponse adminOnlyRequest(const std::string& authorization) {
        // The value is sent exactly as given, with no "Bearer " added, so callers can try bare
        // tokens, prefixed ones and plain garbage. An empty string sends no header at all, which
        // is different from an empty header.
        HttpRequest request{"GET", "/api/backups", {}, {}};
        if (!authorization.empty()) request.headers["Authorization"] = authorization;
        return api.send(request);
    }

    // A message belongs to an address if the address occurs anywhere in the file. An address
    // contained in a longer one would match that one's mail too, so the addresses have to be
    // distinct.
    std::set<fs::path> mailsTo(const std::string& email) {
        std::set<fs::path> found;
        const fs::path outbox = fs::path(sharedServer().dataDir()) / "outbox";
        // Iterating over a missing directory throws, so an absent outbox counts as no mail.
        if (!fs::exists(outbox)) return found;
        for (const auto& entry : fs::directory_iterator(outbox))
            if (readFile(entry.path()).find(email) != std::string::npos) found.insert(entry.path());
        return found;
    }

    // Sent without a token, as by someone who can't sign in. The reply is 204 for known and
    // unknown addresses alike, so only mailsTo() shows whether anything was sent.
    HttpResponse requestReset(const std::string& email) {
        return api.postJson("/api/collections/user/request-password-reset", {{"email", email}});
    }

    // Password and confirmation are separate so that a test can make them differ.
    HttpResponse confirmReset(const std::string& token, const std::string& password,
                              const std::string& confirm) {
        return api.postJson("/api/collections/user/confirm-password-reset",
                            {{"token", token}, {"password", password}, {"passwordConfirm", confirm}});
    }
};

TEST_F(AuthApi, AdminSignInAnswersTheAdminAndAToken) {
    const auto r = api.postJson("/api/admins/auth-with-password",
                                {{"identity", kAdminEmail}, {"password", kAdminPassword}});
    ASSERT_EQ(r.status, 200) << r.body;
    // ordered_json keeps the members in the order of the response text. Plain json sorts them, so
    // the administrator's keys would come out as avatar, created, email, id, updated whatever the
    // server sent.
    const auto body = nlohmann::ordered_json::parse(r.body);
    std::vector<std::string> keys;
    for (const auto& [key, value] : body.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"admin", "token"}));

    const auto& adminJson = body.at("admin");
    std::vector<std::string> adminKeys;
    for (const auto& [key, value] : adminJson.items()) adminKeys.push_back(key);
    // Comparing the whole list makes an added, missing or moved field fail, so a new field on
    // administrators has to be entered here too.
    EXPECT_EQ(adminKeys, (std::vector<std::string>{"id", "created", "updated", "avatar", "email"}));
    EXPECT_TRUE(std::regex_match(adminJson.at("id").get<std::string>(), kIdPattern));
    EXPECT_TRUE(std::regex_match(adminJson.at("created").get<std::string>(), kDatePattern));
    EXPECT_TRUE(std::regex_match(adminJson.at("updated").get<std::string>(), kDatePattern));
    EXPECT_EQ(adminJson.at("avatar"), 0);
    EXPECT_EQ(adminJson.at("email"), kAdminEmail);
    // Searching the raw text finds the name at any depth of the reply, not just among the
    // administrator's own keys.
    EXPECT_EQ(r.body.find("passwordHash"), std::string::npos);
    EXPECT_EQ(r.body.find("tokenKey"), std::string::npos);

    const std::string token = body.at("token");
    const auto parts = segmentsOf(token);
    ASSERT_EQ(parts.size(), 3u);
    // Compared as JSON values, so the order of the two header members doesn't matter here; the Jwt
    // tests pin the exact header text.
    EXPECT_EQ(decodeSegment(parts[0]), json({{"alg", "HS256"}, {"typ", "JWT"}}));
    const auto claims = claimsOf(token);
    EXPECT_EQ(claims.at("id"), adminJson.at("id"));
    EXPECT_EQ(claims.at("type"), "admin");
    // The server stamps the token a little before nowSeconds() runs here, so the times can't be
    // expected to be equal. An `exp` from 1,209,480 to 1,209,720 seconds ahead passes.
    EXPECT_NEAR(claims.at("exp").get<double>(), static_cast<double>(nowSeconds() + kTokenLifetime), 120.0);
    // Well-formed claims don't prove that the server accepts the token; using it on an
    // administrator route does.
    EXPECT_EQ(adminOnlyRequest(token).status, 200);
}

// One refused request with the reply it should get. The body is kept as text so that it can hold
// broken JSON, and an empty `blankFields` means that no field may be reported.
struct RefusedSignIn {
    std::string what;
    std::string body;
    std::string message;
    std::set<std::string> blankFields;  // fields reported as validation_required
};

// All refusals are 400, and the message tells them apart. A wrong password and an unknown account
// must give the same message, so that the reply doesn't reveal which accounts exist.
TEST_F(AuthApi, SignInRefusalsExplainThemselves) {
    const std::string generic = "Something went wrong while processing your request.";
    // A real account is needed so that "user wrong password" differs from "user unknown". It also
    // gives the `items` case valid credentials, which leaves the collection type as the only thing
    // wrong.
    const auto userEmail = uniqueTag("refusal") + "@example.com";
    createUser(userEmail);
    const std::vector<std::pair<std::string, RefusedSignIn>> cases = {
        {"/api/admins/auth-with-password",
         {"wrong password",
          json{{"identity", kAdminEmail}, {"password", "not-the-password"}}.dump(),
          "Failed to authenticate.",
          {}}},
        {"/api/admins/auth-with-password",
         {"unknown admin",
          json{{"identity", "nobody@example.com"}, {"password", kAdminPassword}}.dump(),
          "Failed to authenticate.",
          {}}},
        {"/api/admins/auth-with-password", {"empty object", "{}", generic, {"identity", "password"}}},
        {"/api/admins/auth-with-password",
         {"blank values", R"({"identity":"","password":""})", generic, {"identity", "password"}}},
        {"/api/admins/auth-with-password",
         {"password missing", json{{"identity", kAdminEmail}}.dump(), generic, {"password"}}},
        {"/api/admins/auth-with-password",
         {"malformed JSON", R"({"identity":)", "An error occurred while loading the submitted data.", {}}},
        {"/api/collections/user/auth-with-password",
         {"user wrong password",
          json{{"identity", userEmail}, {"password", "wrong-password"}}.dump(),
          "Failed to authenticate.",
          {}}},
        {"/api/collections/user/auth-with-password",
         {"user unknown",
          json{{"identity", "ghost@example.com"}, {"password", kUserPassword}}.dump(),
          "Failed to authenticate.",
          {}}},
        {"/api/collections/user/auth-with-password", {"user blank", "{}", generic, {"identity", "password"}}},
        {"/api/collections/items/auth-with-password",
         {"not an auth collection",
          json{{"identity", userEmail}, {"password", kUserPassword}}.dump(),
          "Unsupported collection type.",
          {}}},
    };
    for (const auto& [path, c] : cases) {
        SCOPED_TRACE(c.what);
        // raw() sends the text untouched; a JSON value could not express the cut-off
        // `{"identity":`.
        const auto r = api.raw("POST", path, c.body, "application/json");
        ASSERT_EQ(r.status, 400) << r.body;
        const auto body = r.json();
        EXPECT_EQ(body.value("code", 0), 400);
        EXPECT_EQ(body.value("message", ""), c.message);
        // A reply without `data` is treated as one that reports no fields.
        const auto data = body.value("data", json::object());
        std::set<std::string> reported;
        for (const auto& [field, error] : data.items()) {
            EXPECT_EQ(error.value("code", ""), "validation_required") << field;
            EXPECT_EQ(error.value("message", ""), "Cannot be blank.") << field;
            reported.insert(field);
        }
        // Equality works both ways: a blank field that goes unreported fails, and so does an extra
        // one. With only the password missing, the set must be exactly {"password"}.
        EXPECT_EQ(reported, c.blankFields);
        // A JWT header starts with `{"`, which base64url turns into "ey", so this spots a token
        // handed out along with the refusal.
        EXPECT_EQ(r.body.find("token\":\"ey"), std::string::npos);
    }
}

// Renews with a genuine administrator token first, then shows that the same route turns away every
// other kind of caller used here.
TEST_F(AuthApi, AdminRefreshNeedsAnAdminToken) {
    const auto r = api.postJson("/api/admins/auth-refresh", json::object(), admin);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto body = r.json();
    EXPECT_EQ(body.at("admin").at("email"), kAdminEmail);
    EXPECT_EQ(claimsOf(body.at("token")).at("type"), "admin");
    EXPECT_EQ(adminOnlyRequest(body.at("token")).status, 200);

    const auto userEmail = uniqueTag("refresh") + "@example.com";
    createUser(userEmail);
    // No token, a valid token of the wrong kind and plain garbage. The user token gets 401 here,
    // unlike on the backups route, where a signed-in user gets 403.
    for (const auto& token : {std::string(), userToken(userEmail), std::string("garbage")}) {
        SCOPED_TRACE(token);
        const auto refused = api.postJson("/api/admins/auth-refresh", json::object(), token);
        EXPECT_EQ(refused.status, 401) << refused.body;
        EXPECT_EQ(refused.json().value("message", ""),
                  "The request requires valid admin authorization token to be set.");
    }
}

// Follows one account from its creation by the administrator, through sign-in, to a request made
// with its own token.
TEST_F(AuthApi, UserCreatedByAnAdminSignsIn) {
    const auto business = uniqueTag("biz");
    const auto email = uniqueTag("cashier") + "@example.com";
    const auto created = createUser(email, business);
    EXPECT_TRUE(std::regex_match(created.at("id").get<std::string>(), kIdPattern));
    // Looks for the keys in the parsed record that createUser() returned; the sign-in reply is
    // searched as raw text further down.
    for (const char* secret : {"password", "passwordConfirm", "passwordHash", "tokenKey"})
        EXPECT_FALSE(created.contains(secret)) << secret;

    const auto r = userSignIn(email, kUserPassword);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto body = r.json();
    // A reference into `body`, which has to stay alive while the record is examined.
    const auto& record = body.at("record");
    EXPECT_EQ(record.at("id"), created.at("id"));
    EXPECT_EQ(record.at("email"), email);
    EXPECT_EQ(record.at("name"), "Cashier One");
    EXPECT_EQ(record.at("role"), "cashier");
    EXPECT_EQ(record.at("business_id"), business);
    EXPECT_EQ(record.at("collectionId"), kUsersCollectionId);
    EXPECT_EQ(record.at("collectionName"), "user");
    EXPECT_EQ(r.body.find("passwordHash"), std::string::npos);
    EXPECT_EQ(r.body.find("tokenKey"), std::string::npos);

    const auto claims = claimsOf(body.at("token"));
    EXPECT_EQ(claims.at("id"), created.at("id"));
    // User tokens carry a different type from administrator tokens and also name their collection,
    // since a record id alone doesn't say which collection it belongs to.
    EXPECT_EQ(claims.at("type"), "authRecord");
    EXPECT_EQ(claims.at("collectionId"), kUsersCollectionId);
    EXPECT_NEAR(claims.at("exp").get<double>(), static_cast<double>(nowSeconds() + kTokenLifetime), 120.0);

    // The token works: the owner may view the account, which a guest may not.
    const auto own =
        api.get(recordsPath("user", "/" + created.at("id").get<std::string>()), body.at("token"));
    EXPECT_EQ(own.status, 200) << own.body;
}

// The new token is judged by its claims and by using it, not by differing from the old one. HS256
// gives equal text for equal claims and key, so a refresh within the same second could repeat the
// token.
TEST_F(AuthApi, UserRefreshGivesANewTokenForTheSameRecord) {
    const auto email = uniqueTag("refresh") + "@example.com";
    const std::string id = createUser(email).at("id");
    const auto token = userToken(email);

    const auto r = api.postJson("/api/collections/user/auth-refresh", json::object(), token);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto body = r.json();
    EXPECT_EQ(body.at("record").at("id"), id);
    EXPECT_EQ(body.at("record").at("email"), email);
    EXPECT_EQ(claimsOf(body.at("token")).at("id"), id);
    EXPECT_EQ(api.get(recordsPath("user", "/" + id), body.at("token")).status, 200);

    // The administrator token is valid but of the wrong kind, the mirror image of the user token
    // refused by the administrator refresh. "x.y.z" has the three parts of a JWT, yet none of them
    // decodes.
    for (const auto& wrong : {std::string(), admin, std::string("x.y.z")}) {
        SCOPED_TRACE(wrong);
        const auto refused = api.postJson("/api/collections/user/auth-refresh", json::object(), wrong);
        EXPECT_EQ(refused.status, 401) << refused.body;
        EXPECT_EQ(refused.json().value("message", ""),
                  "The request requires valid record authorization token to be set.");
    }
}

// The order of steps matters: the old token is issued before the reset and tried only after it,
// and the reset token is tried as a sign-in token before it is spent.
TEST_F(AuthApi, PasswordResetRoundTrip) {
    const auto email = uniqueTag("reset") + "@example.com";
    const std::string id = createUser(email).at("id");
    const auto oldToken = userToken(email);
    // Without an empty outbox at the start, the single message counted below might not come from
    // this request.
    ASSERT_TRUE(mailsTo(email).empty());

    const auto requested = requestReset(email);
    EXPECT_EQ(requested.status, 204) << requested.body;
    EXPECT_TRUE(requested.body.empty());
    // Read straight after the reply with no waiting, so the server must have written the message
    // before it answers.
    const auto mails = mailsTo(email);
    ASSERT_EQ(mails.size(), 1u) << "one reset message in the outbox";
    const auto resetToken = tokenIn(*mails.begin());
    ASSERT_FALSE(resetToken.empty()) << readFile(*mails.begin());

    // The reset token is for resetting only: it does not sign anyone in.
    EXPECT_EQ(api.postJson("/api/collections/user/auth-refresh", json::object(), resetToken).status, 401);

    const std::string newPassword = "brand-new-password";
    // Spends the reset token; the sign-ins that follow must see the new password at once.
    const auto confirmed = confirmReset(resetToken, newPassword, newPassword);
    EXPECT_EQ(confirmed.status, 204) << confirmed.body;
    EXPECT_EQ(userSignIn(email, kUserPassword).status, 400) << "the old password still works";
    const auto signedIn = userSignIn(email, newPassword);
    EXPECT_EQ(signedIn.status, 200) << signedIn.body;

    // Tokens issued before the change are void: the caller is a guest again.
    EXPECT_EQ(api.postJson("/api/collections/user/auth-refresh", json::object(), oldToken).status, 401);
    // The record view answers 404 where the refresh answers 401: the view also serves guests, and
    // a record that a guest may not see is reported as missing.
    EXPECT_EQ(api.get(recordsPath("user", "/" + id), oldToken).status, 404);

    // A reset token works once.
    const auto reused = confirmReset(resetToken, "another-password-9", "another-password-9");
    EXPECT_EQ(reused.status, 400) << reused.body;
    // Shows that the refused second use left the password from the first one in place.
    EXPECT_EQ(userSignIn(email, newPassword).status, 200);
}

// Checks both halves: the status is the same for both addresses, and only the outbox shows the
// difference.
TEST_F(AuthApi, RequestPasswordResetNeverTellsWhetherTheAccountExists) {
    const auto unknown = uniqueTag("nobody") + "@example.com";
    const auto r = requestReset(unknown);
    EXPECT_EQ(r.status, 204) << r.body;
    EXPECT_TRUE(mailsTo(unknown).empty());

    const auto known = uniqueTag("twice") + "@example.com";
    createUser(known);
    // Both calls must fall within the two-minute window for the count of one message to hold, so
    // nothing slow belongs between them.
    EXPECT_EQ(requestReset(known).status, 204);
    EXPECT_EQ(requestReset(known).status, 204);
    EXPECT_EQ(mailsTo(known).size(), 1u) << "a second request within two minutes sends no second message";
}

TEST_F(AuthApi, RequestPasswordResetValidatesTheEmail) {
    // A malformed address, an empty one and a missing one. Each must be reported under `email`,
    // while the error code is left open.
    for (const auto& body : {json{{"email", "not-an-email"}}, json{{"email", ""}}, json::object()}) {
        SCOPED_TRACE(body.dump());
        const auto r = api.postJson("/api/collections/user/request-password-reset", body);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_TRUE(r.json().value("data", json::object()).contains("email")) << r.body;
    }
}

// Tries the wrong tokens with an otherwise acceptable password, then the right token with a
// mismatched confirmation, and ends by checking that the original password survived all of it.
TEST_F(AuthApi, ConfirmPasswordResetRefusesBadTokens) {
    const auto email = uniqueTag("badreset") + "@example.com";
    createUser(email);
    const auto authToken = userToken(email);
    ASSERT_EQ(requestReset(email).status, 204);
    const auto mails = mailsTo(email);
    ASSERT_EQ(mails.size(), 1u);
    const auto resetToken = tokenIn(*mails.begin());
    // Only the expiry changes and the original signature is kept, so the refusal can't be put down
    // to an expired token.
    auto tampered = claimsOf(resetToken);
    tampered["exp"] = nowSeconds() + 100'000;

    const std::vector<std::pair<std::string, std::string>> cases = {
        {"garbage", "not-a-token"},
        {"sign-in token", authToken},
        {"admin token", admin},
        {"tampered reset token", withClaims(resetToken, tampered)},
        {"truncated reset token", resetToken.substr(0, resetToken.size() - 2)},
    };
    for (const auto& [what, token] : cases) {
        SCOPED_TRACE(what);
        // Password and confirmation agree, which leaves the token as the only thing to refuse.
        const auto r = confirmReset(token, "changed-password-1", "changed-password-1");
        ASSERT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(r.json().at("data").at("token"),
                  json({{"code", "validation_invalid_token"}, {"message", "Invalid or expired token."}}));
    }
    // Uses the genuine token, so the error must concern the confirmation. It also requires that
    // the refused attempts above haven't spoiled the token.
    const auto mismatch = confirmReset(resetToken, "changed-password-1", "changed-password-2");
    EXPECT_EQ(mismatch.status, 400) << mismatch.body;
    EXPECT_EQ(mismatch.json()
                  .value("data", json::object())
                  .value("passwordConfirm", json::object())
                  .value("code", ""),
              "validation_values_mismatch");
    EXPECT_EQ(userSignIn(email, kUserPassword).status, 200) << "a refused reset changed the password";
}

// Reads what the server signs administrator tokens with, to mint tokens that differ from a genuine
// one only in the claim under test.
std::string adminSigningKey(const std::string& dataDir, const std::string& adminId) {
    // Line ends at the end of the file aren't part of the secret; one left in place would change
    // every signature made with the key.
    auto secret = readFile(fs::path(dataDir) / "signing.key");
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) secret.pop_back();
    sqlite3* db = nullptr;
    std::string tokenKey;
    // Opened read-only, because the database belongs to the server under test and must not be
    // changed from here.
    if (sqlite3_open_v2((fs::path(dataDir) / "data.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT tokenKey FROM _admins WHERE id = ?", -1, &st, nullptr) ==
            SQLITE_OK) {
            // Parameters count from 1, and SQLITE_TRANSIENT makes SQLite take its own copy of the
            // id.
            sqlite3_bind_text(st, 1, adminId.c_str(), -1, SQLITE_TRANSIENT);
            // The text belongs to the statement and is gone after sqlite3_finalize(), so it is
            // copied into the string first.
            if (sqlite3_step(st) == SQLITE_ROW)
                tokenKey = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        // A no-op on the null statement left by a failed prepare. It has to come before
        // sqlite3_close(), which refuses to close while a statement is still open.
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    // The order counts: the account's own key first, then the server-wide secret. If the database
    // lookup fails, this is the secret alone, which the control request in
    // TokensThatDoNotVerifyLeaveTheCallerAGuest would expose.
    return tokenKey + secret;
}

TEST_F(AuthApi, TokensThatDoNotVerifyLeaveTheCallerAGuest) {
    const auto adminClaims = claimsOf(admin);
    const std::string adminId = adminClaims.at("id");
    const auto key = adminSigningKey(sharedServer().dataDir(), adminId);
    const auto freshlySigned =
        zano::auth::signJwt({{"id", adminId}, {"type", "admin"}, {"exp", nowSeconds() + 600}}, key);
    // The control for everything below: if the key were wrong, the "expired but correctly signed"
    // case would be refused for its signature and prove nothing about expiry.
    ASSERT_EQ(adminOnlyRequest(freshlySigned).status, 200) << "the test signs tokens the way the server does";

    const auto userEmail = uniqueTag("forger") + "@example.com";
    const std::string userId = createUser(userEmail).at("id");
    const auto userTok = userToken(userEmail);
    // Keeps the administrator's genuine claims and moves only the expiry, to 140 days from now.
    auto longer = adminClaims;
    longer["exp"] = nowSeconds() + 10 * kTokenLifetime;
    // Two ways to misuse a user's token: this one keeps the user's own id and claims the
    // administrator type, the next also takes the administrator's id. Both go out with the
    // signature of the user's original token.
    const json promoted = {{"id", userId}, {"type", "admin"}, {"exp", nowSeconds() + 600}};
    const json posingAsAdmin = {{"id", adminId}, {"type", "admin"}, {"exp", nowSeconds() + 600}};
    const auto parts = segmentsOf(admin);
    const auto unsignedHeader = zano::auth::base64UrlEncode(R"({"alg":"none","typ":"JWT"})");

    // The second value is the complete Authorization header. The last case wraps a perfectly valid
    // token, so it is refused only because the prefix is matched with its exact case.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"garbage", "garbage"},
        {"three dots", "a.b.c"},
        {"empty bearer", "Bearer "},
        {"expired but correctly signed",
         zano::auth::signJwt({{"id", adminId}, {"type", "admin"}, {"exp", nowSeconds() - 10}}, key)},
        {"expiry pushed out", withClaims(admin, longer)},
        {"user token promoted to admin", withClaims(userTok, promoted)},
        {"user token posing as the admin", withClaims(userTok, posingAsAdmin)},
        {"signature removed", parts[0] + "." + parts[1] + "."},
        {"alg none", unsignedHeader + "." + parts[1] + "."},
        {"signed with another key", zano::auth::signJwt(adminClaims, "some-other-key")},
        {"lower-case bearer", "bearer " + admin},
    };
    for (const auto& [what, token] : cases) {
        SCOPED_TRACE(what);
        const auto r = adminOnlyRequest(token);
        // 401 and not 403: the caller must count as a guest, not as someone signed in without the
        // rights.
        EXPECT_EQ(r.status, 401) << r.body;
        EXPECT_EQ(r.json().value("message", ""), kAdminTokenRequired);
    }
    // The untouched user token is recognised and merely lacks the rights, so the refusals of its
    // altered copies come from the alterations.
    const auto asUser = adminOnlyRequest(userTok);
    EXPECT_EQ(asUser.status, 403) << asUser.body;
    EXPECT_EQ(asUser.json().value("message", ""), kAdminsOnly);
    EXPECT_EQ(adminOnlyRequest(admin).status, 200);
    // The prefix is optional: the same token is accepted bare and after "Bearer ".
    EXPECT_EQ(adminOnlyRequest("Bearer " + admin).status, 200);
}

TEST_F(AuthApi, BearerPrefixWorksForUserTokensToo) {
    const auto email = uniqueTag("bearer") + "@example.com";
    const std::string id = createUser(email).at("id");
    const auto token = userToken(email);
    // Covers a route that also serves guests as well as one that requires a token, since a prefix
    // that wasn't understood would give 404 on the first and 401 on the second.
    EXPECT_EQ(api.get(recordsPath("user", "/" + id), "Bearer " + token).status, 200);
    EXPECT_EQ(api.postJson("/api/collections/user/auth-refresh", json::object(), "Bearer " + token).status,
              200);
}

TEST_F(AuthApi, TokenOfADeletedUserIsVoid) {
    const auto email = uniqueTag("gone") + "@example.com";
    const std::string id = createUser(email).at("id");
    const auto token = userToken(email);
    // Stops here if the deletion fails, because the checks below would then say nothing about
    // deleted accounts.
    ASSERT_EQ(api.del(recordsPath("user", "/" + id), admin).status, 204);
    EXPECT_EQ(api.postJson("/api/collections/user/auth-refresh", json::object(), token).status, 401);
    // The same status as for an address that never had an account.
    EXPECT_EQ(userSignIn(email, kUserPassword).status, 400);
}

// Like the end of the reset round trip, but with no reset token involved: the password change
// alone must void the tokens.
TEST_F(AuthApi, PasswordSetByAnAdminVoidsTheUsersTokens) {
    const auto email = uniqueTag("changed") + "@example.com";
    const std::string id = createUser(email).at("id");
    const auto oldToken = userToken(email);
    const auto r =
        api.patchJson(recordsPath("user", "/" + id),
                      {{"password", "set-by-admin-1"}, {"passwordConfirm", "set-by-admin-1"}}, admin);
    ASSERT_EQ(r.status, 200) << r.body;
    // The reply returns the stored record and must not echo the password that was just sent.
    EXPECT_EQ(r.body.find("set-by-admin-1"), std::string::npos);
    EXPECT_EQ(userSignIn(email, kUserPassword).status, 400);
    EXPECT_EQ(userSignIn(email, "set-by-admin-1").status, 200);
    EXPECT_EQ(api.postJson("/api/collections/user/auth-refresh", json::object(), oldToken).status, 401);
}

// A token in steady use is answered from what the server already knows of its account; a change to
// the account must still take effect on the very next request.
TEST_F(AuthApi, ATokenInUseFollowsAChangeToItsAccountAtOnce) {
    // Each row names one change to the account and the status a refresh with the old token must
    // give afterwards. Moving to another business leaves the token valid but changes what it may
    // see.
    const struct {
        const char* name;
        const char* change;  // "password", "delete" or "business"
        int refreshAfter;
    } cases[] = {
        {"password set by an admin", "password", 401},
        {"account deleted", "delete", 401},
        {"moved to another business", "business", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New businesses for each row, so that items left by an earlier row can't appear in a
        // later one.
        const auto business = uniqueTag("cache-biz");
        const auto otherBusiness = uniqueTag("cache-other");
        const std::string ownItem =
            createRecord(api, admin, "items", {{"name", "own"}, {"business_id", business}}).at("id");
        const std::string otherItem =
            createRecord(api, admin, "items", {{"name", "other"}, {"business_id", otherBusiness}}).at("id");
        const auto email = uniqueTag("cache") + "@example.com";
        const std::string id = createUser(email, business).at("id");
        const auto token = userToken(email);

        // The filter asks for the items of both businesses, so whatever is missing from the result
        // was withheld by the access rules. A guest gets 200 with an empty list here, not an
        // error.
        const auto itemIds = [&] {
            const auto r =
                api.get(recordsPath("items", "?perPage=50&fields=id&filter=" +
                                                 urlEncode("business_id=\"" + business +
                                                           "\" || business_id=\"" + otherBusiness + "\"")),
                        token);
            EXPECT_EQ(r.status, 200) << r.body;
            const auto body = r.json();
            std::set<std::string> ids;
            for (const auto& item : body.at("items")) ids.insert(item.at("id").get<std::string>());
            return ids;
        };
        // Always sends the original token and ignores the new one in the reply, so the checks stay
        // with the token that was in use before the change.
        const auto refresh = [&] {
            return api.postJson("/api/collections/user/auth-refresh", json::object(), token).status;
        };
        // Used a few times, as a client does, before the account changes.
        for (int i = 0; i < 3; ++i) {
            // Both kinds of request are repeated, so each has already been answered for this token
            // when the account changes.
            EXPECT_EQ(refresh(), 200);
            EXPECT_EQ(itemIds(), std::set<std::string>{ownItem});
        }

        // Copied into a std::string so that == compares the text; on the `const char*` it would
        // compare addresses.
        const std::string change = c.change;
        HttpResponse changed;
        if (change == "password")
            changed = api.patchJson(
                recordsPath("user", "/" + id),
                {{"password", "changed-password-1"}, {"passwordConfirm", "changed-password-1"}}, admin);
        else if (change == "delete")
            changed = api.del(recordsPath("user", "/" + id), admin);
        else
            changed = api.patchJson(recordsPath("user", "/" + id), {{"business_id", otherBusiness}}, admin);
        // Covers 200 for an update and 204 for a deletion.
        ASSERT_LT(changed.status, 300) << changed.body;

        EXPECT_EQ(refresh(), c.refreshAfter);
        // A guest sees no items; a user moved to another business sees that business's items.
        EXPECT_EQ(itemIds(),
                  change == "business" ? std::set<std::string>{otherItem} : std::set<std::string>{});
    }
}

// Every case is sent by the administrator, so a refusal comes from the data and not from missing
// rights.
TEST_F(AuthApi, UserCreationValidatesThePassword) {
    const auto email = uniqueTag("weak") + "@example.com";
    struct Case {
        std::string what;
        json body;
        std::string field;
    };
    const std::vector<Case> cases = {
        {"confirmation differs",
         {{"email", email}, {"password", kUserPassword}, {"passwordConfirm", "something-else"}},
         "passwordConfirm"},
        {"too short", {{"email", email}, {"password", "short"}, {"passwordConfirm", "short"}}, "password"},
        {"missing", {{"email", email}}, "password"},
    };
    // Counted before and after, so that a record stored in spite of the 400 is noticed. The
    // comparison needs no other user to be created in between.
    const auto before = countRecords(api, admin, "user");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = api.postJson(recordsPath("user"), c.body, admin);
        ASSERT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(r.json().value("message", ""), "Failed to create record.");
        // Only requires the named field to be among those reported; others may be reported as
        // well.
        EXPECT_TRUE(r.json().at("data").contains(c.field)) << r.body;
    }
    EXPECT_EQ(countRecords(api, admin, "user"), before);
    EXPECT_EQ(userSignIn(email, "short").status, 400);
}

}  // namespace
