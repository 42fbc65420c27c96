#pragma once
// Request-target parsing: path, query string and percent-decoding.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zano::util {

// Decodes %XX escapes (either hex case); with `plusAsSpace`, '+' becomes ' ' as in form encoding.
// nullopt when a '%' is not followed by two hex digits. Decoded bytes are not validated further:
// a result may contain NUL, '/' or invalid UTF-8.
std::optional<std::string> percentDecode(std::string_view text, bool plusAsSpace);

struct Target {
    std::string path;     // percent-decoded; "%2F" shows up as '/', so route on segments instead
    std::string rawPath;  // exactly as sent, the input for splitPath
    std::multimap<std::string, std::string> query;  // keys and values decoded, '+' as space
};

// Splits an origin-form ("/api/x?a=1") or absolute-form ("http://host/api/x?a=1") request
// target. A fragment, if a client sends one, is ignored. nullopt for other forms or bad escapes.
std::optional<Target> parseTarget(std::string_view requestTarget);

// Splits a raw (still percent-encoded) path on '/', dropping empty segments, and decodes each
// segment. Segments that decode to something containing '/', or to "." or "..", are returned as
// decoded so the caller can reject them; a segment with a bad escape is returned undecoded (it
// keeps its '%', which no valid name contains).
std::vector<std::string> splitPath(std::string_view rawPath);

}  // namespace zano::util
