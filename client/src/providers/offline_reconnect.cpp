/*
 * Repeats a sign-in attempt until it reports that no further try is needed, waiting longer after
 * each failure. A try starts when the single-shot timer fires or when the service hears the server
 * again after silence, and m_trying keeps the two from overlapping.
 */
#include "providers/offline_reconnect.h"

#include "core/services/pocketbase_service.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>

OfflineReconnect::OfflineReconnect(PocketBaseService& service, TryOnline tryOnline, QObject* parent)
    : QObject(parent), m_service(service), m_tryOnline(std::move(tryOnline)) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { tryNow(); });
    connect(&m_service, &PocketBaseService::serverHeard, this, &OfflineReconnect::heard);
}

void OfflineReconnect::start() {
    m_watching = true;
    // Treats the server as silent, so the first answer heard triggers a try without waiting for
    // the timer.
    m_unanswered = true;
    m_delayMs = m_firstDelayMs;
    if (!m_trying) m_timer.start(m_delayMs);
}

void OfflineReconnect::stop() {
    m_watching = false;
    m_timer.stop();
}

void OfflineReconnect::setDelays(int firstMs, int longestMs) {
    m_firstDelayMs = firstMs;
    m_longestDelayMs = longestMs;
    m_delayMs = firstMs;
    if (m_timer.isActive()) m_timer.start(m_delayMs);
}

void OfflineReconnect::heard(bool answered) {
    const bool cameBack = answered && m_unanswered;
    m_unanswered = !answered;
    if (cameBack && m_watching && !m_trying) tryNow();
}

QCoro::Task<void> OfflineReconnect::tryNow() {
    if (!m_watching || m_trying) co_return;
    QPointer<OfflineReconnect> self(this);
    m_trying = true;
    m_timer.stop();
    const bool done = co_await m_tryOnline();
    // The attempt may outlast this object, so no member is touched before this check.
    if (!self) co_return;
    m_trying = false;
    if (done) {
        stop();
        co_return;
    }
    if (!m_watching) co_return;
    // With delays of 1000 and 3000 ms, the waits are 1000, 2000, then 3000 each time.
    m_delayMs = std::min(m_delayMs * 2, m_longestDelayMs);
    qInfo().noquote()
        << QStringLiteral("🔄 Server not answering the sign-in; next try in %1 s").arg(m_delayMs / 1000.0);
    m_timer.start(m_delayMs);
}
