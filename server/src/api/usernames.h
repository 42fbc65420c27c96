#pragma once
// Usernames the server makes up for auth records created without one: the collection's name and
// random digits, with more digits on every try that meets a name already taken.

#include "storage/database.h"
#include "storage/schema.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zano::api {

// `count` random digits.
using DigitSource = std::function<std::string(std::size_t count)>;
using NameTaken = std::function<bool(const std::string& name)>;

inline constexpr std::size_t kGeneratedUsernameDigits = 5;
inline constexpr int kGeneratedUsernameTries = 10;

// `base` followed by kGeneratedUsernameDigits digits, then one digit more per try while `taken` says
// the name is in use. Gives up after kGeneratedUsernameTries and returns the last candidate, which
// the unique index then refuses with the usual field error.
std::string uniqueUsername(std::string_view base, const NameTaken& taken, const DigitSource& digits);

// The same against `collection`'s rows on `c` (case-insensitive, as the unique index compares).
std::string uniqueUsername(storage::Connection& c, const storage::Collection& collection);

}  // namespace zano::api
