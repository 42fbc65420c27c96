/*
 * Turns the bytes of a connection into one parsed response at a time, however the reads cut them.
 * A state machine in feed collects the head, lets parseHead choose how the body is delimited, and
 * then works through that body until it is done or has failed, where it stops taking input. Bytes
 * beyond a finished response are left to the caller, who sees them from the returned count and
 * must call reset before feeding the next response. A body that runs to the close of the
 * connection completes only through endOfStream.
 */
#include "response_parser.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <string_view>

namespace zano::bench {

namespace {

// A head still without its blank line after more than this many bytes fails the response.
constexpr std::size_t kMaxHead = 64 * 1024;

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool containsIgnoreCase(std::string_view haystack, std::string_view needle) {
    if (needle.size() > haystack.size()) return false;
    for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i)
        if (equalsIgnoreCase(haystack.substr(i, needle.size()), needle)) return true;
    return false;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Reads one CRLF-terminated line into `line`; returns bytes used and whether the line is complete.
std::size_t takeLine(const char* data, std::size_t n, std::string& line, bool& done) {
    // Without a newline all n bytes are kept in `line`, so the next call appends the rest; the
    // caller clears `line` once it is complete.
    const char* nl = static_cast<const char*>(std::memchr(data, '\n', n));
    const std::size_t used = nl ? static_cast<std::size_t>(nl - data) + 1 : n;
    line.append(data, used);
    done = nl != nullptr;
    return used;
}

}  // namespace

void ResponseParser::reset() {
    m_state = State::Head;
    m_head.clear();
    m_body.clear();
    m_status = 0;
    m_keepAlive = true;
    m_remaining = 0;
    m_headScanFrom = 0;
}

void ResponseParser::takeBody(const char* data, std::size_t n) {
    if (m_keepBody) m_body.append(data, n);
}

// Expects m_head to hold the whole head up to and including the blank line, so a line end is
// always found; feed cuts it to that length first.
bool ResponseParser::parseHead() {
    std::string_view head(m_head);
    const auto firstEnd = head.find("\r\n");
    const auto statusLine = head.substr(0, firstEnd);
    // "HTTP/1.1 200 OK"
    if (statusLine.size() < 12 || statusLine.substr(0, 5) != "HTTP/") return false;
    const bool http10 = statusLine.substr(5, 3) == "1.0";
    const auto space = statusLine.find(' ');
    if (space == std::string_view::npos) return false;
    auto [p, ec] =
        std::from_chars(statusLine.data() + space + 1, statusLine.data() + statusLine.size(), m_status);
    if (ec != std::errc()) return false;

    // HTTP/1.1 keeps the connection open by default and 1.0 closes it; a Connection header below
    // can override either.
    m_keepAlive = !http10;
    bool chunked = false;
    bool haveLength = false;
    std::size_t length = 0;
    std::size_t pos = firstEnd + 2;
    while (pos < head.size()) {
        const auto end = head.find("\r\n", pos);
        const auto line = head.substr(pos, end - pos);
        pos = end + 2;
        if (line.empty()) break;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const auto name = line.substr(0, colon);
        const auto value = trim(line.substr(colon + 1));
        if (equalsIgnoreCase(name, "content-length")) {
            auto [q, lec] = std::from_chars(value.data(), value.data() + value.size(), length);
            if (lec != std::errc()) return false;
            haveLength = true;
        } else if (equalsIgnoreCase(name, "transfer-encoding")) {
            chunked = containsIgnoreCase(value, "chunked");
        } else if (equalsIgnoreCase(name, "connection")) {
            if (containsIgnoreCase(value, "close")) m_keepAlive = false;
            if (containsIgnoreCase(value, "keep-alive")) m_keepAlive = true;
        }
    }
    // These statuses carry no body, whatever the headers say. A 304 may state the length of a body
    // it does not send, and waiting for those bytes would stall the reader.
    const bool noBody = m_status == 204 || m_status == 304 || (m_status >= 100 && m_status < 200);
    if (noBody) {
        m_state = State::Done;
    } else if (chunked) {
        // Chunked encoding takes precedence over a Content-Length that was also sent.
        m_state = State::ChunkSize;
    } else if (haveLength) {
        m_remaining = length;
        // A zero length must finish here: feed runs a state only while input is left, so Body
        // would wait for a byte that never comes.
        m_state = length == 0 ? State::Done : State::Body;
    } else {
        // Only the close marks the end of this body, so the connection can't be reused even if the
        // header said keep-alive.
        m_keepAlive = false;
        m_state = State::BodyUntilClose;
    }
    // The chunk states collect their lines in m_head and need it empty. The views taken above
    // point into it and must not be used after this.
    m_head.clear();
    return true;
}

std::size_t ResponseParser::feed(const char* data, std::size_t n) {
    std::size_t used = 0;
    while (used < n && m_state != State::Done && m_state != State::Failed) {
        const char* at = data + used;
        const std::size_t left = n - used;
        switch (m_state) {
            case State::Head: {
                m_head.append(at, left);
                const auto end = m_head.find("\r\n\r\n", m_headScanFrom);
                if (end == std::string::npos) {
                    // The last 3 bytes may be the start of the blank line, as when "\r\n\r" ends
                    // one read and "\n" opens the next, so the search resumes there instead of
                    // from the beginning.
                    m_headScanFrom = m_head.size() >= 3 ? m_head.size() - 3 : 0;
                    used = n;
                    if (m_head.size() > kMaxHead) m_state = State::Failed;
                    break;
                }
                const std::size_t headLength = end + 4;
                // Subtracts what earlier feeds had stored. With 90 bytes stored, 50 arriving and a
                // head of 100, this is 100 - (140 - 50) = 10; the other 40 bytes go to the next
                // state.
                const std::size_t fromThisFeed = headLength - (m_head.size() - left);
                m_head.resize(headLength);
                used += fromThisFeed;
                if (!parseHead()) m_state = State::Failed;
                break;
            }
            case State::Body: {
                const std::size_t take = std::min(left, m_remaining);
                takeBody(at, take);
                m_remaining -= take;
                used += take;
                if (m_remaining == 0) m_state = State::Done;
                break;
            }
            case State::ChunkSize: {
                bool done = false;
                used += takeLine(at, left, m_head, done);
                if (!done) break;
                std::size_t size = 0;
                // The size is hexadecimal, so "1a\r\n" gives 26. Parsing stops at the first other
                // character, which skips the line end and any extension after a semicolon.
                auto [q, ec] = std::from_chars(m_head.data(), m_head.data() + m_head.size(), size, 16);
                m_head.clear();
                if (ec != std::errc()) {
                    m_state = State::Failed;
                } else if (size == 0) {
                    m_state = State::Trailer;
                } else {
                    m_remaining = size;
                    m_state = State::ChunkData;
                }
                break;
            }
            case State::ChunkData: {
                const std::size_t take = std::min(left, m_remaining);
                takeBody(at, take);
                m_remaining -= take;
                used += take;
                if (m_remaining == 0) m_state = State::ChunkDataEnd;
                break;
            }
            case State::ChunkDataEnd: {
                bool done = false;
                // The line end after a chunk's data is not part of the body. Left in place, it
                // would be read as the next size line and fail there.
                used += takeLine(at, left, m_head, done);
                if (done) {
                    m_head.clear();
                    m_state = State::ChunkSize;
                }
                break;
            }
            case State::Trailer: {
                bool done = false;
                used += takeLine(at, left, m_head, done);
                if (!done) break;
                // Trailer fields are dropped unread; the first blank line ends the response.
                const bool blank = m_head == "\r\n" || m_head == "\n";
                m_head.clear();
                if (blank) m_state = State::Done;
                break;
            }
            case State::BodyUntilClose:
                takeBody(at, left);
                used = n;
                break;
            case State::Done:
            case State::Failed:
                break;
        }
    }
    return used;
}

// A close in any other unfinished state means the response was cut short, or never began, and
// counts as failed.
void ResponseParser::endOfStream() {
    if (m_state == State::BodyUntilClose)
        m_state = State::Done;
    else if (m_state != State::Done)
        m_state = State::Failed;
}

}  // namespace zano::bench
