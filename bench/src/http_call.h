#pragma once
// One request, waited for: used to set up data before a measurement.

#include "socket_util.h"

#include <string>
#include <vector>

namespace zano::bench {

struct HttpReply {
    int status = 0;
    std::string body;
};

// Throws std::runtime_error when no response arrives.
HttpReply httpCall(const Endpoint& endpoint, const std::string& method, const std::string& path,
                   const std::vector<std::string>& headers = {}, const std::string& body = {});

}  // namespace zano::bench
