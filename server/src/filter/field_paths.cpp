#include "filter/field_paths.h"

#include "filter/sql_parts.h"

#include <algorithm>
#include <string>

namespace zano::filter {

namespace {

bool isIndex(std::string_view segment) {
    return std::all_of(segment.begin(), segment.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "$.key[0].other", with object keys quoted so that ':' or '@' in a key is taken literally.
std::string jsonPathOf(std::string_view segments) {
    std::string path = "$";
    while (true) {
        const std::size_t dot = segments.find('.');
        const std::string_view segment = segments.substr(0, dot);
        if (segment.empty()) throw FilterError("empty segment in json path");
        // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "literal" +
        // std::string&& once it is inlined in a release build.
        const bool index = isIndex(segment);
        path += index ? "[" : ".\"";
        path += segment;
        path += index ? "]" : "\"";
        if (dot == std::string_view::npos) return path;
        segments.remove_prefix(dot + 1);
    }
}

// The JSON value at `path` in the column, or NULL when the column does not hold valid JSON
// (json_extract would otherwise fail the whole query).
Sql jsonExtract(const std::string& column, Sql path) {
    Sql sql{"(CASE WHEN json_valid(" + column + ") THEN json_extract(" + column + ", ", {}};
    append(sql, path);
    append(sql, ") END)");
    return sql;
}

}  // namespace

std::optional<FieldExpression> resolveFieldPath(std::string_view path, const CompileContext& context) {
    const std::size_t dot = path.find('.');
    const storage::Field* field = context.collection.field(path.substr(0, dot));
    if (field == nullptr || field->hidden) return std::nullopt;

    const std::string column =
        storage::quoteIdentifier(context.tableAlias) + "." + storage::quoteIdentifier(field->name);
    if (dot == std::string_view::npos) {
        if (!field->storesJson()) return FieldExpression{Sql{column, {}}, false};
        return FieldExpression{jsonExtract(column, Sql{"'$'", {}}), true};
    }
    if (field->type != storage::FieldType::Json)
        throw FilterError("field '" + field->name + "' has no sub-fields");
    return FieldExpression{jsonExtract(column, boundValue(jsonPathOf(path.substr(dot + 1)))), true};
}

}  // namespace zano::filter
