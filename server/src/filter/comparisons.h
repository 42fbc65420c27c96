#pragma once
// The SQL of one comparison, following the operator semantics of the filter language.

#include "filter/ast.h"
#include "filter/operands.h"

namespace zano::filter {

// The comparison of two single values: `?`-prefixed operators compile like the plain ones here.
// Where an operand ranges over another collection's rows, compileFilter() adds the "all of" part.
Sql compileComparison(const ResolvedOperand& left, Operator op, const ResolvedOperand& right);

// The LIKE pattern for a "contains" match against a known value: a value with an unescaped `%`
// is used as written; any other value matches literally anywhere in the text.
std::string containsPattern(const SqlValue& value);

}  // namespace zano::filter
