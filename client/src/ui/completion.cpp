/*
 * Records completion once and hands a coroutine that is already waiting to the application's event
 * loop.
 */
#include "ui/completion.h"

#include <QCoreApplication>
#include <QMetaObject>

void Completion::complete() {
    if (m_complete) return;
    m_complete = true;
    if (!m_waiter) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [waiter = m_waiter] { waiter.resume(); }, Qt::QueuedConnection);
}
