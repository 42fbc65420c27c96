#include "core/services/pending_sales_retry.h"

#include "core/async/attempt.h"
#include "core/services/pocketbase_service.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>

PendingSalesRetry::PendingSalesRetry(PocketBaseService& service, Send send, Waiting waiting, QObject* parent)
    : QObject(parent), m_service(service), m_send(std::move(send)), m_waiting(std::move(waiting)) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { check(); });
    connect(&m_service, &PocketBaseService::serverHeard, this, &PendingSalesRetry::heard);
    connect(&m_service, &PocketBaseService::pendingSalesChanged, this, &PendingSalesRetry::queueChanged);
    // Sales left from an earlier run are sent as soon as the server is known to answer.
    m_lastCount = m_waiting();
    schedule();
}

void PendingSalesRetry::setDelays(int firstMs, int longestMs) {
    m_firstDelayMs = firstMs;
    m_longestDelayMs = longestMs;
    m_delayMs = firstMs;
    if (m_timer.isActive()) m_timer.start(m_delayMs);
}

void PendingSalesRetry::heard(bool answered) {
    const bool cameBack = answered && m_unanswered;
    m_unanswered = !answered;
    if (cameBack) {
        m_delayMs = m_firstDelayMs;
        if (m_waiting() > 0) sendNow();
    } else if (!answered) {
        schedule();
    }
}

void PendingSalesRetry::queueChanged() {
    const int count = m_waiting();
    const bool grew = count > m_lastCount;
    m_lastCount = count;
    if (!grew) return;
    // A sale was just queued: the server did not answer it, or the device is offline.
    m_unanswered = true;
    m_delayMs = m_firstDelayMs;
    m_timer.stop();
    schedule();
}

void PendingSalesRetry::schedule() {
    if (m_timer.isActive() || m_sending || m_waiting() == 0) return;
    m_timer.start(m_delayMs);
}

QCoro::Task<void> PendingSalesRetry::check() {
    QPointer<PendingSalesRetry> self(this);
    if (m_waiting() == 0) co_return;
    const bool before = m_unanswered;
    m_unanswered = true;  // the check's answer is what counts now
    BackendClient* client = m_service.pb();
    if (!client) {
        m_unanswered = before;
        co_return;
    }
    const Outcome<void> answered = co_await attempt(client->checkHealth());
    if (!self) co_return;
    // heard() has run for the answer; on success it sent the queue already.
    if (!answered) {
        m_delayMs = std::min(m_delayMs * 2, m_longestDelayMs);
        qInfo().noquote()
            << QStringLiteral("🔄 Server not answering; next check in %1 s").arg(m_delayMs / 1000);
        schedule();
    }
}

QCoro::Task<void> PendingSalesRetry::sendNow() {
    if (m_sending) co_return;
    QPointer<PendingSalesRetry> self(this);
    m_sending = true;
    m_timer.stop();
    qInfo().noquote() << QStringLiteral("🔄 Server answers; sending waiting sales");
    co_await m_send();
    if (!self) co_return;
    m_sending = false;
    // Sales the server refused stay; they are tried again after the next pause.
    m_lastCount = m_waiting();
    if (m_lastCount > 0) {
        m_delayMs = std::min(m_delayMs * 2, m_longestDelayMs);
        schedule();
    }
}
