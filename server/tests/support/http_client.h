#pragma once
// A minimal blocking HTTP/1.1 client for tests: one connection per request, loopback only, plain
// or over TLS.

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace zano::testing {

struct HttpResponse {
    int status = 0;
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;

    nlohmann::json json() const;  // the body parsed, or a discarded value if it is no JSON
    std::string header(const std::string& lowerCaseName) const;  // empty when absent
};

struct HttpRequest {
    std::string method = "GET";
    std::string target = "/";
    std::map<std::string, std::string> headers;
    std::string body;
};

// One part of a multipart/form-data body: a plain field when `fileName` is empty, else a file.
struct FormPart {
    std::string name;
    std::string value;
    std::string fileName;
    std::string contentType;
};

class HttpClient {
public:
    explicit HttpClient(int port) : m_port(port) {}
    // Speaks HTTPS, trusting only the certificate authority in `caFile` (see TlsConnection).
    HttpClient(int port, std::string caFile) : m_port(port), m_caFile(std::move(caFile)) {}

    HttpResponse send(const HttpRequest& request) const;

    HttpResponse get(const std::string& target, const std::string& token = {}) const;
    HttpResponse del(const std::string& target, const std::string& token = {}) const;
    HttpResponse postJson(const std::string& target, const nlohmann::json& body,
                          const std::string& token = {}) const;
    HttpResponse patchJson(const std::string& target, const nlohmann::json& body,
                           const std::string& token = {}) const;
    // Sends a body as it is, for malformed-input tests.
    HttpResponse raw(const std::string& method, const std::string& target, const std::string& body,
                     const std::string& contentType, const std::string& token = {}) const;

    HttpResponse multipart(const std::string& method, const std::string& target,
                           const std::vector<FormPart>& parts, const std::string& token = {}) const;
    // Writes `bytes` to a new connection exactly as given and reads the answer, for malformed HTTP.
    HttpResponse sendBytes(const std::string& bytes) const;

    int port() const { return m_port; }

private:
    int m_port;
    std::string m_caFile;  // empty: plain HTTP
};

// A TCP connection to 127.0.0.1:`port` whose reads give up after 30 seconds; throws when refused.
int connectLoopback(int port);

// Percent-encodes a query value.
std::string urlEncode(const std::string& value);

}  // namespace zano::testing
