#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

// Runs the event loop until `done` holds; false after `timeoutMs`. The loop sleeps between events
// (a short tick wakes it to look at `done`), so the benchmark takes no processor time from the
// client's network thread or the server it measures on a machine with few cores.
template <typename Done>
bool waitFor(Done done, int timeoutMs = 300000) {
    QElapsedTimer clock;
    clock.start();
    QTimer tick;
    tick.start(2);
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}
