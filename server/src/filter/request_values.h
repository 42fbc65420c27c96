#pragma once
// Values of `@request.*` identifiers, taken from the compile context.

#include "filter/filter.h"

#include <string_view>

namespace zano::filter {

// `@request.auth.<field>[.<key>...]`, `@request.data.<key>[.<key>...]`, `@request.data.<key>:isset` and
// `@request.method`. A guest, an auth record without the field or a key not submitted gives NULL;
// `:isset` gives 1 or 0. Throws FilterError for the `@request.*` forms this server does not support.
SqlValue requestValue(std::string_view identifier, const CompileContext& context);

// A JSON value as an SQL value: null → NULL, bool → 0/1, number → double, string → text,
// object/array → its JSON text.
SqlValue sqlValueFromJson(const nlohmann::json& value);

}  // namespace zano::filter
