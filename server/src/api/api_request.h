#pragma once
// A routed API request: the HTTP request, its decoded path segments and query, and the caller.

#include "access/caller.h"
#include "api/http_message.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zano::api {

struct ApiRequest {
    Request& http;
    std::vector<std::string> segments;
    std::multimap<std::string, std::string> query;
    access::Caller caller;

    std::optional<std::string> queryValue(const std::string& key) const {
        auto it = query.find(key);
        if (it == query.end()) return std::nullopt;
        return it->second;
    }
};

}  // namespace zano::api
