/*
 * Collects Qt's log messages through a process-wide message handler. The handler is a static
 * function with no object of its own, so it finds the capture through g_active and then passes the
 * message on to the handler installed before.
 */
#include "log_capture.h"

namespace {

LogCapture* g_active = nullptr;

}  // namespace

LogCapture::LogCapture() {
    Q_ASSERT(!g_active);
    // Set before the handler is installed, so that no message finds it without a capture.
    g_active = this;
    m_previous = qInstallMessageHandler(&LogCapture::handle);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(m_previous);
    g_active = nullptr;
}

QStringList LogCapture::linesStartingWith(const QString& prefix) const {
    QStringList found;
    for (const QString& line : m_lines)
        if (line.startsWith(prefix)) found << line;
    return found;
}

void LogCapture::handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (g_active) {
        g_active->m_lines << message;
        if (g_active->m_previous) g_active->m_previous(type, context, message);
    }
}
