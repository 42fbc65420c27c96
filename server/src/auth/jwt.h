#pragma once
// HS256 JSON Web Tokens: the only token format clients see.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zano::auth {

// Base64url without padding, as used by every JWT segment.
std::string base64UrlEncode(std::string_view bytes);
// Strict inverse of base64UrlEncode: rejects padding, foreign characters and non-zero spare bits.
std::optional<std::string> base64UrlDecode(std::string_view text);

// Raw 32-byte HMAC-SHA256 of `data`; keys of any length (longer than 64 bytes are hashed first).
std::string hmacSha256(std::string_view data, std::string_view key);

// Signs `claims` (serialised as compact JSON) with HMAC-SHA256 under `key`.
// The header is always {"alg":"HS256","typ":"JWT"}.
std::string signJwt(const nlohmann::json& claims, std::string_view key);

// The payload of a well-formed token, without checking its signature or expiry. Only for deciding
// which key to verify with (e.g. by the `type` and `id` claims); never trust it on its own.
std::optional<nlohmann::json> decodeJwtUnverified(std::string_view token);

// True only for a three-segment token whose header names HS256, whose signature matches `key`
// and whose payload is an object with a numeric `exp` later than `nowSeconds`.
// Never throws on malformed input.
bool verifyJwt(std::string_view token, std::string_view key, std::int64_t nowSeconds);

}  // namespace zano::auth
