/*
 * Splits a multipart/form-data body into its parts. boundaryFromContentType() gets the boundary
 * from the request header; parseMultipart() then moves from one delimiter line to the next and
 * gives the bytes between two of them to parsePart(), which separates headers from data and reads
 * name and filename. parseHeaderValue() serves both the request's content type and each part's
 * disposition. The functions work on views into the caller's body, which must stay alive during
 * the call. Malformed bodies throw MultipartError, while an unusable content type gives nullopt.
 */
#include "util/multipart.h"

#include "util/url.h"

#include <utility>

namespace zano::util {
namespace {

constexpr std::string_view kCrlf = "\r\n";
constexpr std::size_t kMaxBoundaryLength = 70;

bool isSpaceOrTab(char c) {
    return c == ' ' || c == '\t';
}

char toLowerAscii(char c) {
    // Only A to Z change, whatever the locale, so the bytes of a UTF-8 sequence pass through
    // untouched.
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string toLowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = toLowerAscii(c);
    }
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (toLowerAscii(a[i]) != toLowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && isSpaceOrTab(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpaceOrTab(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// RFC 2046 bchars: the only characters a boundary may contain; it may not end with a space.
bool isValidBoundary(std::string_view boundary) {
    if (boundary.empty() || boundary.size() > kMaxBoundaryLength || boundary.back() == ' ') {
        return false;
    }
    for (char c : boundary) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             std::string_view("'()+_,-./:=? ").find(c) != std::string_view::npos;
        if (!allowed) {
            return false;
        }
    }
    return true;
}

// A header value of the form `type; name=value; name="quoted value"`.
struct HeaderValue {
    std::string type;                                         // lower-cased
    std::vector<std::pair<std::string, std::string>> params;  // names lower-cased, in order

    // The comparison is exact, so callers must pass the name in lower case.
    const std::string* param(std::string_view name) const {
        for (const auto& [key, value] : params) {
            if (key == name) {
                return &value;
            }
        }
        return nullptr;
    }
};

// Reads a quoted-string starting at text[pos] == '"'. A backslash escapes only '"' and '\\', so a
// Windows path sent unescaped (filename="C:\dir\a.txt") keeps its backslashes.
std::optional<std::string> readQuoted(std::string_view text, std::size_t& pos) {
    std::string value;
    for (++pos; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c == '"') {
            // Leaves pos just after the closing quote, where the caller checks what follows.
            ++pos;
            return value;
        }
        if (c == '\\' && pos + 1 < text.size() && (text[pos + 1] == '"' || text[pos + 1] == '\\')) {
            // Steps over the backslash so that the escaped character is added below and an escaped
            // quote is not taken for the end.
            ++pos;
        }
        value += text[pos];
    }
    return std::nullopt;  // unterminated
}

// nullopt when malformed: an unterminated quote, a parameter without '=', text after a quoted
// value, or the same parameter twice (two different names for one part must not be resolved by
// guessing).
std::optional<HeaderValue> parseHeaderValue(std::string_view text) {
    HeaderValue result;
    const auto firstSemicolon = text.find(';');
    result.type = toLowerAscii(trim(text.substr(0, firstSemicolon)));
    if (firstSemicolon == std::string_view::npos) {
        return result;
    }
    std::size_t pos = firstSemicolon + 1;
    while (pos < text.size()) {
        // Skipping semicolons here also lets empty parameters through, such as a doubled or
        // trailing semicolon.
        while (pos < text.size() && (isSpaceOrTab(text[pos]) || text[pos] == ';')) {
            ++pos;
        }
        if (pos == text.size()) {
            break;
        }
        const auto equals = text.find('=', pos);
        const auto semicolon = text.find(';', pos);
        // The '=' must come before the next semicolon. Without a semicolon the comparison still
        // works, because npos is the largest value. In "form-data; x; name=a" the semicolon after
        // x comes first, so the value is refused.
        if (equals == std::string_view::npos || equals > semicolon) {
            return std::nullopt;
        }
        const std::string name = toLowerAscii(trim(text.substr(pos, equals - pos)));
        if (name.empty() || result.param(name) != nullptr) {
            return std::nullopt;
        }
        pos = equals + 1;
        while (pos < text.size() && isSpaceOrTab(text[pos])) {
            ++pos;
        }
        std::string value;
        if (pos < text.size() && text[pos] == '"') {
            auto quoted = readQuoted(text, pos);
            if (!quoted) {
                return std::nullopt;
            }
            value = std::move(*quoted);
            while (pos < text.size() && isSpaceOrTab(text[pos])) {
                ++pos;
            }
            if (pos < text.size() && text[pos] != ';') {
                return std::nullopt;
            }
        } else {
            // An unquoted value runs to the next semicolon. When there is none, end - pos is
            // larger than what remains and substr stops at the end of the text.
            const auto end = text.find(';', pos);
            value = std::string(trim(text.substr(pos, end - pos)));
            pos = end == std::string_view::npos ? text.size() : end;
        }
        result.params.emplace_back(name, std::move(value));
    }
    return result;
}

std::string latin1ToUtf8(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else {
            // Code points 0x80 to 0xFF take two bytes in UTF-8: 0xE9 becomes 0xC0 | 3 = 0xC3 and
            // 0x80 | 0x29 = 0xA9.
            out += static_cast<char>(0xC0 | (byte >> 6));
            out += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return out;
}

// RFC 5987 extended value: charset'language'percent-encoded-bytes.
std::string decodeExtendedValue(std::string_view value) {
    const auto firstQuote = value.find('\'');
    const auto secondQuote =
        firstQuote == std::string_view::npos ? firstQuote : value.find('\'', firstQuote + 1);
    if (secondQuote == std::string_view::npos) {
        throw MultipartError("malformed extended filename parameter");
    }
    // In UTF-8'en'a%20b.txt the quotes are at 5 and 8, so the charset is the first five characters
    // and the decoded rest is "a b.txt". The language between the quotes is ignored.
    const auto charset = value.substr(0, firstQuote);
    auto decoded = percentDecode(value.substr(secondQuote + 1), false);
    if (!decoded) {
        throw MultipartError("malformed percent-encoding in filename");
    }
    if (equalsIgnoringCase(charset, "utf-8") || equalsIgnoringCase(charset, "us-ascii")) {
        return std::move(*decoded);
    }
    if (equalsIgnoringCase(charset, "iso-8859-1")) {
        return latin1ToUtf8(*decoded);
    }
    throw MultipartError("unsupported filename charset");
}

// Offsets into the whole body. A part reaches from one delimiter's afterLine to the next one's
// start, so the CRLF before a boundary belongs to the delimiter and not to the data.
struct Delimiter {
    std::size_t start;      // first byte of the delimiter, including the CRLF that precedes it
    std::size_t afterLine;  // first byte after the delimiter line
    bool final;
};

// Decides whether a boundary found at `boundaryEnd` ends a real delimiter line: optionally "--",
// optional spaces or tabs, then CRLF (or, for the final one, the end of the body).
std::optional<Delimiter> classifyDelimiter(std::string_view body, std::size_t start,
                                           std::size_t boundaryEnd) {
    std::size_t pos = boundaryEnd;
    const bool final = body.substr(pos, 2) == "--";
    if (final) {
        pos += 2;
    }
    while (pos < body.size() && isSpaceOrTab(body[pos])) {
        ++pos;
    }
    if (pos == body.size()) {
        // At the end of the body only the closing form counts; an ordinary delimiter without its
        // CRLF is cut off and is not accepted.
        return final ? std::optional<Delimiter>(Delimiter{start, pos, true}) : std::nullopt;
    }
    if (body.substr(pos, 2) == kCrlf) {
        return Delimiter{start, pos + 2, final};
    }
    // The match was only a prefix of longer text, such as "--abc" for the boundary "ab", so it
    // remains part of the data.
    return std::nullopt;
}

std::optional<Delimiter> findDelimiter(std::string_view body, std::string_view crlfDashBoundary,
                                       std::size_t from) {
    // The same text without its leading CRLF, since a body may open directly with the boundary.
    // This form is tried only at offset 0; anywhere else a delimiter has to start a new line.
    const std::string_view dashBoundary = crlfDashBoundary.substr(2);
    if (from == 0 && body.substr(0, dashBoundary.size()) == dashBoundary) {
        if (auto delimiter = classifyDelimiter(body, 0, dashBoundary.size())) {
            return delimiter;
        }
    }
    for (std::size_t searchFrom = from;;) {
        const auto hit = body.find(crlfDashBoundary, searchFrom);
        if (hit == std::string_view::npos) {
            return std::nullopt;
        }
        if (auto delimiter = classifyDelimiter(body, hit, hit + crlfDashBoundary.size())) {
            return delimiter;
        }
        // A false hit does not end the search; it resumes one byte further on.
        searchFrom = hit + 1;
    }
}

struct HeaderLine {
    std::string_view name;
    std::string_view value;
};

// The returned names and values are views into block, valid only as long as the bytes behind it.
std::vector<HeaderLine> parseHeaderLines(std::string_view block) {
    std::vector<HeaderLine> lines;
    while (!block.empty()) {
        const auto end = block.find(kCrlf);
        const std::string_view line = block.substr(0, end);
        // Without another CRLF this is the last line, and emptying the block ends the loop.
        block = end == std::string_view::npos ? std::string_view{} : block.substr(end + 2);
        // Lines were split at CRLF, so a CR or LF still present here is a stray one. The length 3
        // is given explicitly because the NUL would otherwise end the character list.
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
            throw MultipartError("malformed part header line");
        }
        if (!line.empty() && isSpaceOrTab(line.front())) {
            throw MultipartError("folded part header lines are not supported");
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || trim(line.substr(0, colon)).empty()) {
            throw MultipartError("malformed part header line");
        }
        lines.push_back({trim(line.substr(0, colon)), trim(line.substr(colon + 1))});
    }
    return lines;
}

Part parsePart(std::string_view extent) {
    std::string_view headerBlock;
    std::string_view data;
    // A CRLF right at the start means an empty header block. Such a part is still refused below,
    // because it has no Content-Disposition.
    if (extent.substr(0, 2) == kCrlf) {
        data = extent.substr(2);  // no headers at all
    } else {
        // The first empty line ends the headers; later ones belong to the data. The four bytes of
        // the separator go to neither side.
        const auto headerEnd = extent.find("\r\n\r\n");
        if (headerEnd == std::string_view::npos) {
            throw MultipartError("part headers are not terminated by an empty line");
        }
        headerBlock = extent.substr(0, headerEnd);
        data = extent.substr(headerEnd + 4);
    }

    std::optional<std::string_view> disposition;
    Part part;
    for (const auto& header : parseHeaderLines(headerBlock)) {
        if (equalsIgnoringCase(header.name, "content-disposition")) {
            // A second disposition could give the part another name, so it is an error instead of
            // one silently replacing the other.
            if (disposition) {
                throw MultipartError("part has more than one Content-Disposition");
            }
            disposition = header.value;
        } else if (equalsIgnoringCase(header.name, "content-type")) {
            part.contentType = std::string(header.value);
        }
    }
    if (!disposition) {
        throw MultipartError("part has no Content-Disposition");
    }
    const auto parsed = parseHeaderValue(*disposition);
    if (!parsed || parsed->type != "form-data") {
        throw MultipartError("malformed Content-Disposition");
    }
    const std::string* name = parsed->param("name");
    if (name == nullptr || name->empty()) {
        throw MultipartError("part has no name");
    }
    part.name = *name;
    // The extended form wins over a plain filename regardless of their order in the header, and if
    // it is malformed the part is refused without falling back to the plain one.
    if (const std::string* extended = parsed->param("filename*")) {
        part.filename = decodeExtendedValue(*extended);
    } else if (const std::string* filename = parsed->param("filename")) {
        part.filename = *filename;
    }
    part.data = std::string(data);
    return part;
}

}  // namespace

std::optional<std::string> boundaryFromContentType(std::string_view contentType) {
    // Parsing lower-cases only the type and the parameter names. The boundary keeps its case,
    // which matters because it is compared byte for byte with the body.
    const auto parsed = parseHeaderValue(contentType);
    if (!parsed || parsed->type != "multipart/form-data") {
        return std::nullopt;
    }
    const std::string* boundary = parsed->param("boundary");
    if (boundary == nullptr || !isValidBoundary(*boundary)) {
        return std::nullopt;
    }
    return *boundary;
}

std::vector<Part> parseMultipart(std::string_view body, std::string_view boundary) {
    if (!isValidBoundary(boundary)) {
        throw MultipartError("invalid multipart boundary");
    }
    // Held in a local string because findDelimiter() takes only a view of it on every call.
    const std::string crlfDashBoundary = "\r\n--" + std::string(boundary);

    // Whatever precedes the first delimiter is skipped. If that delimiter is already the final
    // one, the loop does not run and the result is empty.
    auto delimiter = findDelimiter(body, crlfDashBoundary, 0);
    if (!delimiter) {
        throw MultipartError("multipart boundary not found");
    }
    std::vector<Part> parts;
    while (!delimiter->final) {
        const std::size_t partStart = delimiter->afterLine;
        const auto next = findDelimiter(body, crlfDashBoundary, partStart);
        // Each part needs a delimiter after it, so a body that was cut short is refused as a whole
        // and no partial list is returned.
        if (!next) {
            throw MultipartError("multipart body has no final boundary");
        }
        // Tested before the part is parsed, so exactly kMaxMultipartParts parts are accepted and
        // the next one throws.
        if (parts.size() == kMaxMultipartParts) {
            throw MultipartError("too many multipart parts");
        }
        // With boundary X and the body "--X\r\nH\r\n\r\nhi\r\n--X--", partStart is 5 and the next
        // delimiter starts at 12. The extent is the seven bytes "H\r\n\r\nhi", which parsePart()
        // splits into the header line H and the data "hi".
        parts.push_back(parsePart(body.substr(partStart, next->start - partStart)));
        // The delimiter that closed this part opens the next one; after the final delimiter the
        // loop stops and the rest of the body is ignored.
        delimiter = next;
    }
    return parts;
}

}  // namespace zano::util
