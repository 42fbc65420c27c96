/*
 * Runs two single-shot timers against a reply, one for connecting and one for the time without
 * progress. The reply's signals stop the first and restart the second; whichever runs out records
 * its limit and aborts the reply.
 */
#include "core/backend/request_watchdog.h"

#include <QNetworkReply>

RequestWatchdog::RequestWatchdog(QNetworkReply* reply, RequestLimits limits)
    : QObject(reply), m_reply(reply), m_limits(limits) {
    m_connect.setSingleShot(true);
    m_silence.setSingleShot(true);
    connect(&m_connect, &QTimer::timeout, this, [this] { expire(Expiry::Connect); });
    connect(&m_silence, &QTimer::timeout, this, [this] { expire(Expiry::Silence); });

    if (m_limits.connectMs > 0) {
        connect(reply, &QNetworkReply::socketStartedConnecting, this,
                [this] { m_connect.start(m_limits.connectMs); });
    }
    // Any of these means the connection stands.
    connect(reply, &QNetworkReply::requestSent, this, &RequestWatchdog::connected);
    connect(reply, &QNetworkReply::encrypted, this, &RequestWatchdog::connected);
    connect(reply, &QNetworkReply::metaDataChanged, this, &RequestWatchdog::connected);
    connect(reply, &QNetworkReply::readyRead, this, &RequestWatchdog::connected);
    // A report of zero bytes sent does not prove a connection.
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
        if (sent > 0) connected();
    });
    connect(reply, &QNetworkReply::downloadProgress, this, &RequestWatchdog::progressed);
    connect(reply, &QNetworkReply::finished, this, [this] {
        m_connect.stop();
        m_silence.stop();
    });
    // Silence is counted from construction, so it also covers the time before connecting.
    progressed();
}

void RequestWatchdog::connected() {
    m_connect.stop();
    progressed();
}

void RequestWatchdog::progressed() {
    // After an expiry, signals set off by the abort must not start the timer again.
    if (m_limits.silenceMs > 0 && !m_expired) m_silence.start(m_limits.silenceMs);
}

void RequestWatchdog::expire(Expiry expiry) {
    if (m_expired || m_reply->isFinished()) return;
    m_connect.stop();
    m_silence.stop();
    // Set before abort, so that handlers of the resulting finished signal can already read the
    // reason.
    m_expired = expiry;
    m_reply->abort();
}
