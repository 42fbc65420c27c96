#pragma once
// bcrypt password hashes, compatible with the `$2a$` hashes of existing PocketBase data.

#include <string>
#include <string_view>

namespace zano::auth {

inline constexpr int kDefaultBcryptCost = 10;

// A `$2b$` bcrypt hash with a fresh random salt. bcrypt only uses the first 72 bytes of the
// password, so longer passwords must be limited before they get here.
// Throws std::invalid_argument for a cost outside 4..31 or a password containing a NUL byte
// (the C interface would silently cut it there), std::runtime_error if hashing fails.
std::string hashPassword(std::string_view password, int cost = kDefaultBcryptCost);

// True when `password` matches a `$2a$`, `$2b$` or `$2y$` bcrypt hash; the comparison is constant
// time. False for malformed hashes or passwords containing a NUL byte. Never throws.
bool verifyPassword(std::string_view password, std::string_view hash);

}  // namespace zano::auth
