/*
 * Builds the expression tree from the lexer's tokens by recursive descent: an expression is a list
 * of terms, a term is a comparison or a group in parentheses, and a group is again an expression.
 * The methods share one position in the token list and only move it forward. Length, nesting and
 * the number of comparisons are limited along the way, and going over a limit throws FilterError.
 */
#include "filter/parser.h"

#include "filter/filter.h"
#include "filter/lexer.h"

#include <charconv>
#include <utility>

namespace zano::filter {

namespace {

struct SignMeaning {
    std::string_view sign;
    Operator op;
};

constexpr SignMeaning kSignMeanings[] = {
    {"=", Operator::Equal},   {"!=", Operator::NotEqual},
    {">", Operator::Greater}, {">=", Operator::GreaterOrEqual},
    {"<", Operator::Less},    {"<=", Operator::LessOrEqual},
    {"~", Operator::Like},    {"!~", Operator::NotLike},
};

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : m_tokens(std::move(tokens)) {}

    Expression run() {
        if (m_tokens.empty()) throw FilterError("empty filter expression");
        Expression expression = parseExpression(0);
        // parseExpression() returns only at the end or before a `)`, so a token left over here is
        // a `)` that no group opened.
        if (!atEnd()) throw FilterError("unexpected ')'");
        return expression;
    }

private:
    bool atEnd() const { return m_pos == m_tokens.size(); }
    bool peekIs(TokenKind kind) const { return !atEnd() && m_tokens[m_pos].kind == kind; }

    // Stops before a ')' or at the end; the caller decides whether that is where it should stop.
    Expression parseExpression(int depth) {
        Expression expression;
        // The first term has nothing to its left and carries And. Terms stay in a flat list: `a=1
        // && b=2 || c=3` gives And, And, Or, with no precedence applied here.
        Join join = Join::And;
        for (;;) {
            expression.terms.push_back(Term{join, parseTerm(depth)});
            if (atEnd() || peekIs(TokenKind::CloseGroup)) return expression;
            if (!peekIs(TokenKind::Join)) throw FilterError("expected && or || after a comparison");
            join = m_tokens[m_pos++].text == "&&" ? Join::And : Join::Or;
            if (atEnd()) throw FilterError("expression ends with a join");
        }
    }

    decltype(Term::item) parseTerm(int depth) {
        if (!peekIs(TokenKind::OpenGroup)) return parseComparison();
        // The top level is depth 0, so 50 nested groups pass and the 51st throws. This also bounds
        // the recursion.
        if (depth >= kMaxNestingDepth) throw FilterError("filter nested too deeply");
        ++m_pos;
        if (peekIs(TokenKind::CloseGroup)) throw FilterError("empty group");
        auto group = std::make_shared<const Expression>(parseExpression(depth + 1));
        if (!peekIs(TokenKind::CloseGroup)) throw FilterError("missing ')'");
        ++m_pos;
        return group;
    }

    Comparison parseComparison() {
        // Counted over the whole filter, groups included: the 200th comparison passes, the 201st
        // throws.
        if (++m_comparisons > kMaxComparisons) throw FilterError("too many comparisons in filter");
        Comparison comparison;
        comparison.left = parseOperand();
        if (!peekIs(TokenKind::Sign)) throw FilterError("expected an operator");
        std::string_view sign = m_tokens[m_pos++].text;
        // `?>=` sets anyOf and leaves `>=` for the table. The view points into m_tokens, which
        // does not change while parsing.
        if (sign.front() == '?') {
            comparison.anyOf = true;
            sign.remove_prefix(1);
        }
        // The lexer lets through only signs whose form without `?` is in the table, so one entry
        // matches.
        for (const auto& meaning : kSignMeanings)
            if (meaning.sign == sign) comparison.op = meaning.op;
        comparison.right = parseOperand();
        return comparison;
    }

    Operand parseOperand() {
        if (atEnd()) throw FilterError("expected an operand");
        const Token& token = m_tokens[m_pos++];
        switch (token.kind) {
            case TokenKind::Identifier:
                return {Operand::Kind::Identifier, token.text, 0};
            case TokenKind::Text:
                return {Operand::Kind::Text, token.text, 0};
            case TokenKind::Number:
                return {Operand::Kind::Number, token.text, parseNumber(token.text)};
            default:
                throw FilterError("expected an operand, got '" + token.text + "'");
        }
    }

    static double parseNumber(const std::string& text) {
        double value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be used up, and a number out of range for a double is refused as
        // well.
        if (error != std::errc() || end != text.data() + text.size())
            throw FilterError("invalid number '" + text + "'");
        return value;
    }

    std::vector<Token> m_tokens;
    std::size_t m_pos = 0;
    int m_comparisons = 0;
};

}  // namespace

Expression parseFilter(std::string_view filter) {
    if (filter.size() > kMaxFilterLength) throw FilterError("filter too long");
    return Parser(tokenize(filter)).run();
}

}  // namespace zano::filter
