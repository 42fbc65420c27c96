#pragma once

#include <coroutine>

// A one-shot event a coroutine can co_await: it resumes once complete() has been called.
// The resumption is queued on the event loop, so the coroutine never runs inside the code that
// called complete() (a signal handler, a destructor). Completing twice is harmless.
class Completion {
public:
    Completion() = default;
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;

    void complete();
    bool isComplete() const { return m_complete; }

    auto operator co_await() noexcept {
        struct Awaiter {
            Completion* completion;
            bool await_ready() const noexcept { return completion->m_complete; }
            void await_suspend(std::coroutine_handle<> waiter) noexcept { completion->m_waiter = waiter; }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

private:
    bool m_complete = false;
    std::coroutine_handle<> m_waiter;
};
