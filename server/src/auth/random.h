#pragma once
// Cryptographically secure random values for ids, token keys and salts.

#include <cstddef>
#include <string>
#include <string_view>

namespace zano::auth {

inline constexpr std::string_view kLowerAlphanumeric = "abcdefghijklmnopqrstuvwxyz0123456789";
inline constexpr std::string_view kAlphanumeric =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Initialises libsodium once per process; safe to call from any thread, any number of times.
// Throws std::runtime_error when the library cannot be initialised.
void ensureSodium();

// `length` characters drawn uniformly (no modulo bias) from `alphabet`.
// Throws std::invalid_argument for an empty alphabet.
std::string randomString(std::size_t length, std::string_view alphabet);

// 15 characters of [a-z0-9]: the record id format.
std::string newRecordId();

// 50 characters of [A-Za-z0-9]: the per-account key mixed into token signatures.
std::string newTokenKey();

// `n` raw random bytes.
std::string randomBytes(std::size_t n);

}  // namespace zano::auth
