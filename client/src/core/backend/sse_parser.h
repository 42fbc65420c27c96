#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// One dispatched server-sent event.
struct SseEvent {
    QString id;     // the last event id seen on the stream (it carries over to later events)
    QString event;  // the event type; "message" when the stream named none
    QString data;   // the data lines joined with line feeds

    friend bool operator==(const SseEvent&, const SseEvent&) = default;
};

// Reads an event stream (text/event-stream) incrementally: bytes go in as they arrive, in chunks
// of any size, and complete events come out. Lines may end in CR LF, LF or CR, also when a chunk
// ends between the CR and the LF; a UTF-8 sequence may be split across chunks.
class SseParser {
public:
    QList<SseEvent> feed(const QByteArray& chunk);

    // The reconnection time the stream asked for, in milliseconds.
    std::optional<int> retryMilliseconds() const { return m_retry; }
    const QString& lastEventId() const { return m_lastEventId; }

    // Forgets a partly received event and line, as when a new connection starts. The last event
    // id is kept, as the event-stream rules require.
    void resetStream();

private:
    void processLine(const QByteArray& line, QList<SseEvent>& events);
    void dispatch(QList<SseEvent>& events);

    QByteArray m_pending;
    bool m_skipLineFeed = false;
    bool m_atStreamStart = true;
    QString m_eventType;
    QString m_data;
    bool m_hasData = false;
    QString m_lastEventId;
    std::optional<int> m_retry;
};
