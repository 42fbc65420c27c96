#pragma once
// Incremental HTTP/1.1 response parser: fed whatever a read returned, it tells when one response is
// complete. Bodies may be delimited by Content-Length, chunked encoding or the end of the connection.

#include <cstddef>
#include <string>

namespace zano::bench {

class ResponseParser {
public:
    explicit ResponseParser(bool keepBody = false) : m_keepBody(keepBody) {}

    // Consumes up to n bytes and returns how many were used; stops at the end of one response.
    std::size_t feed(const char* data, std::size_t n);
    // The peer closed the connection: completes a body that runs to the end of the connection.
    void endOfStream();

    bool complete() const { return m_state == State::Done; }
    bool failed() const { return m_state == State::Failed; }
    // True when the head has been read and the body runs until the connection closes.
    bool bodyUntilClose() const { return m_state == State::BodyUntilClose; }
    int status() const { return m_status; }
    // Whether the server keeps the connection open after this response.
    bool keepAlive() const { return m_keepAlive; }
    const std::string& body() const { return m_body; }

    void reset();

private:
    enum class State {
        Head,
        Body,
        ChunkSize,
        ChunkData,
        ChunkDataEnd,
        Trailer,
        BodyUntilClose,
        Done,
        Failed
    };

    bool parseHead();
    void takeBody(const char* data, std::size_t n);

    bool m_keepBody;
    State m_state = State::Head;
    std::string m_head;  // head bytes, or the current chunk-size / trailer line
    std::string m_body;
    int m_status = 0;
    bool m_keepAlive = true;
    std::size_t m_remaining = 0;
    std::size_t m_headScanFrom = 0;
};

}  // namespace zano::bench
