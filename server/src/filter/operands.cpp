/*
 * Resolves one side of a comparison to SQL, along with what is known of it while compiling.
 * Literals, keywords, date macros and request values become a bound placeholder that also keeps
 * its value; fields become column expressions without one. Names starting with `@` take a path of
 * their own, and others are tried as a field first and as a keyword last.
 */
#include "filter/operands.h"

#include "filter/collection_joins.h"
#include "filter/date_macros.h"
#include "filter/field_paths.h"
#include "filter/request_values.h"
#include "filter/sql_parts.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace zano::filter {

namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    // Sizes are compared first because this form of std::equal takes b to be as long as a.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

ResolvedOperand known(SqlValue value) {
    ResolvedOperand operand;
    // The value is copied into the SQL before it is moved from; in the other order the parameter
    // would be bound to a moved-from value.
    operand.sql = boundValue(value);
    operand.value = std::move(value);
    return operand;
}

std::optional<SqlValue> keywordValue(std::string_view name) {
    // A set optional holding NULL, unlike the nullopt below, which means that the name is no
    // keyword.
    if (equalsIgnoreCase(name, "null")) return std::monostate{};
    if (equalsIgnoreCase(name, "true")) return std::int64_t{1};
    if (equalsIgnoreCase(name, "false")) return std::int64_t{0};
    return std::nullopt;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

ResolvedOperand resolveSpecial(std::string_view name, const CompileContext& context) {
    if (startsWith(name, "@request.")) return known(requestValue(name, context));
    constexpr std::string_view kCollectionPrefix = "@collection.";
    if (startsWith(name, kCollectionPrefix)) {
        if (context.joins == nullptr || context.schema == nullptr)
            throw FilterError("unsupported identifier '" + std::string(name) + "'");
        return context.joins->resolve(name.substr(kCollectionPrefix.size()), context);
    }
    if (auto macro = dateMacroValue(name, context.now)) return known(std::move(*macro));
    throw FilterError("unknown identifier '" + std::string(name) + "'");
}

}  // namespace

bool ResolvedOperand::isEmpty() const {
    // A column does not count as empty, whatever its rows hold; nor does the number 0 further
    // down.
    if (!value) return false;
    if (std::holds_alternative<std::monostate>(*value)) return true;
    const auto* text = std::get_if<std::string>(&*value);
    return text != nullptr && text->empty();
}

ResolvedOperand resolveOperand(const Operand& operand, const CompileContext& context) {
    switch (operand.kind) {
        case Operand::Kind::Number:
            return known(operand.number);
        case Operand::Kind::Text:
            return known(operand.text);
        case Operand::Kind::Identifier:
            break;
    }
    const std::string& name = operand.text;
    if (name.front() == '@') return resolveSpecial(name, context);
    if (auto field = resolveFieldPath(name, context)) {
        ResolvedOperand column;
        column.sql = std::move(field->sql);
        column.json = field->json;
        return column;
    }
    // Reached only when no field matched, so a field called `true` hides the keyword.
    if (auto keyword = keywordValue(name)) return known(std::move(*keyword));
    throw FilterError("unknown field '" + name + "'");
}

}  // namespace zano::filter
