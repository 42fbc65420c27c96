/*
 * Builds each HTTP/1.1 request as one string, writes it to a fresh connection and parses
 * everything read until that connection ends. The helpers for the single methods, JSON and forms
 * all lead to send, which adds the fixed headers and passes the text to sendBytes. That is where
 * plain or TLS is chosen, by whether a CA file was given. The end of the connection marks the end
 * of the response, which is why send asks for "Connection: close".
 */
#include "http_client.h"

#include "tls_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <random>
#include <stdexcept>

namespace zano::testing {

int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    // A hung server fails the test instead of hanging it.
    timeval timeout{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("connect failed");
    }
    // The descriptor now belongs to the caller, who has to close it.
    return fd;
}

namespace {

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

HttpResponse parse(const std::string& raw) {
    HttpResponse r;
    const auto headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string::npos) throw std::runtime_error("incomplete HTTP response");
    const std::string head = raw.substr(0, headEnd);
    // In "HTTP/1.1 404 Not Found" the first space is at index 8, so the three characters from
    // index 9, "404", become the status.
    r.status = std::stoi(head.substr(head.find(' ') + 1, 3));
    // pos rests on the line break in front of the next header, hence the + 2 below. Starting at
    // the first break skips the status line.
    std::size_t pos = head.find("\r\n");
    while (pos != std::string::npos && pos < head.size()) {
        const auto next = head.find("\r\n", pos + 2);
        const std::string line =
            head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            // A header that occurs twice keeps its last value. The lower-cased name is what
            // HttpResponse::header relies on for its lookup.
            r.headers[lower(line.substr(0, colon))] = value;
        }
        pos = next;
    }
    r.body = raw.substr(headEnd + 4);
    // Only ever shortens the body: with a stated length of 10 and 4 bytes received it stays at 4,
    // where a plain resize would pad it with zero bytes.
    if (auto it = r.headers.find("content-length"); it != r.headers.end())
        r.body.resize(std::min<std::size_t>(r.body.size(), std::stoul(it->second)));
    return r;
}

}  // namespace

nlohmann::json HttpResponse::json() const {
    return nlohmann::json::parse(body, nullptr, false);
}

std::string HttpResponse::header(const std::string& lowerCaseName) const {
    const auto it = headers.find(lowerCaseName);
    return it == headers.end() ? std::string() : it->second;
}

HttpResponse HttpClient::send(const HttpRequest& request) const {
    std::string out =
        request.method + " " + request.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const auto& [k, v] : request.headers) out += k + ": " + v + "\r\n";
    // POST and PATCH state their length even when the body is empty, so "Content-Length: 0" is
    // sent; a GET without a body sends no such header.
    if (!request.body.empty() || request.method == "POST" || request.method == "PATCH")
        out += "Content-Length: " + std::to_string(request.body.size()) + "\r\n";
    out += "\r\n" + request.body;
    return sendBytes(out);
}

HttpResponse HttpClient::sendBytes(const std::string& bytes) const {
    if (!m_caFile.empty()) {
        TlsConnection connection(m_port, m_caFile);
        connection.write(bytes);
        return parse(connection.readAll());
    }
    const int fd = connectLoopback(m_port);
    std::string raw;
    char buf[65536];
    // Read whatever the server already answered while still sending: a server that refuses a large
    // body answers early and closes, and its reset would otherwise discard the unread answer.
    for (std::size_t sent = 0; sent < bytes.size();) {
        pollfd p{fd, POLLIN | POLLOUT, 0};
        // No progress within 10 seconds, or a failed poll, ends the sending only; the loop further
        // down still collects an answer.
        if (::poll(&p, 1, 10000) <= 0) break;
        // Input is checked before hang-up and before writing, so that answer bytes already waiting
        // are taken first.
        if (p.revents & POLLIN) {
            const auto n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            raw.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (p.revents & (POLLERR | POLLHUP)) break;
        // MSG_NOSIGNAL makes a write to a closed connection return an error where SIGPIPE would
        // end the test process. A call may take only part of the bytes, so sent advances by what
        // it reports.
        const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    // Reads until the server closes, an error occurs or the 30-second receive timeout from
    // connectLoopback expires. If no complete head has arrived by then, parse throws.
    for (;;) {
        const auto n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        raw.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return parse(raw);
}

HttpResponse HttpClient::get(const std::string& target, const std::string& token) const {
    HttpRequest r{"GET", target, {}, {}};
    // The token is the whole header value, without a scheme such as "Bearer" in front.
    if (!token.empty()) r.headers["Authorization"] = token;
    return send(r);
}

HttpResponse HttpClient::del(const std::string& target, const std::string& token) const {
    HttpRequest r{"DELETE", target, {}, {}};
    if (!token.empty()) r.headers["Authorization"] = token;
    return send(r);
}

HttpResponse HttpClient::postJson(const std::string& target, const nlohmann::json& body,
                                  const std::string& token) const {
    return raw("POST", target, body.dump(), "application/json", token);
}

HttpResponse HttpClient::patchJson(const std::string& target, const nlohmann::json& body,
                                   const std::string& token) const {
    return raw("PATCH", target, body.dump(), "application/json", token);
}

HttpResponse HttpClient::raw(const std::string& method, const std::string& target, const std::string& body,
                             const std::string& contentType, const std::string& token) const {
    HttpRequest r{method, target, {}, body};
    // An empty content type leaves the header out altogether, so a test can send a body without
    // one.
    if (!contentType.empty()) r.headers["Content-Type"] = contentType;
    if (!token.empty()) r.headers["Authorization"] = token;
    return send(r);
}

HttpResponse HttpClient::multipart(const std::string& method, const std::string& target,
                                   const std::vector<FormPart>& parts, const std::string& token) const {
    std::mt19937_64 random{std::random_device{}()};
    // The random 64-bit number makes it very unlikely that a part's content contains the boundary.
    const std::string boundary = "zano-test-boundary-" + std::to_string(random());
    std::string body;
    for (const auto& part : parts) {
        // In the body each boundary is preceded by two extra dashes, while the Content-Type header
        // below names it without them.
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
        if (!part.fileName.empty()) body += "; filename=\"" + part.fileName + "\"";
        body += "\r\n";
        if (!part.contentType.empty()) body += "Content-Type: " + part.contentType + "\r\n";
        // The first line break ends the part's headers; the last one belongs to the boundary that
        // follows and is not part of the value.
        body += "\r\n" + part.value + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return raw(method, target, body, "multipart/form-data; boundary=" + boundary, token);
}

std::string urlEncode(const std::string& value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Iterating as unsigned char keeps bytes from 0x80 up positive, so the shift below stays
    // within the 16 digits. Text in UTF-8 is encoded byte by byte.
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // For '=' (0x3D) the high half is 3 and the low half is 13, which gives "%3D".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace zano::testing
