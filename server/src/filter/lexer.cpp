/*
 * Turns filter text into a flat list of tokens in one pass from left to right. The first character
 * picks the scanner, which takes a whole run of fitting characters and then checks it, so a run
 * such as `=>` is refused and not split in two. The scanners share the read position: each starts
 * with it on the token's first character and leaves it just past the last. Whether the tokens form
 * a valid filter is left to the parser.
 */
#include "filter/lexer.h"

#include "filter/filter.h"

#include <algorithm>
#include <array>

namespace zano::filter {

namespace {

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isWordChar(char c) {
    return isAsciiLetter(c) || isDigit(c) || c == '_';
}
bool isIdentifierStart(char c) {
    return isAsciiLetter(c) || c == '_' || c == '@' || c == '#';
}
// Accepts `@` and `#` past the first character too, so `a@b` is scanned as one piece and refused
// by isValidIdentifier(), not split into two identifiers.
bool isIdentifierChar(char c) {
    return isWordChar(c) || c == '.' || c == ':' || c == '@' || c == '#';
}
bool isSignChar(char c) {
    return c == '=' || c == '?' || c == '!' || c == '<' || c == '>' || c == '~';
}
bool isJoinChar(char c) {
    return c == '&' || c == '|';
}
bool isWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// Eight signs, each with and without a leading `?`. The parser strips the `?` and looks the rest
// up in its own table, so a sign added here needs an entry there as well.
constexpr std::array<std::string_view, 16> kSigns{"=",  "!=",  ">",  ">=",  "<",  "<=",  "~",  "!~",
                                                  "?=", "?!=", "?>", "?>=", "?<", "?<=", "?~", "?!~"};

// Needs non-empty text, as front() and back() are read unchecked. `-1.5` and `-.5` pass; `-`,
// `1.2.3` and `5.` do not.
bool isValidNumber(std::string_view text) {
    std::size_t i = text.front() == '-' ? 1 : 0;
    bool sawDigit = false;
    bool sawDot = false;
    for (; i < text.size(); ++i) {
        if (isDigit(text[i])) {
            sawDigit = true;
        } else if (text[i] == '.' && !sawDot) {
            sawDot = true;
        } else {
            return false;
        }
    }
    return sawDigit && text.back() != '.';
}

class Lexer {
public:
    explicit Lexer(std::string_view input) : m_input(input) {}

    // Each branch moves m_pos forward or throws, which is what ends the loop. The branches start
    // on different characters, so their order carries no meaning.
    std::vector<Token> run() {
        std::vector<Token> tokens;
        while (m_pos < m_input.size()) {
            const char c = m_input[m_pos];
            if (isWhitespace(c)) {
                ++m_pos;
            } else if (c == '/') {
                skipComment();
            } else if (c == '"' || c == '\'') {
                tokens.push_back({TokenKind::Text, scanText(c)});
            } else if (isIdentifierStart(c)) {
                tokens.push_back({TokenKind::Identifier, scanIdentifier()});
            } else if (isDigit(c) || c == '-') {
                tokens.push_back({TokenKind::Number, scanNumber()});
            } else if (isSignChar(c)) {
                tokens.push_back({TokenKind::Sign, scanSign()});
            } else if (isJoinChar(c)) {
                tokens.push_back({TokenKind::Join, scanJoin()});
            } else if (c == '(' || c == ')') {
                tokens.push_back(
                    {c == '(' ? TokenKind::OpenGroup : TokenKind::CloseGroup, std::string(1, c)});
                ++m_pos;
            } else {
                throw FilterError("unexpected character at offset " + std::to_string(m_pos));
            }
        }
        return tokens;
    }

private:
    std::string_view scanWhile(bool (*accept)(char)) {
        const std::size_t start = m_pos;
        while (m_pos < m_input.size() && accept(m_input[m_pos])) ++m_pos;
        return m_input.substr(start, m_pos - start);
    }

    void skipComment() {
        if (m_input.substr(m_pos, 2) != "//") throw FilterError("unexpected '/' (comments start with //)");
        const std::size_t end = m_input.find('\n', m_pos);
        // The newline goes with the comment; a comment at the very end may lack one.
        m_pos = end == std::string_view::npos ? m_input.size() : end + 1;
    }

    // A backslash escapes a following backslash or the opening quote; any other backslash is kept.
    std::string scanText(char quote) {
        std::string value;
        for (++m_pos; m_pos < m_input.size(); ++m_pos) {
            const char c = m_input[m_pos];
            if (c == quote) {
                ++m_pos;
                return value;
            }
            // Only the escaping backslash is skipped, and the character after it is added without
            // being tested as a closing quote: `'it\'s'` gives it's, while `\n` stays a backslash
            // and an n.
            if (c == '\\' && m_pos + 1 < m_input.size() &&
                (m_input[m_pos + 1] == '\\' || m_input[m_pos + 1] == quote)) {
                ++m_pos;
            }
            value.push_back(m_input[m_pos]);
        }
        throw FilterError("unterminated text");
    }

    std::string scanIdentifier() {
        const std::string_view text = scanWhile(isIdentifierChar);
        if (!isValidIdentifier(text)) throw FilterError("invalid identifier '" + std::string(text) + "'");
        return std::string(text);
    }

    std::string scanNumber() {
        // run() has already checked the first character. A minus is accepted only there, so `1-2`
        // gives the two numbers 1 and -2.
        const std::size_t start = m_pos++;
        while (m_pos < m_input.size() && (isDigit(m_input[m_pos]) || m_input[m_pos] == '.')) ++m_pos;
        const std::string_view text = m_input.substr(start, m_pos - start);
        if (!isValidNumber(text)) throw FilterError("invalid number '" + std::string(text) + "'");
        return std::string(text);
    }

    std::string scanSign() {
        const std::string_view text = scanWhile(isSignChar);
        if (std::find(kSigns.begin(), kSigns.end(), text) == kSigns.end())
            throw FilterError("unknown operator '" + std::string(text) + "'");
        return std::string(text);
    }

    std::string scanJoin() {
        const std::string_view text = scanWhile(isJoinChar);
        if (text != "&&" && text != "||") throw FilterError("unknown join '" + std::string(text) + "'");
        return std::string(text);
    }

    std::string_view m_input;
    std::size_t m_pos = 0;
};

}  // namespace

std::vector<Token> tokenize(std::string_view input) {
    return Lexer(input).run();
}

bool isValidIdentifier(std::string_view name) {
    // The empty test comes first because front() and back() need a character. A one-character name
    // must pass both other tests, so `a` is valid and a lone `@` is not.
    if (name.empty() || !isIdentifierStart(name.front()) || !isWordChar(name.back())) return false;
    return std::all_of(name.begin() + 1, name.end(),
                       [](char c) { return isWordChar(c) || c == '.' || c == ':'; });
}

}  // namespace zano::filter
