#pragma once

#include "core/errors/error_text.h"

#include <QCoro/QCoroTask>

#include <concepts>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

// How an awaited task ended: its value, or the error it raised.
template <typename T>
struct Outcome {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::optional<Value> value;
    std::exception_ptr error;

    bool ok() const { return !error; }
    explicit operator bool() const { return ok(); }
    // The value; only after success.
    Value& operator*() { return *value; }
    const Value& operator*() const { return *value; }
    const Value* operator->() const { return &*value; }
    // The error's text form, in words (see errorText); empty on success.
    QString errorText() const { return error ? ::errorText(error) : QString(); }
    // The error as E, or none when there was none or it is of another type.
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
    // Raises the error again, if there was one.
    void rethrow() const {
        if (error) std::rethrow_exception(error);
    }
};

// Awaits the task `steps` makes and gives how it ended instead of raising its error. `steps` (a
// coroutine lambda for several steps that fail as one) is kept alive until its task has ended, so
// it may capture by reference.
//
//   const auto saved = co_await attempt([&]() -> QCoro::Task<> {
//       co_await service.updateBusinessProfile(businessId, fields);
//       co_await auth.refreshBusinessDetails();
//   });
template <std::invocable F>
auto attempt(F steps) -> QCoro::Task<Outcome<typename std::invoke_result_t<F&>::value_type>> {
    using T = typename std::invoke_result_t<F&>::value_type;
    Outcome<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await steps();
            outcome.value.emplace();
        } else {
            outcome.value.emplace(co_await steps());
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

// Awaits a task and gives how it ended instead of raising its error:
//
//   const Outcome<QList<BackendRecord>> branches = co_await attempt(service.getBranches(businessId));
//   if (!branches) {
//       showError(branches.errorText());
//       co_return;
//   }
//   show(*branches);
template <typename T>
QCoro::Task<Outcome<T>> attempt(QCoro::Task<T> task) {
    return attempt([task = std::move(task)]() mutable { return std::move(task); });
}
