/*
 * Turns a comma-separated sort string into the terms of an ORDER BY list. Each item is trimmed,
 * stripped of its optional sign and resolved to a column expression, so "-created, name" gives the
 * first field descending and the second ascending.
 */
#include "filter/field_paths.h"
#include "filter/filter.h"
#include "filter/lexer.h"
#include "filter/parser.h"
#include "filter/sql_parts.h"

#include <string>

namespace zano::filter {

namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

Sql compileSortItem(std::string_view item, const CompileContext& context) {
    std::string_view direction = " ASC";
    if (!item.empty() && (item.front() == '-' || item.front() == '+')) {
        if (item.front() == '-') direction = " DESC";
        item.remove_prefix(1);
    }
    // Returns before the direction is added, so a sign in front of @random has no effect.
    if (item == "@random") return Sql{"RANDOM()", {}};
    if (!isValidIdentifier(item)) throw FilterError("invalid sort field");
    auto field = resolveFieldPath(item, context);
    if (!field) throw FilterError("invalid sort field '" + std::string(item) + "'");
    append(field->sql, direction);
    return std::move(field->sql);
}

}  // namespace

Sql compileSort(std::string_view sort, const CompileContext& context) {
    if (sort.empty()) return {};
    if (sort.size() > kMaxFilterLength) throw FilterError("sort too long");
    Sql sql;
    while (true) {
        const std::size_t comma = sort.find(',');
        // Each compiled item has text, so this is empty only before the first one.
        if (!sql.text.empty()) append(sql, ", ");
        append(sql, compileSortItem(trimmed(sort.substr(0, comma)), context));
        // A trailing comma leaves one more, empty item, which is still passed to compileSortItem.
        if (comma == std::string_view::npos) return sql;
        sort.remove_prefix(comma + 1);
    }
}

}  // namespace zano::filter
