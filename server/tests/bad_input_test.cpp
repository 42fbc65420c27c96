// Hostile and malformed requests: each gets its documented status and message, the server keeps
// answering, and nothing stored changes. Text full of quotes, backslashes, LIKE wildcards and SQL
// is stored as it is and matched literally.

#include "test_server.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using namespace zano::testing;

constexpr const char* kGeneric = "Something went wrong while processing your request.";
constexpr const char* kBadFormat = "Failed to load the submitted data due to invalid formatting.";
constexpr const char* kNotFound = "The requested resource wasn't found.";
constexpr const char* kCreateFailed = "Failed to create record.";

// Counts of these collections are taken around a bad request. A create or delete that slips
// through in one of them shows as a difference; an update does not, which is why the seed record
// is compared as well.
const std::vector<std::string> kWatchedCollections = {"items", "businesses", "stock", "user", "suppliers"};

// One row of the tables below. It is a plain aggregate filled by position, so reordering the
// fields would silently shift the strings in the rows.
struct BadRequest {
    std::string what;
    std::string method;
    std::string target;  // `{seed}` is replaced by the id of an existing item
    std::string body;
    std::string contentType;
    int status;
    std::string message;
    std::string dataField;  // a field that must be reported in `data`, if any
};

// Whether the server still answers its health check.
bool healthy(const HttpClient& api) {
    try {
        return api.get("/api/health").status == 200;
    } catch (const std::exception&) {
        return false;
    }
}

// GoogleTest finds this overload through the namespace of BadRequest and uses it to print the
// parameter of a test. Without it the output would be the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const BadRequest& c) {
    return out << c.what;
}

std::string withSeed(std::string text, const std::string& seed) {
    // The search restarts at the front after a replacement, and 6 is the length of `{seed}`. The
    // loop ends because a record id does not itself contain `{seed}`; such a value would keep it
    // running forever.
    for (auto at = text.find("{seed}"); at != std::string::npos; at = text.find("{seed}"))
        text.replace(at, 6, seed);
    return text;
}

class BadInput : public ::testing::TestWithParam<BadRequest> {
protected:
    // GoogleTest calls this before the first test of each instantiation (`Bodies`, `Addresses`,
    // `ListParameters`), so the seed is already part of the counts a test takes first.
    static void SetUpTestSuite() {
        seed = createRecord(sharedServer().client(), sharedAdminToken(), "items",
                            {{"business_id", uniqueTag("seed")}, {"name", "seed item"}, {"price", 3}});
    }

    static std::map<std::string, long long> counts() {
        std::map<std::string, long long> result;
        for (const auto& c : kWatchedCollections)
            result[c] = countRecords(sharedServer().client(), sharedAdminToken(), c);
        return result;
    }

    HttpClient api = sharedServer().client();
    // Static because SetUpTestSuite has no fixture object to write to. It holds the whole record
    // as createRecord returned it, for the comparison at the end of the test.
    static inline json seed;
};

TEST_P(BadInput, IsRefusedWithoutSideEffects) {
    const auto& c = GetParam();
    const auto before = counts();
    const std::string id = seed.at("id");
    // Sent with the administrator's token, so that a refusal comes from the input and not from
    // missing rights. Targets without `{seed}` pass through withSeed unchanged.
    const auto r = api.raw(c.method, withSeed(c.target, id), c.body, c.contentType, sharedAdminToken());
    EXPECT_EQ(r.status, c.status) << r.body.substr(0, 300);
    const auto body = r.json();
    // Stops here for a body that is not an object, because the `value` calls below throw on one.
    ASSERT_TRUE(body.is_object()) << "error body is no JSON object: " << r.body.substr(0, 300);
    EXPECT_EQ(body.value("code", 0), c.status);
    EXPECT_EQ(body.value("message", ""), c.message);
    // `data` has to be present even when no field is to be reported; an empty object is enough
    // then.
    ASSERT_TRUE(body.contains("data") && body.at("data").is_object()) << r.body;
    if (!c.dataField.empty()) {
        EXPECT_TRUE(body.at("data").contains(c.dataField)) << r.body;
    }

    ASSERT_TRUE(healthy(api)) << "the server stopped answering";
    EXPECT_EQ(counts(), before);
    // Compares the full record, so an update that was refused in its answer but still written is
    // caught.
    EXPECT_EQ(api.get(recordsPath("items", "/" + id), sharedAdminToken()).json(), seed);
}

const std::string kItems = recordsPath("items");

// Two groups: bodies that cannot be read as an object (kBadFormat, no field named) and readable
// ones whose custom id is refused (kCreateFailed, reported under `id`). The plain text row carries
// valid JSON, so its content type is the reason for the refusal. Apart from `short`, the ids are
// 15 characters or digits long, so they differ from it in their characters or JSON type.
INSTANTIATE_TEST_SUITE_P(
    Bodies, BadInput,
    ::testing::Values(
        BadRequest{"malformed JSON", "POST", kItems, R"({"name":)", "application/json", 400, kBadFormat, ""},
        BadRequest{"JSON array", "POST", kItems, R"([{"name":"x"}])", "application/json", 400, kBadFormat,
                   ""},
        BadRequest{"JSON string", "POST", kItems, R"("name")", "application/json", 400, kBadFormat, ""},
        BadRequest{"malformed JSON update", "PATCH", kItems + "/{seed}", R"({"name":"changed")",
                   "application/json", 400, kBadFormat, ""},
        BadRequest{"JSON array update", "PATCH", kItems + "/{seed}", R"(["name"])", "application/json", 400,
                   kBadFormat, ""},
        BadRequest{"plain text", "POST", kItems, R"({"name":"x"})", "text/plain", 400, kBadFormat, ""},
        BadRequest{"url-encoded form", "POST", kItems, "name=x", "application/x-www-form-urlencoded", 400,
                   kBadFormat, ""},
        BadRequest{"multipart without boundary", "POST", kItems, "--x\r\n\r\n", "multipart/form-data", 400,
                   kBadFormat, ""},
        BadRequest{"multipart cut short", "POST", kItems,
                   "--b\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nx",
                   "multipart/form-data; boundary=b", 400, kBadFormat, ""},
        BadRequest{"multipart payload no object", "POST", kItems,
                   "--b\r\nContent-Disposition: form-data; name=\"@jsonPayload\"\r\n\r\n[1]\r\n--b--\r\n",
                   "multipart/form-data; boundary=b", 400, kBadFormat, ""},
        BadRequest{"short custom id", "POST", kItems, R"({"id":"short","name":"x"})", "application/json", 400,
                   kCreateFailed, "id"},
        BadRequest{"path as custom id", "POST", kItems, R"({"id":"../../../../abc","name":"x"})",
                   "application/json", 400, kCreateFailed, "id"},
        BadRequest{"quote in custom id", "POST", kItems, R"({"id":"abc'def\"ghi;--x","name":"x"})",
                   "application/json", 400, kCreateFailed, "id"},
        BadRequest{"number as custom id", "POST", kItems, R"({"id":123456789012345,"name":"x"})",
                   "application/json", 400, kCreateFailed, "id"}));

// Collection names and ids that match nothing get 404 for reads and writes alike. The percent
// escapes decode to the hostile text: `/%25` is the id `%`, which as a LIKE pattern would match
// all items, and `..%2F..%2Fdata.db` is `../../data.db`. The counts taken afterwards show whether
// a delete took effect.
INSTANTIATE_TEST_SUITE_P(
    Addresses, BadInput,
    ::testing::Values(
        BadRequest{"unknown collection list", "GET", recordsPath("nosuch"), "", "", 404, kNotFound, ""},
        BadRequest{"unknown collection create", "POST", recordsPath("nosuch"), R"({"name":"x"})",
                   "application/json", 404, kNotFound, ""},
        BadRequest{"unknown collection view", "GET", recordsPath("nosuch", "/{seed}"), "", "", 404, kNotFound,
                   ""},
        BadRequest{"quoted collection name", "GET", recordsPath("items%27%20OR%20%271%27%3D%271"), "", "",
                   404, kNotFound, ""},
        BadRequest{"short id", "GET", kItems + "/short", "", "", 404, kNotFound, ""},
        BadRequest{"id with quotes", "GET", kItems + "/abc%27def%22ghi%3B--x", "", "", 404, kNotFound, ""},
        BadRequest{"id with SQL", "GET", kItems + "/x%27%20OR%20%271%27%3D%271", "", "", 404, kNotFound, ""},
        BadRequest{"traversal id update", "PATCH", kItems + "/..%2F..%2Fdata.db", R"({"name":"x"})",
                   "application/json", 404, kNotFound, ""},
        BadRequest{"traversal id delete", "DELETE", kItems + "/..%2F..%2Fstorage", "", "", 404, kNotFound,
                   ""},
        BadRequest{"wildcard id delete", "DELETE", kItems + "/%25", "", "", 404, kNotFound, ""}));

// Unusable parameters are refused, not replaced by a default. Mind the raw strings: `R"((name =
// "x")"` holds `(name = "x"` with one open parenthesis, and `R"(name = "x\")"` ends in an escaped
// quote, so its text is still open. `%ZZ` does not go through urlEncode, which would make it a
// valid escape. 99999999999999999999 is above the largest unsigned 64-bit value,
// 18446744073709551615.
INSTANTIATE_TEST_SUITE_P(
    ListParameters, BadInput,
    ::testing::Values(
        BadRequest{"unknown filter field", "GET", kItems + "?filter=" + urlEncode("nosuch = 1"), "", "", 400,
                   kGeneric, ""},
        BadRequest{"unknown sort field", "GET", kItems + "?sort=-nosuch", "", "", 400, kGeneric, ""},
        BadRequest{"literal as sort field", "GET", kItems + "?sort=" + urlEncode("'name'"), "", "", 400,
                   kGeneric, ""},
        BadRequest{"SQL as sort field", "GET", kItems + "?sort=" + urlEncode("name; DROP TABLE items"), "",
                   "", 400, kGeneric, ""},
        BadRequest{"dangling operator", "GET", kItems + "?filter=" + urlEncode("name = "), "", "", 400,
                   kGeneric, ""},
        BadRequest{"unknown operator", "GET", kItems + "?filter=" + urlEncode(R"(name == "x")"), "", "", 400,
                   kGeneric, ""},
        BadRequest{"open parenthesis", "GET", kItems + "?filter=" + urlEncode(R"((name = "x")"), "", "", 400,
                   kGeneric, ""},
        BadRequest{"unterminated text", "GET", kItems + "?filter=" + urlEncode(R"(name = "x)"), "", "", 400,
                   kGeneric, ""},
        BadRequest{"escaped closing quote", "GET", kItems + "?filter=" + urlEncode(R"(name = "x\")"), "", "",
                   400, kGeneric, ""},
        BadRequest{"dangling join", "GET", kItems + "?filter=" + urlEncode(R"(name = "x" &&)"), "", "", 400,
                   kGeneric, ""},
        BadRequest{"spaces only", "GET", kItems + "?filter=" + urlEncode("   "), "", "", 400, kGeneric, ""},
        BadRequest{"carriage return", "GET", kItems + "?filter=" + urlEncode("name = 'x'\r"), "", "", 400,
                   kGeneric, ""},
        BadRequest{"SQL after a value", "GET",
                   kItems + "?filter=" + urlEncode("name = 'x'; DROP TABLE items; --"), "", "", 400, kGeneric,
                   ""},
        BadRequest{"bad percent escape", "GET", kItems + "?filter=%ZZ", "", "", 400, kGeneric, ""},
        BadRequest{"word page", "GET", kItems + "?page=abc", "", "", 400, kGeneric, ""},
        BadRequest{"fraction page", "GET", kItems + "?page=1.5", "", "", 400, kGeneric, ""},
        BadRequest{"word perPage", "GET", kItems + "?perPage=ten", "", "", 400, kGeneric, ""},
        BadRequest{"exponent perPage", "GET", kItems + "?perPage=1e3", "", "", 400, kGeneric, ""},
        BadRequest{"overflowing perPage", "GET", kItems + "?perPage=99999999999999999999", "", "", 400,
                   kGeneric, ""},
        BadRequest{"word skipTotal", "GET", kItems + "?skipTotal=maybe", "", "", 400, kGeneric, ""},
        BadRequest{"number skipTotal", "GET", kItems + "?skipTotal=2", "", "", 400, kGeneric, ""}));

TEST(BadInputLimits, BodyOver32MiBIsRefusedWith413) {
    const auto api = sharedServer().client();
    const auto before = countRecords(api, sharedAdminToken(), "items");
    // 33 MiB of `x` inside well-formed JSON: more than 34603008 bytes against a limit of 33554432,
    // so the size is what gets it refused.
    const std::string body = R"({"name":")" + std::string(33 * 1024 * 1024, 'x') + R"("})";
    const auto r = api.raw("POST", recordsPath("items"), body, "application/json", sharedAdminToken());
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.json().value("message", ""), "Request entity too large.");
    ASSERT_TRUE(healthy(api));
    EXPECT_EQ(countRecords(api, sharedAdminToken(), "items"), before);
}

TEST(BadInputLimits, MalformedHttpGetsAnErrorAndTheServerStaysUp) {
    const auto api = sharedServer().client();
    for (const std::string bytes :
         {"NOT HTTP AT ALL\r\n\r\n", "GET /api/health HTTP/1.1\r\nContent-Length: x\r\n\r\n",
          "POST /api/health HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"}) {
        SCOPED_TRACE(bytes);
        HttpResponse r;
        try {
            r = api.sendBytes(bytes);
        } catch (const std::exception&) {
            r.status = 0;  // closing without an answer is acceptable too
        }
        // 0 stands for a closed connection, set in the catch above. A 2xx would mean the malformed
        // request was accepted, and a 5xx is not tolerated either.
        EXPECT_TRUE(r.status == 0 || (r.status >= 400 && r.status < 500)) << r.status;
        ASSERT_TRUE(healthy(api));
    }
}

// Only a single plain `chunked` coding frames a body; anything else is refused before the body.
TEST(BadInputLimits, TransferEncodingOtherThanChunkedIs400) {
    const auto api = sharedServer().client();
    // A well-formed chunked body: a chunk of 2 bytes, `{}`, then the closing chunk of size 0. With
    // the body valid, the Transfer-Encoding header decides the outcome.
    const std::string chunkedBody = "2\r\n{}\r\n0\r\n\r\n";
    // `gzip, chunked` ends in chunked and `chunked;x=1` merely adds a parameter, so looking for
    // the word chunked somewhere in the value is not enough to pass.
    for (const std::string coding :
         {"gzip", "gzip, chunked", "chunked, chunked", "identity", "chunked;x=1"}) {
        SCOPED_TRACE(coding);
        const auto r = api.sendBytes(
            "POST /api/realtime HTTP/1.1\r\nHost: a\r\nConnection: close\r\n"
            "Content-Type: application/json\r\nTransfer-Encoding: " +
            coding + "\r\n\r\n" + chunkedBody);
        EXPECT_EQ(r.status, 400);
    }
    // Two header lines of the same name mean the same as one line with `chunked, chunked`, so they
    // need the same refusal.
    const auto twice = api.sendBytes(
        "POST /api/realtime HTTP/1.1\r\nHost: a\r\nConnection: close\r\nContent-Type: application/json\r\n"
        "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n" +
        chunkedBody);
    EXPECT_EQ(twice.status, 400);
    // Plain chunked is read: the body reaches the handler (an empty client id is its own 400).
    const auto plain = api.sendBytes(
        "POST /api/realtime HTTP/1.1\r\nHost: a\r\nConnection: close\r\nContent-Type: application/json\r\n"
        "Transfer-Encoding: Chunked\r\n\r\n" +
        chunkedBody);
    EXPECT_EQ(plain.status, 400);
    // A refused coding gets 400 too, so the status alone proves nothing here. The `clientId` entry
    // shows that the handler was reached.
    EXPECT_TRUE(plain.json()["data"].contains("clientId")) << plain.body;
}

FormPart text(std::string name, std::string value) {
    return FormPart{std::move(name), std::move(value), {}, {}};
}

// Text that is no UTF-8 is refused in every multipart text value, and nothing is stored.
TEST(BadInputLimits, InvalidUtf8InMultipartTextIsRefused) {
    const auto api = sharedServer().client();
    const auto& admin = sharedAdminToken();
    const auto before = countRecords(api, admin, "items");
    // One bad part is enough to refuse a form: in the second and the fifth the `name` field is a
    // valid `ok` and the bad bytes are elsewhere.
    const std::vector<std::vector<FormPart>> forms = {
        {text("name", "caf\xe9")},                          // Latin-1, not UTF-8
        {text("name", "ok"), text("barcode", "\xc0\xaf")},  // overlong '/'
        {text("name", "\xed\xa0\x80")},                     // a surrogate
        {text("name", "cut \xe2\x82")},                     // a sequence cut short
        {text("na\xffme", "x"), text("name", "ok")},        // in a field name
        {text("@jsonPayload", "{\"name\":\"\xff\"}")},      // inside the JSON payload
    };
    for (const auto& form : forms) {
        const auto r = api.multipart("POST", recordsPath("items"), form, admin);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(r.json().value("message", ""), kBadFormat);
    }
    // A valid record as the target of the update, so that a refusal there is due to the text and
    // not to an unknown id.
    const auto item = createRecord(api, admin, "items", {{"name", "valid"}});
    const auto update = api.multipart("PATCH", recordsPath("items", "/" + item.at("id").get<std::string>()),
                                      {text("name", "\xff")}, admin);
    EXPECT_EQ(update.status, 400);
    // The refused forms add nothing; the difference of 1 is the valid item above. The check has to
    // precede the create below, which adds another record.
    EXPECT_EQ(countRecords(api, admin, "items"), before + 1);
    // `é` takes two bytes and the last character four. Accepting them shows that malformed UTF-8
    // is refused, not bytes above 0x7f as such.
    const auto ok =
        api.multipart("POST", recordsPath("items"), {text("name", "caf\xc3\xa9 \xf0\x9f\x8d\xb5")}, admin);
    EXPECT_EQ(ok.status, 200) << ok.body;
}

// Inputs that a recursive parser or serializer could choke on. Refusing them is fine; falling over
// is not. A private server, so that a crash here does not take the other tests down with it.
TEST(BadInputLimits, DeeplyNestedInputDoesNotBringTheServerDown) {
    ::setenv("ZANO_BCRYPT_COST", "4", 0);
    TestServer server;
    const auto api = server.client();
    const auto admin = server.adminToken();
    const std::size_t depth = 100000;
    // Both inputs are balanced, so their depth is what makes them unusual. The filter contains no
    // spaces and goes into the URL without encoding.
    const std::vector<std::pair<std::string, HttpRequest>> probes = {
        {"JSON nested 100000 deep",
         {"POST",
          recordsPath("items"),
          {{"Content-Type", "application/json"}, {"Authorization", admin}},
          R"({"name":"deep","custom_data":)" + std::string(depth, '[') + std::string(depth, ']') + "}"}},
        {"filter nested 20000 deep",
         {"GET",
          recordsPath("items", "?filter=" + std::string(20000, '(') + "name='x'" + std::string(20000, ')')),
          {{"Authorization", admin}},
          ""}},
    };
    for (const auto& [what, request] : probes) {
        SCOPED_TRACE(what);
        // Stays 0 when send throws, so the status check fails as well and the health check still
        // runs.
        int status = 0;
        try {
            status = api.send(request).status;
        } catch (const std::exception& e) {
            ADD_FAILURE() << "no answer: " << e.what();
        }
        EXPECT_TRUE(status == 200 || status == 400) << status;
        ASSERT_TRUE(healthy(api)) << "the server went down";
    }
}

// Escapes a value for a double-quoted filter text the way the application does.
std::string quoted(const std::string& value) {
    // `ends\` becomes `"ends\\"`. Without the added backslash the value's own one would escape the
    // closing quote and leave the text open.
    std::string out = "\"";
    for (char c : value) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

bool containsIgnoringCase(std::string text, std::string needle) {
    // Both strings are copies, so they are lowered in place. The cast to unsigned char is needed
    // because tolower is undefined for most negative values, which the bytes of `€` can have as
    // plain char.
    for (auto* s : {&text, &needle})
        for (auto& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text.find(needle) != std::string::npos;
}

TEST(HostileText, IsStoredAndMatchedLiterally) {
    const auto api = sharedServer().client();
    const auto& admin = sharedAdminToken();
    // A business id of its own lets the exact counts below hold although the server is shared with
    // other tests.
    const auto business = uniqueTag("hostile");
    // The names have to be distinct, because idByName is keyed by them and the equality filter
    // expects one match.
    const std::vector<std::string> names = {
        "x' OR '1'='1",
        "\"; DROP TABLE items; --",
        "') OR 1=1 --",
        "a\\b",
        "ends\\",
        "\\\\two",
        "\\\"",
        "100_",
        "_",
        "O'Brien",
        "say \"hi\"",
        "tab\there",
        "line\nbreak",
        "\xE2\x82\xAC price",
        "%_\\%",
    };
    const auto suppliersBefore = countRecords(api, admin, "suppliers");
    std::map<std::string, std::string> idByName;
    // The same text goes into `name`, which is queried with `=`, and into `barcode`, which is
    // queried with `~`.
    for (const auto& name : names) {
        const auto created =
            createRecord(api, admin, "items", {{"business_id", business}, {"name", name}, {"barcode", name}});
        EXPECT_EQ(created.at("name"), name);
        const auto viewed = api.get(recordsPath("items", "/" + created.at("id").get<std::string>()), admin);
        EXPECT_EQ(viewed.json().value("name", ""), name);
        idByName[name] = created.at("id");
    }

    const auto mine = "business_id = " + quoted(business) + " && ";
    for (const auto& name : names) {
        SCOPED_TRACE(name);
        const auto equal =
            api.get(recordsPath("items", "?filter=" + urlEncode(mine + "name = " + quoted(name))), admin);
        ASSERT_EQ(equal.status, 200) << equal.body;
        const auto equalBody = equal.json();
        ASSERT_EQ(equalBody.at("items").size(), 1u) << equalBody.dump();
        EXPECT_EQ(equalBody.at("items")[0].at("id"), idByName[name]);

        if (name.find('%') != std::string::npos) continue;  // a `%` turns the value into a LIKE pattern
        // The expectation is worked out here as a case-insensitive substring search. For `_` it
        // gives three names, `100_`, `_` and `%_\%`; if `_` acted as a wildcard, the server would
        // return all 15.
        std::set<std::string> expected;
        for (const auto& other : names)
            if (containsIgnoringCase(other, name)) expected.insert(idByName[other]);
        // perPage=100 leaves room for all 15 names on one page; a shorter page could cut off
        // matches and fail the comparison.
        const auto like = api.get(
            recordsPath("items", "?perPage=100&filter=" + urlEncode(mine + "barcode ~ " + quoted(name))),
            admin);
        ASSERT_EQ(like.status, 200) << like.body;
        std::set<std::string> found;
        const auto likeBody = like.json();
        for (const auto& item : likeBody.at("items")) found.insert(item.at("id").get<std::string>());
        EXPECT_EQ(found, expected);
    }
    EXPECT_EQ(countRecords(api, admin, "items", "business_id = " + quoted(business)),
              static_cast<long long>(names.size()));
    EXPECT_EQ(countRecords(api, admin, "suppliers"), suppliersBefore);
}

}  // namespace
