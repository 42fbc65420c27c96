/*
 * Cuts the incoming bytes into lines and gathers their fields until an empty line completes an
 * event. Bytes after the last line ending wait in m_pending for the next chunk, and text is
 * decoded only from whole lines, so a split UTF-8 sequence is joined first.
 */
#include "core/backend/sse_parser.h"

#include <algorithm>

namespace {

const QByteArray kByteOrderMark("\xEF\xBB\xBF");

}  // namespace

QList<SseEvent> SseParser::feed(const QByteArray& chunk) {
    QList<SseEvent> events;
    m_pending.append(chunk);
    if (m_atStreamStart) {
        // Wait until it is clear whether the stream starts with a byte order mark.
        if (m_pending.size() < kByteOrderMark.size() && kByteOrderMark.startsWith(m_pending)) return events;
        if (m_pending.startsWith(kByteOrderMark)) m_pending.remove(0, kByteOrderMark.size());
        m_atStreamStart = false;
    }

    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < m_pending.size(); ++i) {
        const char c = m_pending.at(i);
        if (m_skipLineFeed) {
            // A CR ends its line at once; an LF right after it belongs to the same ending, even at
            // the start of the next chunk, and would otherwise count as an empty line and dispatch
            // too early.
            m_skipLineFeed = false;
            if (c == '\n') {
                lineStart = i + 1;
                continue;
            }
        }
        if (c != '\r' && c != '\n') continue;
        processLine(m_pending.mid(lineStart, i - lineStart), events);
        m_skipLineFeed = c == '\r';
        lineStart = i + 1;
    }
    // After "data: a\nda", only "da" stays.
    m_pending.remove(0, lineStart);
    return events;
}

void SseParser::resetStream() {
    m_pending.clear();
    m_skipLineFeed = false;
    m_atStreamStart = true;
    m_eventType.clear();
    m_data.clear();
    m_hasData = false;
}

void SseParser::processLine(const QByteArray& line, QList<SseEvent>& events) {
    if (line.isEmpty()) {
        dispatch(events);
        return;
    }
    if (line.startsWith(':')) return;  // a comment

    const qsizetype colon = line.indexOf(':');
    const QByteArray field = colon < 0 ? line : line.left(colon);
    QByteArray value = colon < 0 ? QByteArray() : line.mid(colon + 1);
    // Only one space is dropped: "data:  x" with two gives " x".
    if (value.startsWith(' ')) value.remove(0, 1);

    if (field == "event") {
        m_eventType = QString::fromUtf8(value);
    } else if (field == "data") {
        // The flag, not the text, tells whether a data line came, so two empty ones yield a single
        // line feed.
        if (m_hasData) m_data += u'\n';
        m_data += QString::fromUtf8(value);
        m_hasData = true;
    } else if (field == "id") {
        if (!value.contains('\0')) m_lastEventId = QString::fromUtf8(value);
    } else if (field == "retry") {
        bool ok = false;
        const int milliseconds = value.toInt(&ok);
        // toInt alone would accept a sign, as in "+5"; a rejected or overflowing value leaves the
        // earlier one.
        const bool digitsOnly = !value.isEmpty() && std::all_of(value.begin(), value.end(),
                                                                [](char d) { return d >= '0' && d <= '9'; });
        if (ok && digitsOnly) m_retry = milliseconds;
    }
}

void SseParser::dispatch(QList<SseEvent>& events) {
    // Without data no event comes out and its type is forgotten, yet an id it carried remains.
    if (m_hasData) {
        const QString type = m_eventType.isEmpty() ? QStringLiteral("message") : m_eventType;
        events.append(SseEvent{m_lastEventId, type, m_data});
    }
    m_eventType.clear();
    m_data.clear();
    m_hasData = false;
}
