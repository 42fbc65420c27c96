#include "filter/comparisons.h"

#include "filter/sql_parts.h"

#include <charconv>
#include <string>

namespace zano::filter {

namespace {

Sql binary(const Sql& left, std::string_view op, const Sql& right) {
    Sql sql;
    append(sql, left);
    append(sql, " ");
    append(sql, op);
    append(sql, " ");
    append(sql, right);
    return sql;
}

Sql coalesced(const Sql& column) {
    Sql sql{"COALESCE(", {}};
    append(sql, column);
    append(sql, ", '')");
    return sql;
}

// `""` and `null` are the same "empty" value: an empty operand matches NULL and '' alike.
Sql compileEquality(const ResolvedOperand& left, const ResolvedOperand& right, bool equal) {
    const std::string_view op = equal ? "=" : "IS NOT";
    if (left.json || right.json) return binary(left.sql, equal ? "IS" : "IS NOT", right.sql);
    if (left.isEmpty() && right.isEmpty()) return Sql{equal ? "'' = ''" : "'' IS NOT ''", {}};

    const Sql emptyText{"''", {}};
    if (left.isKnownNonEmpty() || right.isKnownNonEmpty())
        return binary(left.isEmpty() ? emptyText : left.sql, op, right.isEmpty() ? emptyText : right.sql);

    if (left.isEmpty() || right.isEmpty()) {
        const Sql& column = left.isEmpty() ? right.sql : left.sql;
        Sql sql{"(", {}};
        append(sql, column);
        append(sql, equal ? " = '' OR " : " IS NOT '' AND ");
        append(sql, column);
        append(sql, equal ? " IS NULL)" : " IS NOT NULL)");
        return sql;
    }
    return binary(coalesced(left.sql), op, coalesced(right.sql));
}

Sql compileLike(const ResolvedOperand& left, const ResolvedOperand& right, bool like) {
    Sql pattern;
    if (right.isColumn()) {
        pattern = Sql{"('%' || ", {}};
        append(pattern, right.sql);
        append(pattern, " || '%')");
    } else {
        pattern = boundValue(containsPattern(*right.value));
    }
    Sql sql = binary(left.sql, like ? "LIKE" : "NOT LIKE", pattern);
    append(sql, " ESCAPE '\\'");
    return sql;
}

std::string textOf(const SqlValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* integer = std::get_if<std::int64_t>(&value)) return std::to_string(*integer);
    if (const auto* real = std::get_if<double>(&value)) {
        char buffer[400];
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, *real, std::chars_format::fixed);
        return std::string(buffer, result.ptr);
    }
    return {};
}

// A '%' counts as escaped when a backslash stands right before it; a pair of backslashes is one
// escaped backslash and escapes nothing after it.
bool hasUnescapedPercent(std::string_view text) {
    char previous = 0;
    for (const char c : text) {
        if (c == '%' && previous != '\\') return true;
        previous = (c == '\\' && previous == '\\') ? 0 : c;
    }
    return false;
}

bool isLikeSpecial(char c) {
    return c == '\\' || c == '%' || c == '_';
}

// Escapes every LIKE special character that is not escaped already, so a typed "\%" stays a literal
// percent sign while a bare "_" or "\" becomes literal too. Walks from the end, where the character
// to escape is seen before the backslash that may already escape it.
std::string escapeUnescapedLikeChars(std::string_view text) {
    std::string reversed;
    bool pending = false;
    for (std::size_t i = text.size(); i-- > 0;) {
        const char c = text[i];
        if (pending) {
            if (c != '\\') reversed += '\\';
            pending = false;
        } else {
            pending = isLikeSpecial(c);
        }
        reversed += c;
        if (i == 0 && pending) reversed += '\\';
    }
    return std::string(reversed.rbegin(), reversed.rend());
}

}  // namespace

std::string containsPattern(const SqlValue& value) {
    std::string text = textOf(value);
    if (hasUnescapedPercent(text)) return text;
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about "literal" + std::string&&
    // once it is inlined in a release build.
    std::string pattern = "%";
    pattern += escapeUnescapedLikeChars(text);
    pattern += '%';
    return pattern;
}

Sql compileComparison(const ResolvedOperand& left, Operator op, const ResolvedOperand& right) {
    switch (op) {
        case Operator::Equal:
            return compileEquality(left, right, true);
        case Operator::NotEqual:
            return compileEquality(left, right, false);
        case Operator::Like:
            return compileLike(left, right, true);
        case Operator::NotLike:
            return compileLike(left, right, false);
        case Operator::Greater:
            return binary(left.sql, ">", right.sql);
        case Operator::GreaterOrEqual:
            return binary(left.sql, ">=", right.sql);
        case Operator::Less:
            return binary(left.sql, "<", right.sql);
        case Operator::LessOrEqual:
            return binary(left.sql, "<=", right.sql);
    }
    throw FilterError("unknown operator");
}

}  // namespace zano::filter
