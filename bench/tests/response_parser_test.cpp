// The load generator counts a request as answered only when the parser says the response is complete,
// so a parser that ends early or late skews every figure. Each case is fed whole and split at every
// byte boundary.

#include "response_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zano::bench::ResponseParser;

namespace {

// One row: the bytes on the wire and what the parser must report for them. `wire` may run on into
// a second response, whose length is then given in `trailing`.
struct Case {
    const char* name;
    std::string wire;
    bool closeAtEnd;  // the server closes the connection after the bytes
    int status;
    std::string body;
    bool keepAlive;
    std::size_t trailing;  // bytes after this response that belong to the next one
};

const std::vector<Case>& cases() {
    // The rows cover the ways a body can end: by length, by the zero chunk and its trailer, by a
    // status that has no body, and by the close. In the last row the second response takes 17 + 19
    // + 2 + 1 = 39 bytes, hence its `trailing`.
    static const std::vector<Case> all = {
        {"content-length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, 200, "hello", true, 0},
        {"header names in any case", "HTTP/1.1 201 Created\r\ncOnTeNt-LeNgTh: 2\r\n\r\nok", false, 201, "ok",
         true, 0},
        {"connection close", "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 2\r\n\r\n{}",
         false, 404, "{}", false, 0},
        {"chunked with extension and trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4;x=y\r\nabcd\r\n3\r\nefg\r\n0\r\nX-T: "
         "1\r\n\r\n",
         false, 200, "abcdefg", true, 0},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", false, 204, "", true, 0},
        {"empty body by length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, 200, "", true, 0},
        {"body until the connection closes", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nstream data",
         true, 200, "stream data", false, 0},
        {"HTTP/1.0 closes by default", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx", false, 200, "x",
         false, 0},
        {"a following response is left alone",
         "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nxHTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\ny", false,
         200, "x", true, 39},
    };
    return all;
}

// The second part is held back once the parser has finished, since those bytes belong to the next
// response. In the last case, a split at 60 offers 60 bytes and the parser must take 39.
void feedAll(ResponseParser& parser, const std::string& wire, std::size_t split, std::size_t& consumed) {
    consumed = 0;
    const std::size_t first = std::min(split, wire.size());
    consumed += parser.feed(wire.data(), first);
    if (!parser.complete() && !parser.failed())
        consumed += parser.feed(wire.data() + first, wire.size() - first);
}

TEST(ResponseParser, CompletesExactlyAtTheEndOfEachResponseWhereverReadsSplitIt) {
    for (const auto& c : cases()) {
        // Both ends are included: 0 starts with an empty read and the full size hands over
        // everything at once.
        for (std::size_t split = 0; split <= c.wire.size(); ++split) {
            SCOPED_TRACE(std::string(c.name) + " split at " + std::to_string(split));
            ResponseParser parser(true);
            std::size_t consumed = 0;
            feedAll(parser, c.wire, split, consumed);
            // Without a length or chunks, the close alone marks the end, so the parser must still
            // be waiting when the bytes run out.
            if (c.closeAtEnd) {
                EXPECT_FALSE(parser.complete());
                parser.endOfStream();
            }
            ASSERT_TRUE(parser.complete());
            EXPECT_EQ(parser.status(), c.status);
            EXPECT_EQ(parser.body(), c.body);
            EXPECT_EQ(parser.keepAlive(), c.keepAlive);
            // Shows that the parser stops at its own response and leaves the following bytes to
            // the caller.
            if (!c.closeAtEnd) {
                EXPECT_EQ(consumed, c.wire.size() - c.trailing);
            }
        }
    }
}

TEST(ResponseParser, IsNotCompleteBeforeTheLastByte) {
    for (const auto& c : cases()) {
        // Such a body has no last byte that the parser could recognise, so holding one back would
        // prove nothing.
        if (c.closeAtEnd) continue;
        SCOPED_TRACE(c.name);
        ResponseParser parser;
        // Stops one byte short of the first response's end: "hell" of "hello", or the blank line
        // without its line feed where there is no body.
        parser.feed(c.wire.data(), c.wire.size() - c.trailing - 1);
        EXPECT_FALSE(parser.complete());
        EXPECT_FALSE(parser.failed());
    }
}

// The failure has to show from the bytes alone, as endOfStream is not called. In the chunk case
// the headers are valid and the size line "zz" is what breaks it.
TEST(ResponseParser, ReportsBrokenResponsesAsFailures) {
    const std::vector<std::pair<const char*, std::string>> broken = {
        {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n"},
        {"status not a number", "HTTP/1.1 abc OK\r\n\r\n"},
        {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n"},
        {"bad chunk size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
    };
    for (const auto& [name, wire] : broken) {
        SCOPED_TRACE(name);
        ResponseParser parser;
        parser.feed(wire.data(), wire.size());
        EXPECT_TRUE(parser.failed());
    }
}

// 5 of the 10 announced bytes arrive. With a length given, the close must not pass for a normal
// end, unlike the body that runs until the close.
TEST(ResponseParser, ConnectionClosedMidBodyIsAFailure) {
    const std::string wire = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort";
    ResponseParser parser;
    parser.feed(wire.data(), wire.size());
    parser.endOfStream();
    EXPECT_TRUE(parser.failed());
    EXPECT_FALSE(parser.complete());
}

TEST(ResponseParser, ResetReadsTheNextResponseOnTheSameConnection) {
    const std::string wire =
        "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nxHTTP/1.1 500 Oops\r\nContent-Length: 1\r\n\r\ny";
    ResponseParser parser(true);
    const auto used = parser.feed(wire.data(), wire.size());
    ASSERT_TRUE(parser.complete());
    // Clears the finished response before the rest is fed from offset `used`. A body of "y" and
    // not "xy", with status 500, shows that nothing of the first one remains.
    parser.reset();
    parser.feed(wire.data() + used, wire.size() - used);
    ASSERT_TRUE(parser.complete());
    EXPECT_EQ(parser.status(), 500);
    EXPECT_EQ(parser.body(), "y");
}

}  // namespace
