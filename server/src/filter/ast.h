#pragma once
// The parsed form of a filter expression. It depends only on the filter text, never on a
// collection or a request, so it can be cached and compiled many times.

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace zano::filter {

struct Operand {
    enum class Kind { Identifier, Number, Text };
    Kind kind = Kind::Text;
    std::string text;   // the identifier, the number as written, or the unescaped text
    double number = 0;  // the value of a Number operand
};

enum class Operator { Equal, NotEqual, Greater, GreaterOrEqual, Less, LessOrEqual, Like, NotLike };

struct Comparison {
    Operand left;
    Operator op = Operator::Equal;
    // Written with the `?` prefix ("any of" rather than "all of" for multi-valued operands).
    bool anyOf = false;
    Operand right;
};

enum class Join { And, Or };

struct Expression;

struct Term {
    // How the term attaches to the one before it; ignored for the first term of an expression.
    Join join = Join::And;
    std::variant<Comparison, std::shared_ptr<const Expression>> item;
};

// Terms in source order. `&&` binds tighter than `||`; a parenthesised group is a nested expression.
struct Expression {
    std::vector<Term> terms;
};

}  // namespace zano::filter
