/*
 * Builds and checks HS256 tokens on top of libsodium and nlohmann::json. Signing encodes header
 * and claims, then appends a MAC over that text. Verification runs the other way: split, check the
 * header, compare the MAC, and only then parse the payload and test its expiry. Malformed input
 * comes back as nullopt or false at the step that meets it.
 */
#include "auth/jwt.h"

#include "auth/random.h"

#include <sodium.h>

namespace zano::auth {
namespace {

constexpr std::string_view kHeader = R"({"alg":"HS256","typ":"JWT"})";
constexpr int kVariant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;

// Views into the caller's token, valid only as long as its characters are.
struct Segments {
    std::string_view header;
    std::string_view payload;
    std::string_view signature;
    std::string_view signedPart;  // "header.payload", the bytes the signature covers
};

std::optional<Segments> splitToken(std::string_view token) {
    const auto first = token.find('.');
    if (first == std::string_view::npos) {
        return std::nullopt;
    }
    const auto second = token.find('.', first + 1);
    // Exactly two dots are required. Empty segments pass here and fail later, as invalid JSON or a
    // signature of the wrong length.
    if (second == std::string_view::npos || token.find('.', second + 1) != std::string_view::npos) {
        return std::nullopt;
    }
    // For "aa.bbb.c" the dots are at 2 and 6, so the payload is 3 characters from index 3 and
    // signedPart is "aa.bbb".
    return Segments{token.substr(0, first), token.substr(first + 1, second - first - 1),
                    token.substr(second + 1), token.substr(0, second)};
}

std::optional<nlohmann::json> decodeJsonObject(std::string_view segment) {
    const auto bytes = base64UrlDecode(segment);
    if (!bytes) {
        return std::nullopt;
    }
    auto json = nlohmann::json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) {  // also rejects the "discarded" value of a failed parse
        return std::nullopt;
    }
    return json;
}

bool isUnexpired(const nlohmann::json& payload, std::int64_t nowSeconds) {
    const auto exp = payload.find("exp");
    if (exp == payload.end()) {
        return false;
    }
    // Tested before is_number_integer, which is also true for unsigned values: an exp above the
    // int64 range would turn negative there. A negative now is handled first because the cast
    // would make it huge. An exp equal to now counts as expired.
    if (exp->is_number_unsigned()) {
        return nowSeconds < 0 || exp->get<std::uint64_t>() > static_cast<std::uint64_t>(nowSeconds);
    }
    if (exp->is_number_integer()) {
        return exp->get<std::int64_t>() > nowSeconds;
    }
    if (exp->is_number_float()) {
        return exp->get<double>() > static_cast<double>(nowSeconds);
    }
    return false;
}

}  // namespace

std::string hmacSha256(std::string_view data, std::string_view key) {
    ensureSodium();
    crypto_auth_hmacsha256_state state;
    // The multi-part calls take a key of any length, unlike the one-shot function with its fixed
    // key size.
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(data.data()), data.size());
    std::string mac(crypto_auth_hmacsha256_BYTES, '\0');
    crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char*>(mac.data()));
    // The state is derived from the key, so it is wiped before the stack memory is reused.
    sodium_memzero(&state, sizeof state);
    return mac;
}

std::string base64UrlEncode(std::string_view bytes) {
    // The length includes the NUL: 32 bytes need 43 characters plus one.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), kVariant), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), kVariant);
    out.resize(out.size() - 1);  // drop the terminating NUL written by libsodium
    return out;
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
    // Rounded up to leave room for a partial last group: 43 characters get 33 bytes for the 32
    // decoded.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium reports success even when it stops at a foreign character,
    // so the end must be compared too.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                          nullptr, &length, &end, kVariant) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    out.resize(length);
    return out;
}

std::string signJwt(const nlohmann::json& claims, std::string_view key) {
    std::string token = base64UrlEncode(kHeader);
    token += '.';
    token += base64UrlEncode(claims.dump());
    // The MAC covers "header.payload", so it is taken before the second dot is added.
    const std::string mac = hmacSha256(token, key);
    token += '.';
    token += base64UrlEncode(mac);
    return token;
}

std::optional<nlohmann::json> decodeJwtUnverified(std::string_view token) {
    const auto segments = splitToken(token);
    if (!segments) {
        return std::nullopt;
    }
    return decodeJsonObject(segments->payload);
}

bool verifyJwt(std::string_view token, std::string_view key, std::int64_t nowSeconds) {
    const auto segments = splitToken(token);
    if (!segments) {
        return false;
    }
    const auto header = decodeJsonObject(segments->header);
    if (!header) {
        return false;
    }
    const auto alg = header->find("alg");
    if (alg == header->end() || !alg->is_string() || alg->get<std::string>() != "HS256") {
        return false;
    }
    const auto signature = base64UrlDecode(segments->signature);
    // The comparison below reads 32 bytes from both buffers, so a shorter signature must be turned
    // away first.
    if (!signature || signature->size() != crypto_auth_hmacsha256_BYTES) {
        return false;
    }
    // Computed over the text as received, since serialising the JSON again could give different
    // bytes.
    const std::string expected = hmacSha256(segments->signedPart, key);
    if (sodium_memcmp(expected.data(), signature->data(), expected.size()) != 0) {
        return false;
    }
    const auto payload = decodeJsonObject(segments->payload);
    return payload && isUnexpired(*payload, nowSeconds);
}

}  // namespace zano::auth
