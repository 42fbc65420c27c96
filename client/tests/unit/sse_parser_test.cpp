/*
 * Feeds server-sent event streams to the parser and compares the events it returns, written as
 * short text lines. The parser keeps unfinished input between calls, so the table of streams is
 * run through several chunk sizes, and separate tests look at what is held back, kept or dropped
 * between calls.
 */
#include "core/backend/sse_parser.h"

#include <QtTest>

namespace {

// Events as "id|type|data", data line feeds shown as "\n".
QStringList describe(const QList<SseEvent>& events) {
    QStringList lines;
    for (const SseEvent& event : events) {
        QString data = event.data;
        // Makes line feeds visible, so that expected values can stay on one line.
        data.replace(u'\n', QStringLiteral("\\n"));
        lines << event.id + u'|' + event.event + u'|' + data;
    }
    return lines;
}

// Feeds the stream in pieces of `chunkSize` bytes (0: all at once) and collects every event.
QList<SseEvent> parseInChunks(const QByteArray& stream, int chunkSize) {
    // One parser has to see all the pieces, because a line, a character or a line end may be cut
    // between two calls.
    SseParser parser;
    QList<SseEvent> events;
    // Size 0 must leave here: the loop below would never move forward with a step of 0.
    if (chunkSize == 0) return parser.feed(stream);
    for (qsizetype at = 0; at < stream.size(); at += chunkSize)
        events += parser.feed(stream.mid(at, chunkSize));
    return events;
}

}  // namespace

class SseParserTest : public QObject {
    Q_OBJECT

private slots:
    void parsesStream_data();
    void parsesStream();
    void holdsBackIncompleteEvent();
    void readsRetry();
    void resetDropsPartialEventKeepsLastId();
};

void SseParserTest::parsesStream_data() {
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("connect event as the server sends it")
        << QByteArray("id:abc\nevent:PB_CONNECT\ndata:{\"clientId\":\"abc\"}\n\n")
        << QStringList{R"(abc|PB_CONNECT|{"clientId":"abc"})"};
    QTest::newRow("one space after the colon is dropped, a second kept")
        << QByteArray("event: x\ndata:  two\n\n") << QStringList{"|x| two"};
    QTest::newRow("CR LF line ends") << QByteArray("event:x\r\ndata:1\r\n\r\n") << QStringList{"|x|1"};
    QTest::newRow("CR line ends") << QByteArray("event:x\rdata:1\r\r") << QStringList{"|x|1"};
    QTest::newRow("data lines joined") << QByteArray("data:a\ndata:b\n\n") << QStringList{R"(|message|a\nb)"};
    // A field name without a colon counts as a field with an empty value, so there is data, though
    // empty, and an event is due. Its type falls back to message.
    QTest::newRow("empty data line still dispatches") << QByteArray("data\n\n") << QStringList{"|message|"};
    // The blank line ends the first event without data; its type x must not leak into the next
    // one.
    QTest::newRow("no data: nothing dispatched, type reset")
        << QByteArray("event:x\n\ndata:1\n\n") << QStringList{"|message|1"};
    QTest::newRow("comments ignored") << QByteArray(": keep-alive\ndata:1\n\n") << QStringList{"|message|1"};
    QTest::newRow("unknown fields ignored") << QByteArray("foo:bar\ndata:1\n\n") << QStringList{"|message|1"};
    // The id stays in force until another one arrives, unlike type and data, which start afresh
    // with each event.
    QTest::newRow("id carries over") << QByteArray("id:7\ndata:a\n\ndata:b\n\n")
                                     << QStringList{"7|message|a", "7|message|b"};
    // The NUL is added as a separate piece, since a byte array made from a C string would stop at
    // it. The refused id leaves the earlier 1 in force.
    QTest::newRow("id with NUL ignored")
        << QByteArray("id:1\ndata:a\n\nid:2") + QByteArray(1, '\0') + QByteArray("x\ndata:b\n\n")
        << QStringList{"1|message|a", "1|message|b"};
    // The literal is split because a hex escape takes in every hex digit after it: the d and a of
    // data would otherwise join \xBF.
    QTest::newRow("byte order mark skipped") << QByteArray(
                                                    "\xEF\xBB\xBF"
                                                    "data:1\n\n")
                                             << QStringList{"|message|1"};
    QTest::newRow("UTF-8 text") << QByteArray("data:caf\xC3\xA9 \xE2\x9C\x85\n\n")
                                << QStringList{"|message|café ✅"};
    QTest::newRow("colon inside the value kept")
        << QByteArray("event:items/*?options=%7B%7D\ndata:{\"a\":\"b:c\"}\n\n")
        << QStringList{R"(|items/*?options=%7B%7D|{"a":"b:c"})"};
    QTest::newRow("two events") << QByteArray("event:a\ndata:1\n\nevent:b\ndata:2\n\n")
                                << QStringList{"|a|1", "|b|2"};
}

void SseParserTest::parsesStream() {
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, expected);
    // Every chunking must give the same events: whole, byte by byte (splitting CR LF pairs and
    // UTF-8 sequences), and in odd-sized pieces.
    for (const int chunkSize : {0, 1, 2, 3, 7}) {
        // Size 2 parts the first CR LF of the CR LF row, at bytes 7 and 8, and size 3 parts the
        // two bytes of é in the UTF-8 row, at bytes 8 and 9.
        QCOMPARE(describe(parseInChunks(stream, chunkSize)), expected);
    }
}

void SseParserTest::holdsBackIncompleteEvent() {
    SseParser parser;
    // Both lines are complete, but the blank line that ends the event has yet to come.
    QVERIFY(parser.feed("event:a\ndata:1\n").isEmpty());
    // A lone CR already makes the blank line, so the event comes at once, without waiting to see
    // whether an LF follows.
    QVERIFY(parser.feed("\r").size() == 1);
    // The LF after that CR is part of the same line end, not a second (empty) line.
    QVERIFY(parser.feed("\ndata:2").isEmpty());
    // The first LF ends the data line held from the last call and the second sends the event. The
    // type is message, as a went with the event before.
    QCOMPARE(describe(parser.feed("\n\n")), QStringList{"|message|2"});
}

void SseParserTest::readsRetry() {
    SseParser parser;
    // A value that is not all digits is ignored as a whole: 12a neither becomes 12 nor clears the
    // 1500 read before.
    parser.feed("retry:1500\n\nretry:12a\n\n");
    QCOMPARE(parser.retryMilliseconds(), std::optional<int>(1500));
}

void SseParserTest::resetDropsPartialEventKeepsLastId() {
    SseParser parser;
    QVERIFY(parser.feed("id:9\ndata:half").isEmpty());
    // Stands for a new connection. Without the reset the held text would run on as half followed
    // by data:new. The id line was complete, so 9 stays, which is what a client reports when it
    // reconnects.
    parser.resetStream();
    QCOMPARE(describe(parser.feed("data:new\n\n")), QStringList{"9|message|new"});
}

QTEST_GUILESS_MAIN(SseParserTest)
#include "sse_parser_test.moc"
