#pragma once
// A subscription key: "<collection>/*" or "<collection>/<id>", optionally "?options=<url-encoded JSON>".

#include <optional>
#include <string>

namespace zano::realtime {

struct Topic {
    std::string collection;  // name or id as written
    std::string recordId;    // "*" for every record
    std::string filter;      // options.query.filter, may be empty
    std::string fields;      // options.query.fields, may be empty
};

std::optional<Topic> parseTopic(const std::string& subscription);

}  // namespace zano::realtime
