#include "filter/collection_joins.h"
#include "filter/comparisons.h"
#include "filter/filter.h"
#include "filter/operands.h"
#include "filter/parser.h"
#include "filter/sql_parts.h"

namespace zano::filter {

namespace {

Sql compileExpression(const Expression& expression, const CompileContext& context);

// A plain operator on a field of another collection holds only when it holds on the joined row and
// on every row of that collection ("all of"); the `?` form asks it of the joined row alone ("any of").
Sql compileEveryRow(const ResolvedOperand& left, Operator op, const ResolvedOperand& right,
                    const CompileContext& context) {
    if (left.other && right.other) throw FilterError("a comparison of two @collection fields needs ?=");
    const bool leftIsOther = left.other.has_value();
    auto scan = context.joins->scan(leftIsOther ? *left.other : *right.other, context);
    const Sql eachRow =
        leftIsOther ? compileComparison(scan.operand, op, right) : compileComparison(left, op, scan.operand);
    Sql sql{"(", {}};
    append(sql, compileComparison(left, op, right));
    append(sql, " AND NOT EXISTS (SELECT 1 FROM " + scan.from + " WHERE NOT (");
    append(sql, eachRow);
    append(sql, ")))");
    return sql;
}

Sql compileTerm(const Term& term, const CompileContext& context) {
    if (const auto* group = std::get_if<std::shared_ptr<const Expression>>(&term.item))
        return compileExpression(**group, context);
    const auto& comparison = std::get<Comparison>(term.item);
    const ResolvedOperand left = resolveOperand(comparison.left, context);
    const ResolvedOperand right = resolveOperand(comparison.right, context);
    if (!comparison.anyOf && (left.other || right.other))
        return compileEveryRow(left, comparison.op, right, context);
    return compileComparison(left, comparison.op, right);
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
    CollectionJoins joins;
    CompileContext withJoins = context;
    withJoins.joins = &joins;
    return joins.wrap(compileExpression(parseFilter(filter), withJoins));
}

}  // namespace zano::filter
