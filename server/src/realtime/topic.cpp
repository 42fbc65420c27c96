/*
 * Splits a subscription key into collection, record id and options, and rejects keys whose path
 * does not fit by returning nothing. Options are taken leniently: unless they hold an object with
 * a query, filter and fields stay empty.
 */
#include "realtime/topic.h"

#include "util/json_depth.h"
#include "util/url.h"

#include <nlohmann/json.hpp>

namespace zano::realtime {

namespace {

std::string queryText(const nlohmann::json& query, const char* key) {
    if (!query.is_object() || !query.contains(key)) return {};
    const auto& v = query.at(key);
    // A value that is no string is kept as its JSON text, so a filter given as 5 becomes "5".
    return v.is_string() ? v.get<std::string>() : v.dump();
}

}  // namespace

std::optional<Topic> parseTopic(const std::string& subscription) {
    Topic topic;
    std::string path = subscription;
    std::string options;
    if (const auto q = subscription.find('?'); q != std::string::npos) {
        path = subscription.substr(0, q);
        // Not "/" + substr(…): GCC 12 warns falsely (-Wrestrict) about "literal" + std::string&&
        // once it is inlined in a release build.
        std::string query = "/";
        query.append(subscription, q);
        const auto target = util::parseTarget(query);
        if (!target) return std::nullopt;
        if (auto it = target->query.find("options"); it != target->query.end()) options = it->second;
    }
    const auto slash = path.find('/');
    topic.collection = path.substr(0, slash);
    topic.recordId = slash == std::string::npos ? "*" : path.substr(slash + 1);
    if (topic.collection.empty() || topic.recordId.empty() || topic.recordId.find('/') != std::string::npos)
        return std::nullopt;
    if (!options.empty()) {
        const auto parsed = util::parseUntrustedJson(options);
        if (parsed.is_object() && parsed.contains("query")) {
            topic.filter = queryText(parsed.at("query"), "filter");
            topic.fields = queryText(parsed.at("query"), "fields");
        }
    }
    return topic;
}

}  // namespace zano::realtime
