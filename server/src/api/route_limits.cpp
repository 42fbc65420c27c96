/*
 * Sorts requests by method, target and content type into a body size limit, and picks those
 * answered without a worker. Both public functions parse the target, split its path and compare
 * segments by position, keeping no state. A target that does not parse gets the cautious answer:
 * the small limit, and no immediate reply.
 */
#include "api/route_limits.h"

#include "util/url.h"

#include <algorithm>
#include <cctype>

namespace zano::api {

namespace {

bool isMultipart(std::string_view contentType) {
    // Media types ignore case, so only the incoming character is lowered: "Multipart/Form-Data"
    // matches. The size check keeps std::equal from reading past a shorter value.
    constexpr std::string_view kMultipart = "multipart/";
    return contentType.size() >= kMultipart.size() &&
           std::equal(kMultipart.begin(), kMultipart.end(), contentType.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

}  // namespace

std::size_t bodyLimitFor(const BodyLimits& limits, std::string_view method, std::string_view target,
                         std::string_view contentType) {
    const auto parsed = util::parseTarget(target);
    if (!parsed) return limits.small;
    const auto s = util::splitPath(parsed->rawPath);
    const bool writes = method == "POST" || method == "PATCH";
    if (!writes || s.size() < 2 || s[0] != "api") return limits.small;
    if (s.size() == 2 && s[1] == "batch") return limits.json;
    if (s.size() == 3 && s[1] == "backups" && s[2] == "upload") return limits.upload;
    // Four segments address the record list, five a single record, as in
    // /api/collections/posts/records/abc.
    if ((s.size() == 4 || s.size() == 5) && s[1] == "collections" && s[3] == "records")
        return isMultipart(contentType) ? limits.upload : limits.json;
    return limits.small;
}

bool answersAtOnce(std::string_view method, std::string_view target) {
    if (method != "GET" && method != "HEAD") return false;
    const auto parsed = util::parseTarget(target);
    if (!parsed) return false;
    const auto s = util::splitPath(parsed->rawPath);
    return s.size() == 2 && s[0] == "api" && (s[1] == "health" || s[1] == "realtime");
}

}  // namespace zano::api
