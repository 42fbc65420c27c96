#pragma once

// Watching a coroutine from a test: start it, let the event loop run, then read what it gave.
// Unlike runTask() of the test support, nothing blocks here: the test goes on driving the
// widgets (answering the dialog the task waits for) and waits for `done` with QTRY_*.
//
//   auto watched = watch(dialog.askAsync(…));
//   QTRY_VERIFY(watched->done);
//   QCOMPARE(watched->value, true);

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

template <typename T>
struct TaskWatch {
    bool done = false;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;

    // Rethrows the task's error, if it failed.
    void rethrow() const {
        if (error) std::rethrow_exception(error);
    }
};

template <typename T>
QCoro::Task<> collectIntoWatch(QCoro::Task<T> task, std::shared_ptr<TaskWatch<T>> watched) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            watched->value = true;
        } else {
            watched->value = co_await task;
        }
    } catch (...) {
        watched->error = std::current_exception();
    }
    watched->done = true;
}

template <typename T>
std::shared_ptr<TaskWatch<T>> watch(QCoro::Task<T> task) {
    auto watched = std::make_shared<TaskWatch<T>>();
    collectIntoWatch(std::move(task), watched);
    return watched;
}
