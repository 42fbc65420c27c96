/*
 * Exercises the token, password and random-value functions directly, with no server involved.
 * Tokens come from signJwt, or from signRaw when the header or payload must be unusual text, and
 * several are then taken apart with segmentsOf, altered and put together again with join.
 * verifyJwt is given the current time as an argument, so the expiry results don't depend on the
 * clock. The password tests hash mostly at cost 4, the lowest accepted, because each further step
 * doubles the work of bcrypt.
 */
#include "auth/jwt.h"
#include "auth/password.h"
#include "auth/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace zano::auth;
using nlohmann::json;

// Stands in for the current time; expiries are written as offsets from it.
constexpr std::int64_t kNow = 1'700'000'000;
// The two literals join into one string with nothing between them, the account's key followed by
// the application's secret.
const std::string kKey =
    "tokenKey-of-the-account"
    "app-secret";

json claimsExpiringAt(std::int64_t exp) {
    return json{{"id", "sywbhecnh46rhm0"}, {"type", "admin"}, {"exp", exp}};
}

// Keeps empty segments, so "a.b." gives "a", "b" and "", and an empty token gives one empty
// segment. The tests rely on this to count the parts exactly.
std::vector<std::string> segmentsOf(const std::string& token) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (auto dot = token.find('.'); dot != std::string::npos; dot = token.find('.', start)) {
        parts.push_back(token.substr(start, dot - start));
        start = dot + 1;
    }
    // After a final dot `start` equals the length, for which substr() returns an empty string
    // instead of throwing.
    parts.push_back(token.substr(start));
    return parts;
}

// Throws with fewer than three parts and ignores those after the third.
std::string join(const std::vector<std::string>& parts) {
    return parts.at(0) + "." + parts.at(1) + "." + parts.at(2);
}

// Correctly signed tokens with arbitrary header and payload text, so that only those decide.
std::string signRaw(const std::string& header, const std::string& payload, const std::string& key) {
    // The signature covers the encoded text including the dot, not the JSON behind it.
    const std::string signedPart = base64UrlEncode(header) + "." + base64UrlEncode(payload);
    return signedPart + "." + base64UrlEncode(hmacSha256(signedPart, key));
}

std::string signWithHeader(const std::string& header, const json& claims, const std::string& key) {
    return signRaw(header, claims.dump(), key);
}

std::string toHex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    // Has to be unsigned: a plain char may be negative, and the shift would then index before the
    // start of `kDigits`. The byte 0xaf gives digits 10 and 15, "af".
    for (unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

// True for an empty text as well, so the length needs a check of its own.
bool onlyUses(const std::string& text, std::string_view alphabet) {
    return text.find_first_not_of(alphabet) == std::string::npos;
}

TEST(Base64Url, RoundTripsEveryLengthAndByteValue) {
    std::string bytes;
    for (int i = 0; i < 300; ++i) {
        // 37 is odd and so shares no factor with 256, which means the first 256 steps produce each
        // byte value once. Growing by one byte a time covers every remainder of the length by 3,
        // on which the shape of the last group depends.
        bytes += static_cast<char>(i * 37 % 256);
        const std::string encoded = base64UrlEncode(bytes);
        EXPECT_TRUE(onlyUses(encoded, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"))
            << encoded;
        EXPECT_EQ(base64UrlDecode(encoded), bytes);
    }
}

TEST(Base64Url, RejectsNonCanonicalText) {
    // "YR" holds the byte for "a" like "YQ", but with a leftover bit set; accepting it would give
    // one value two spellings. "a" carries 6 bits, too few for a byte, and "YQ=" is right apart
    // from its padding.
    for (const std::string text : {"ab==", "a", "ab+/", "ab cd", "YQ=", "YR", "Zm9v\n"}) {
        EXPECT_FALSE(base64UrlDecode(text).has_value()) << text;
    }
}

TEST(Jwt, SignedTokenHasTheFixedHeaderAndVerifies) {
    const std::string token = signJwt(claimsExpiringAt(kNow + 60), kKey);
    const auto parts = segmentsOf(token);
    ASSERT_EQ(parts.size(), 3u);
    // Compared as text, so the order of the members and the absence of spaces are fixed too.
    EXPECT_EQ(base64UrlDecode(parts[0]), R"({"alg":"HS256","typ":"JWT"})");
    EXPECT_EQ(token.find('='), std::string::npos);
    EXPECT_TRUE(verifyJwt(token, kKey, kNow));
    EXPECT_EQ(decodeJwtUnverified(token), claimsExpiringAt(kNow + 60));
}

// Expected values come from RFC 4231 (cases 2 and 6) and Python's hmac/base64 modules.
TEST(Jwt, MatchesKnownAnswers) {
    EXPECT_EQ(toHex(hmacSha256("what do ya want for nothing?", "Jefe")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // A key of 131 bytes is longer than the 64-byte block of SHA-256, so HMAC hashes it first, a
    // path the short key above doesn't take.
    EXPECT_EQ(
        toHex(hmacSha256("Test Using Larger Than Block-Size Key - Hash Key First", std::string(131, '\xaa'))),
        "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    // nlohmann::json sorts object keys, so the payload begins with `exp` although `id` is written
    // first. A type that keeps insertion order would change this text.
    EXPECT_EQ(signJwt(json{{"id", "abc"}, {"exp", 2208981600LL}}, "secret"),
              "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJleHAiOjIyMDg5ODE2MDAsImlkIjoiYWJjIn0."
              "Nl6dv8Re-_yPuC7dTCABQ9f5RZQwmUt-peFD6wy9hQs");
}

TEST(Jwt, AcceptsAnyHeaderThatNamesHs256) {
    const json claims = claimsExpiringAt(kNow + 60);
    // Member order and a missing `typ` make no difference, as `alg` alone decides.
    EXPECT_TRUE(verifyJwt(signWithHeader(R"({"typ":"JWT","alg":"HS256"})", claims, kKey), kKey, kNow));
    EXPECT_TRUE(verifyJwt(signWithHeader(R"({"alg":"HS256"})", claims, kKey), kKey, kNow));
}

TEST(Jwt, RejectsEveryAlteredOrInvalidToken) {
    const std::string good = signJwt(claimsExpiringAt(kNow + 60), kKey);
    const auto parts = segmentsOf(good);
    // Replaces the payload but keeps the signature made for the old one.
    auto withPayload = [&](const json& claims) {
        auto copy = parts;
        copy[1] = base64UrlEncode(claims.dump());
        return join(copy);
    };
    auto withSignature = [&](std::string signature) {
        auto copy = parts;
        copy[2] = std::move(signature);
        return join(copy);
    };
    // Changes a character near the start, which stands for six full bits, so the decoded bytes are
    // sure to differ. The last of the 43 characters holds only four bits of the 32-byte signature,
    // and altering it might just give non-canonical text.
    std::string flippedSignature = parts[2];
    flippedSignature[3] = flippedSignature[3] == 'A' ? 'B' : 'A';

    struct Case {
        const char* what;
        std::string token;
        std::string key;
        std::int64_t now;
    };
    // The cases with an odd `alg` or header are signed with the right key, so nothing but the
    // header can get them refused. "expired" is checked at exactly its expiry second, which
    // already counts as too late.
    const std::vector<Case> cases = {
        {"wrong key", good, kKey + "x", kNow},
        {"empty key", good, "", kNow},
        {"expired", good, kKey, kNow + 60},
        {"long expired", good, kKey, kNow + 1'000'000},
        {"payload tampered (exp extended)", withPayload(claimsExpiringAt(kNow + 999'999)), kKey, kNow},
        {"payload tampered (id changed)",
         withPayload(json{{"id", "other"}, {"type", "admin"}, {"exp", kNow + 60}}), kKey, kNow},
        {"signature flipped", withSignature(flippedSignature), kKey, kNow},
        {"signature empty", withSignature(""), kKey, kNow},
        {"signature truncated", withSignature(parts[2].substr(0, 20)), kKey, kNow},
        {"signature padded", withSignature(parts[2] + "="), kKey, kNow},
        {"alg none", signWithHeader(R"({"alg":"none","typ":"JWT"})", claimsExpiringAt(kNow + 60), kKey), kKey,
         kNow},
        {"alg none unsigned", base64UrlEncode(R"({"alg":"none"})") + "." + parts[1] + ".", kKey, kNow},
        {"alg HS512", signWithHeader(R"({"alg":"HS512","typ":"JWT"})", claimsExpiringAt(kNow + 60), kKey),
         kKey, kNow},
        {"alg lower case", signWithHeader(R"({"alg":"hs256"})", claimsExpiringAt(kNow + 60), kKey), kKey,
         kNow},
        {"alg missing", signWithHeader(R"({"typ":"JWT"})", claimsExpiringAt(kNow + 60), kKey), kKey, kNow},
        {"alg not a string", signWithHeader(R"({"alg":["HS256"]})", claimsExpiringAt(kNow + 60), kKey), kKey,
         kNow},
        {"header an array", signWithHeader(R"(["HS256"])", claimsExpiringAt(kNow + 60), kKey), kKey, kNow},
        {"two segments", parts[0] + "." + parts[1], kKey, kNow},
        {"four segments", good + "." + parts[2], kKey, kNow},
        {"empty", "", kKey, kNow},
        {"dots only", "..", kKey, kNow},
        {"garbage", "not a token at all", kKey, kNow},
        {"binary garbage", std::string("\0\xff.\x80.\x01", 6), kKey, kNow},
        {"header not base64", "%%%." + parts[1] + "." + parts[2], kKey, kNow},
        {"header not json", signWithHeader("{alg", claimsExpiringAt(kNow + 60), kKey), kKey, kNow},
        {"payload not json", signRaw(R"({"alg":"HS256"})", "{\"exp\":", kKey), kKey, kNow},
        {"payload not utf-8", signRaw(R"({"alg":"HS256"})", "{\"exp\":9999999999,\"id\":\"\xff\"}", kKey),
         kKey, kNow},
    };
    for (const auto& c : cases) {
        // Starts as true so that a call that throws fails the second check as well.
        bool verified = true;
        EXPECT_NO_THROW(verified = verifyJwt(c.token, c.key, c.now)) << c.what;
        EXPECT_FALSE(verified) << c.what;
    }
}

// Tokens signed with the right key but whose payload is unusable: only the expiry check can save us.
TEST(Jwt, RequiresANumericFutureExpiry) {
    struct Case {
        const char* what;
        json claims;
        bool valid;
    };
    // The expiry must be strictly later than now. 1,700,000,000.5 passes, so fractions count: cut
    // to whole seconds it would equal now and be refused.
    const std::vector<Case> cases = {
        {"integer in the future", claimsExpiringAt(kNow + 1), true},
        {"float in the future", json{{"exp", double(kNow) + 0.5}}, true},
        {"exactly now", claimsExpiringAt(kNow), false},
        {"negative", json{{"exp", -1}}, false},
        {"float in the past", json{{"exp", double(kNow) - 0.5}}, false},
        {"missing", json{{"id", "x"}}, false},
        {"string", json{{"exp", std::to_string(kNow + 60)}}, false},
        {"null", json{{"exp", nullptr}}, false},
        {"bool", json{{"exp", true}}, false},
        {"payload is an array", json::array({kNow + 60}), false},
        {"payload is a number", json(kNow + 60), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verifyJwt(signJwt(c.claims, kKey), kKey, kNow), c.valid) << c.what;
    }
}

TEST(Jwt, DecodeUnverifiedReturnsPayloadObjectsOnly) {
    const json claims = {
        {"id", "abc"}, {"type", "authRecord"}, {"collectionId", "_pb_users_auth_"}, {"exp", 1}};
    EXPECT_EQ(decodeJwtUnverified(signJwt(claims, "any key")), claims);  // expired still decodes

    const std::string header = base64UrlEncode(R"({"alg":"HS256"})");
    // Everything but an object payload in a token of exactly three segments gives no value. The
    // signature ".sig" isn't what fails here, since it isn't checked.
    for (const std::string& token :
         {std::string(""), std::string("abc"), header + "." + base64UrlEncode("[1,2]") + ".sig",
          header + "." + base64UrlEncode("{\"a\":") + ".sig", header + ".!!!.sig",
          header + "." + base64UrlEncode("{}") + ".sig.extra", std::string("\xff\xfe.\x00.", 5)}) {
        std::optional<json> decoded;
        EXPECT_NO_THROW(decoded = decodeJwtUnverified(token));
        EXPECT_FALSE(decoded.has_value()) << token;
    }
}

TEST(Password, HashVerifiesOnlyTheSamePassword) {
    const std::string hash = hashPassword("correct horse", 4);
    // The prefix takes 7 characters, the salt 22 and the digest 31, which makes the 60 checked
    // next.
    EXPECT_EQ(hash.substr(0, 7), "$2b$04$");
    EXPECT_EQ(hash.size(), 60u);
    EXPECT_TRUE(verifyPassword("correct horse", hash));
    // Near misses: one character short, one space too many and a different case, besides the empty
    // password.
    for (const std::string wrong : {"", "correct hors", "correct horse ", "Correct horse"}) {
        EXPECT_FALSE(verifyPassword(wrong, hash)) << wrong;
    }
}

TEST(Password, SaltsDiffer) {
    // Each hash draws its own salt and carries it along, so equal passwords can't be recognised by
    // comparing stored hashes.
    EXPECT_NE(hashPassword("same", 4), hashPassword("same", 4));
}

TEST(Password, DefaultCostIsTen) {
    EXPECT_EQ(hashPassword("pw").substr(0, 7), "$2b$10$");
}

TEST(Password, VerifiesTwoAAndTwoYHashes) {
    const std::string hash2b = hashPassword("from pocketbase", 4);
    for (const char variant : {'a', 'y'}) {
        std::string rewritten = hash2b;
        // Index 2 is the letter in "$2b$". The digest is kept, so the other two prefixes must lead
        // to the same calculation.
        rewritten[2] = variant;
        EXPECT_TRUE(verifyPassword("from pocketbase", rewritten)) << rewritten;
        EXPECT_FALSE(verifyPassword("from pocketbasE", rewritten)) << rewritten;
    }
}

// bcrypt reads at most 72 bytes, so "tail" has no effect. The 71-byte password must fail, which
// shows that the last counted byte still matters.
TEST(Password, OnlyTheFirst72BytesCount) {
    const std::string first72(72, 'p');
    const std::string hash = hashPassword(first72 + "tail", 4);
    EXPECT_TRUE(verifyPassword(first72, hash));
    EXPECT_FALSE(verifyPassword(first72.substr(1), hash));
}

TEST(Password, MalformedHashesNeverVerify) {
    const std::string good = hashPassword("pw", 4);
    // Damages one position of a valid hash: 2 is the variant, 4 and 5 are the cost, 6 is the "$"
    // after it, and 20 lies in the salt.
    auto withChar = [&](std::size_t index, char c) {
        std::string copy = good;
        copy[index] = c;
        return copy;
    };
    const std::vector<std::string> hashes = {
        "",
        "pw",
        good.substr(0, 59),
        good + "x",
        withChar(2, 'x'),  // $2x$ is the buggy legacy variant
        withChar(2, 'c'),
        withChar(4, '9'),  // cost 94
        withChar(5, 'x'),
        "$2b$03$" + good.substr(7),  // cost below the minimum
        "$2b$32$" + good.substr(7),
        withChar(20, '!'),
        withChar(6, '.'),
        "$1$saltsalt$abcdefghijklmnopqrstuv",  // md5-crypt
        "$6$salt$" + std::string(86, 'a'),     // sha512-crypt
        "*0",
    };
    for (const auto& hash : hashes) {
        EXPECT_FALSE(verifyPassword("pw", hash)) << hash;
    }
    // The undamaged hash still verifies, so the refusals above are due to the changes.
    EXPECT_TRUE(verifyPassword("pw", good));
}

TEST(Password, NulBytesAreNotSilentlyTruncated) {
    // The explicit length is needed, because a string built from the literal alone would end at
    // the NUL. Hashing such a password throws, while verifying it returns false; cut at the NUL,
    // it would match the hash of "abc".
    const std::string withNul("abc\0def", 7);
    EXPECT_THROW(hashPassword(withNul, 4), std::invalid_argument);
    EXPECT_FALSE(verifyPassword(withNul, hashPassword("abc", 4)));
}

TEST(Password, RejectsCostsOutsideBcryptRange) {
    // 3 and 32 lie just outside the accepted range of 4 to 31.
    EXPECT_THROW(hashPassword("pw", 3), std::invalid_argument);
    EXPECT_THROW(hashPassword("pw", 32), std::invalid_argument);
}

TEST(Password, IsSafeFromSeveralThreads) {
    // Given its full size before the threads start, so it isn't reallocated while they run and
    // each thread writes only its own element.
    std::vector<std::string> hashes(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        threads.emplace_back([&hashes, i] { hashes[i] = hashPassword("pw" + std::to_string(i), 4); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < hashes.size(); ++i) {
        EXPECT_TRUE(verifyPassword("pw" + std::to_string(i), hashes[i]));
        // A hash that ended up in a neighbour's slot would be caught here.
        EXPECT_FALSE(verifyPassword("pw" + std::to_string(i + 1), hashes[i]));
    }
}

TEST(Random, IdsAndKeysHaveTheirFormat) {
    struct Case {
        const char* what;
        std::string (*make)();
        std::size_t length;
        std::string_view alphabet;
    };
    const Case cases[] = {
        {"record id", newRecordId, 15, "abcdefghijklmnopqrstuvwxyz0123456789"},
        {"token key", newTokenKey, 50, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"},
    };
    for (const auto& c : cases) {
        // With 15 characters from 36, a repeat among 200 values has practically no chance of
        // happening, so one points to a poor random source.
        std::set<std::string> seen;
        for (int i = 0; i < 200; ++i) {
            const std::string value = c.make();
            EXPECT_EQ(value.size(), c.length) << c.what;
            EXPECT_TRUE(onlyUses(value, c.alphabet)) << c.what << ": " << value;
            seen.insert(value);
        }
        EXPECT_EQ(seen.size(), 200u) << c.what << " repeated";
    }
}

TEST(Random, RandomStringCoversTheWholeAlphabet) {
    const std::string alphabet = "ab7";
    const std::string value = randomString(3000, alphabet);
    ASSERT_EQ(value.size(), 3000u);
    EXPECT_TRUE(onlyUses(value, alphabet));
    for (char c : alphabet) {
        // The spread around 1000 is about 26, so a fair source won't drop to 500 by chance, while
        // one that favours some characters could.
        EXPECT_GT(std::count(value.begin(), value.end(), c), 500) << c;  // expected 1000 each
    }
    // A length of zero is a valid request, but an empty alphabet leaves nothing to pick from and
    // throws.
    EXPECT_EQ(randomString(0, alphabet), "");
    EXPECT_THROW(randomString(5, ""), std::invalid_argument);
}

TEST(Random, RandomBytesHaveTheRequestedLengthAndVary) {
    EXPECT_EQ(randomBytes(0).size(), 0u);
    EXPECT_EQ(randomBytes(33).size(), 33u);
    // Two equal draws of 256 random bits are as good as impossible.
    EXPECT_NE(randomBytes(32), randomBytes(32));
}

}  // namespace
