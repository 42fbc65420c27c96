/*
 * Turns an HTTP request target into a decoded path, the raw path and a multimap of query pairs.
 * parseTarget drops any scheme and authority, then the fragment, and cuts at the first '?' before
 * anything is decoded, so an escaped delimiter stays data. The query loop, parseTarget and
 * splitPath share percentDecode, whose nullopt rejects the whole target in parseTarget but is
 * tolerated in splitPath. No state is kept between calls.
 */
#include "util/url.h"

namespace zano::util {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Length of "scheme://authority" at the start of an absolute-form target, or 0 if there is none.
std::size_t absoluteFormPrefix(std::string_view target) {
    const auto schemeEnd = target.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) {
        return 0;
    }
    for (char c : target.substr(0, schemeEnd)) {
        const bool schemeChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '+' || c == '-' || c == '.';
        if (!schemeChar) {
            return 0;
        }
    }
    const auto pathStart = target.find_first_of("/?#", schemeEnd + 3);
    return pathStart == std::string_view::npos ? target.size() : pathStart;
}

bool parseQuery(std::string_view query, std::multimap<std::string, std::string>& out) {
    while (!query.empty()) {
        const auto ampersand = query.find('&');
        const std::string_view pair = query.substr(0, ampersand);
        query = ampersand == std::string_view::npos ? std::string_view{} : query.substr(ampersand + 1);
        if (pair.empty()) {
            continue;
        }
        // Only the first '=' separates: "a=b=c" gives "a" and "b=c", while a bare "a" gets an
        // empty value. Repeated keys are all kept.
        const auto equals = pair.find('=');
        auto key = percentDecode(pair.substr(0, equals), true);
        auto value = percentDecode(
            equals == std::string_view::npos ? std::string_view{} : pair.substr(equals + 1), true);
        if (!key || !value) {
            return false;
        }
        out.emplace(std::move(*key), std::move(*value));
    }
    return true;
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text, bool plusAsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Counts the '%' itself, so "%41" at the very end passes and "%4" fails before the
            // reads below could run past the text.
            if (text.size() - i < 3) {
                return std::nullopt;
            }
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            // "%2F" gives 2 * 16 + 15 = 47, which is '/'. The output is never rescanned, so
            // "%2541" becomes "%41".
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (c == '+' && plusAsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<Target> parseTarget(std::string_view requestTarget) {
    const std::size_t authorityEnd = absoluteFormPrefix(requestTarget);
    std::string_view rest = requestTarget.substr(authorityEnd);
    if (const auto fragment = rest.find('#'); fragment != std::string_view::npos) {
        rest = rest.substr(0, fragment);
    }
    const auto questionMark = rest.find('?');
    std::string_view rawPath = rest.substr(0, questionMark);
    // An origin-form target with an empty path, such as "?x", has authorityEnd 0 and is refused
    // below.
    if (rawPath.empty() && authorityEnd > 0) {
        rawPath = "/";  // "http://host?x" names the root
    }
    if (rawPath.empty() || rawPath.front() != '/') {
        return std::nullopt;
    }
    Target target;
    auto path = percentDecode(rawPath, false);
    if (!path) {
        return std::nullopt;
    }
    target.path = std::move(*path);
    target.rawPath = std::string(rawPath);
    if (questionMark != std::string_view::npos && !parseQuery(rest.substr(questionMark + 1), target.query)) {
        return std::nullopt;
    }
    return target;
}

std::vector<std::string> splitPath(std::string_view rawPath) {
    std::vector<std::string> segments;
    while (!rawPath.empty()) {
        const auto slash = rawPath.find('/');
        const std::string_view segment = rawPath.substr(0, slash);
        rawPath = slash == std::string_view::npos ? std::string_view{} : rawPath.substr(slash + 1);
        if (segment.empty()) {
            continue;
        }
        auto decoded = percentDecode(segment, false);
        // A rawPath filled by parseTarget never needs the fallback, as its escapes have already
        // decoded.
        segments.push_back(decoded ? std::move(*decoded) : std::string(segment));
    }
    return segments;
}

}  // namespace zano::util
