#pragma once
// Resolves names of the collection's fields, and paths into its json fields, to SQL.

#include "filter/filter.h"

#include <optional>
#include <string_view>

namespace zano::filter {

struct FieldExpression {
    Sql sql;
    // The value is JSON (a json or multi-valued field, or a value inside one): compared with
    // IS / IS NOT and never coalesced.
    bool json = false;
};

// `name` or `jsonField.key.0.key`. Returns nullopt when the first segment is not a field that may be
// queried (hidden fields never are); throws FilterError for a path that cannot be followed.
std::optional<FieldExpression> resolveFieldPath(std::string_view path, const CompileContext& context);

}  // namespace zano::filter
