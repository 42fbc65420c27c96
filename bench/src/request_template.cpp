/*
 * Builds the bytes of numbered HTTP/1.1 requests from one stored pattern. The constructor looks
 * through the headers once and remembers whether they bring their own Content-Type; render then
 * fills in the path and body for a number and consults that flag. Rendering changes no member, so
 * one object can serve many request numbers.
 */
#include "request_template.h"

#include <algorithm>
#include <cctype>

namespace zano::bench {

std::string substituteIndex(const std::string& text, std::size_t i) {
    static const std::string marker = "{i}";
    auto at = text.find(marker);
    if (at == std::string::npos) return text;
    const std::string number = std::to_string(i);
    std::string out;
    out.reserve(text.size() + 16);
    std::size_t from = 0;
    for (; at != std::string::npos; at = text.find(marker, from)) {
        out.append(text, from, at - from);
        out += number;
        from = at + marker.size();
    }
    out.append(text, from, std::string::npos);
    return out;
}

RequestTemplate::RequestTemplate(std::string method, std::string path, std::vector<std::string> headers,
                                 std::string body)
    : m_method(std::move(method)),
      m_path(std::move(path)),
      m_headers(std::move(headers)),
      m_body(std::move(body)) {
    for (const auto& h : m_headers) {
        std::string name = h.substr(0, h.find(':'));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (name == "content-type") m_bodyHasContentType = true;
    }
}

std::string RequestTemplate::render(std::size_t i, const Endpoint& endpoint, bool closeAfter) const {
    // The body is filled in first because Content-Length must count the final bytes: "{i}" takes 3
    // bytes, but number 1000 takes 4.
    const std::string body = substituteIndex(m_body, i);
    std::string out;
    out.reserve(256 + body.size());
    out += m_method;
    out += ' ';
    out += substituteIndex(m_path, i);
    out += " HTTP/1.1\r\nHost: ";
    out += endpoint.host;
    out += ':';
    out += std::to_string(endpoint.port);
    out += "\r\n";
    for (const auto& h : m_headers) {
        out += h;
        out += "\r\n";
    }
    if (closeAfter) out += "Connection: close\r\n";
    // A POST, PATCH or PUT with an empty body still sends "Content-Length: 0", which tells the
    // server that nothing follows the head; an empty GET leaves the header out.
    if (!body.empty() || m_method == "POST" || m_method == "PATCH" || m_method == "PUT") {
        if (!m_bodyHasContentType && !body.empty()) out += "Content-Type: application/json\r\n";
        out += "Content-Length: ";
        out += std::to_string(body.size());
        out += "\r\n";
    }
    out += "\r\n";
    out += body;
    return out;
}

}  // namespace zano::bench
