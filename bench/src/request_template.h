#pragma once
// An HTTP/1.1 request with "{i}" placeholders in its path and body, rendered once per request number.

#include "socket_util.h"

#include <string>
#include <vector>

namespace zano::bench {

class RequestTemplate {
public:
    RequestTemplate(std::string method, std::string path, std::vector<std::string> headers = {},
                    std::string body = {});

    // The request bytes for request number i; `closeAfter` adds "Connection: close".
    std::string render(std::size_t i, const Endpoint& endpoint, bool closeAfter) const;

    const std::string& method() const { return m_method; }
    const std::string& path() const { return m_path; }

private:
    std::string m_method;
    std::string m_path;
    std::vector<std::string> m_headers;  // "Name: value"
    std::string m_body;
    bool m_bodyHasContentType = false;
};

// Replaces every "{i}" in text with the decimal number.
std::string substituteIndex(const std::string& text, std::size_t i);

}  // namespace zano::bench
