#pragma once

#include "core/errors/error_text.h"

#include <QCoreApplication>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

// How a task ended: its value, or the error it raised.
template <typename T>
struct TaskOutcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::optional<Value> value;
    std::exception_ptr error;

    bool ok() const { return !error; }
    // The error's text form ("Exception: …", "ClientException: …"); empty on success.
    QString errorText() const { return error ? ::errorText(error) : QString(); }
    // The error as E, or null when there was none or it is of another type.
    template <typename E>
    std::optional<E> errorAs() const {
        try {
            if (error) std::rethrow_exception(error);
        } catch (const E& e) {
            return e;
        } catch (...) {
        }
        return std::nullopt;
    }
};

namespace task_runner_detail {

template <typename T>
QCoro::Task<TaskOutcome<T>> capture(QCoro::Task<T> task) {
    TaskOutcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            outcome.value.emplace();
        } else {
            outcome.value.emplace(co_await task);
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

}  // namespace task_runner_detail

constexpr int kTaskTimeoutMs = 60000;

// Runs a task to its end in a nested event loop and says how it ended. A task that never ends
// aborts the test program after kTaskTimeoutMs instead of hanging it.
template <typename T>
TaskOutcome<T> runTask(QCoro::Task<T>&& task) {
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout,
                     [] { qFatal("A task did not finish within %d ms", kTaskTimeoutMs); });
    watchdog.start(kTaskTimeoutMs);
    return QCoro::waitFor(task_runner_detail::capture(std::move(task)));
}

// Runs a task that must succeed (test set-up); throws std::runtime_error with the error's text
// otherwise, which Qt Test reports as a failure of the running test.
template <typename T>
auto mustRun(QCoro::Task<T>&& task) {
    TaskOutcome<T> outcome = runTask(std::move(task));
    if (!outcome.ok()) throw std::runtime_error(outcome.errorText().toStdString());
    if constexpr (!std::is_void_v<T>) return std::move(*outcome.value);
}
