#pragma once
// Turns a parsed operand into SQL: a column expression, or a value bound as a parameter.

#include "filter/ast.h"
#include "filter/filter.h"

#include <optional>
#include <string>

namespace zano::filter {

// A field of another collection named with `@collection.`.
struct OtherCollectionField {
    const storage::Collection* collection = nullptr;
    std::string path;  // the field and any json path below it
};

struct ResolvedOperand {
    Sql sql;
    // Set when the operand's value is known while compiling (literals, macros, @request values);
    // `sql` is then a single placeholder bound to it.
    std::optional<SqlValue> value;
    // A JSON value (see FieldExpression::json).
    bool json = false;
    // Set for `@collection.` operands: the comparison then ranges over that collection's rows.
    std::optional<OtherCollectionField> other;

    bool isColumn() const { return !value.has_value(); }
    // A known value that is NULL or the empty text.
    bool isEmpty() const;
    bool isKnownNonEmpty() const { return value.has_value() && !isEmpty(); }
};

// Throws FilterError for a name that is neither a visible field nor a supported keyword or macro.
ResolvedOperand resolveOperand(const Operand& operand, const CompileContext& context);

}  // namespace zano::filter
