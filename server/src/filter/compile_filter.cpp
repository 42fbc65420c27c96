#include "filter/comparisons.h"
#include "filter/filter.h"
#include "filter/operands.h"
#include "filter/parser.h"
#include "filter/sql_parts.h"

namespace zano::filter {

namespace {

Sql compileExpression(const Expression& expression, const CompileContext& context);

Sql compileTerm(const Term& term, const CompileContext& context) {
    if (const auto* group = std::get_if<std::shared_ptr<const Expression>>(&term.item))
        return compileExpression(**group, context);
    const auto& comparison = std::get<Comparison>(term.item);
    return compileComparison(resolveOperand(comparison.left, context), comparison.op,
                             resolveOperand(comparison.right, context));
}

// Terms are joined with AND / OR inside one pair of parentheses, so SQL's own precedence makes
// `&&` bind tighter than `||`, exactly as in the filter language.
Sql compileExpression(const Expression& expression, const CompileContext& context) {
    Sql sql{"(", {}};
    for (std::size_t i = 0; i < expression.terms.size(); ++i) {
        const Term& term = expression.terms[i];
        if (i > 0) append(sql, term.join == Join::And ? " AND " : " OR ");
        append(sql, compileTerm(term, context));
    }
    append(sql, ")");
    return sql;
}

}  // namespace

Sql compileFilter(std::string_view filter, const CompileContext& context) {
    if (filter.empty()) return Sql{"1=1", {}};
    return compileExpression(parseFilter(filter), context);
}

}  // namespace zano::filter
