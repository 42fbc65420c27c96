#pragma once
// A minimal blocking HTTP/1.1 client for tests: one connection per request, loopback only.

#include <nlohmann/json.hpp>

#include <map>
#include <string>

namespace zano::testing {

struct HttpResponse {
    int status = 0;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;

    nlohmann::json json() const;  // the body parsed, or a discarded value if it is no JSON
};

struct HttpRequest {
    std::string method = "GET";
    std::string target = "/";
    std::map<std::string, std::string> headers;
    std::string body;
};

class HttpClient {
public:
    explicit HttpClient(int port) : m_port(port) {}

    HttpResponse send(const HttpRequest& request) const;

    HttpResponse get(const std::string& target, const std::string& token = {}) const;
    HttpResponse del(const std::string& target, const std::string& token = {}) const;
    HttpResponse postJson(const std::string& target, const nlohmann::json& body, const std::string& token = {}) const;
    HttpResponse patchJson(const std::string& target, const nlohmann::json& body, const std::string& token = {}) const;
    // Sends a body as it is, for malformed-input tests.
    HttpResponse raw(const std::string& method, const std::string& target, const std::string& body,
                     const std::string& contentType, const std::string& token = {}) const;

    int port() const { return m_port; }

private:
    int m_port;
};

// Percent-encodes a query value.
std::string urlEncode(const std::string& value);

}  // namespace zano::testing
