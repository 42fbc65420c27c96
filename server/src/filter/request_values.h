#pragma once
// Values of `@request.*` identifiers, taken from the compile context.

#include "filter/filter.h"

#include <string_view>

namespace zano::filter {

// `@request.auth.<field>[.<key>...]` and `@request.method`. A guest, or an auth record without the field,
// gives NULL. Throws FilterError for the `@request.*` forms this server does not support.
SqlValue requestValue(std::string_view identifier, const CompileContext& context);

// A JSON value as an SQL value: null → NULL, bool → 0/1, number → double, string → text,
// object/array → its JSON text.
SqlValue sqlValueFromJson(const nlohmann::json& value);

}  // namespace zano::filter
