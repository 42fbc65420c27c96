#pragma once

#include <QString>
#include <QStringList>
#include <QtMessageHandler>

// Records every qDebug/qInfo/qWarning line while it lives (and still prints them). One at a time.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return m_lines; }
    // Lines starting with `prefix`.
    QStringList linesStartingWith(const QString& prefix) const;
    int countStartingWith(const QString& prefix) const {
        return static_cast<int>(linesStartingWith(prefix).size());
    }
    void clear() { m_lines.clear(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message);

    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};
