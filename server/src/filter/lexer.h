#pragma once
// Splits a filter expression into tokens. Whitespace and `//` comments are dropped.

#include <string>
#include <string_view>
#include <vector>

namespace zano::filter {

enum class TokenKind { Identifier, Number, Text, Sign, Join, OpenGroup, CloseGroup };

struct Token {
    TokenKind kind;
    // Identifier, number and sign tokens keep their source text; text tokens hold the unescaped value.
    std::string text;
};

// Throws FilterError on a character or token the language does not know.
std::vector<Token> tokenize(std::string_view input);

// Whether `name` is a well-formed identifier: a letter, `_`, `@` or `#`, then letters, digits, `_`,
// `.` or `:`, ending with a letter, digit or `_`.
bool isValidIdentifier(std::string_view name);

}  // namespace zano::filter
