#pragma once

// Watching a coroutine from a test: start it, let the event loop run, then read what it gave.
// Unlike runTask() of the test support, nothing blocks here: the test goes on driving the
// widgets (answering the dialog the task waits for) and waits for `done` with QTRY_*.
//
//   auto watched = watch(dialog.askAsync(…));
//   QTRY_VERIFY(watched->done);
//   QCOMPARE(watched->value, true);

#include "core/async/attempt.h"

#include <QCoro/QCoroTask>

#include <memory>

// How the task ended (its value, error, rethrow()), readable once `done`.
template <typename T>
struct TaskWatch : Outcome<T> {
    bool done = false;
};

template <typename T>
QCoro::Task<> collectIntoWatch(QCoro::Task<T> task, std::shared_ptr<TaskWatch<T>> watched) {
    static_cast<Outcome<T>&>(*watched) = co_await attempt(std::move(task));
    watched->done = true;
}

template <typename T>
std::shared_ptr<TaskWatch<T>> watch(QCoro::Task<T> task) {
    auto watched = std::make_shared<TaskWatch<T>>();
    collectIntoWatch(std::move(task), watched);
    return watched;
}
