#pragma once

#include "core/async/attempt.h"

#include <QCoreApplication>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <stdexcept>
#include <type_traits>

constexpr int kTaskTimeoutMs = 60000;

// Runs a task to its end in a nested event loop and says how it ended. A task that never ends
// aborts the test program after kTaskTimeoutMs instead of hanging it.
template <typename T>
Outcome<T> runTask(QCoro::Task<T>&& task) {
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout,
                     [] { qFatal("A task did not finish within %d ms", kTaskTimeoutMs); });
    watchdog.start(kTaskTimeoutMs);
    return QCoro::waitFor(attempt(std::move(task)));
}

// Runs a task that must succeed (test set-up); throws std::runtime_error with the error's text
// otherwise, which Qt Test reports as a failure of the running test.
template <typename T>
auto mustRun(QCoro::Task<T>&& task) {
    Outcome<T> outcome = runTask(std::move(task));
    if (!outcome.ok()) throw std::runtime_error(outcome.errorText().toStdString());
    if constexpr (!std::is_void_v<T>) return std::move(*outcome.value);
}
