#pragma once
// Failed sign-ins counted per identity and per address: past a few free failures each further one
// locks the key for twice as long as the last, up to a cap, so that guessing a password slows to a
// crawl. A lock refuses every sign-in for its key, the right password included, until it ends.

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace zano::api {

class SignInLimiter {
public:
    using Clock = std::chrono::steady_clock;

    struct Policy {
        int freeFailures = 5;               // before the first lock
        std::chrono::seconds firstLock{1};  // doubled with each failure after that
        std::chrono::seconds longestLock{15 * 60};
        std::chrono::seconds forgetAfter{60 * 60};  // quiet time after which failures are forgotten
        std::size_t maxKeys = 100000;               // memory bound; unlocked keys go first
    };

    SignInLimiter(Policy policy, std::function<Clock::time_point()> now = Clock::now)
        : m_policy(policy), m_now(std::move(now)) {}

    // The time left on `key`'s lock, when it is locked.
    std::optional<std::chrono::seconds> lockedFor(const std::string& key);
    // Counts a failure; returns the lock it started, when it started one.
    std::optional<std::chrono::seconds> failed(const std::string& key);
    void succeeded(const std::string& key);

private:
    struct Entry {
        int failures = 0;
        Clock::time_point lastFailure;
        Clock::time_point lockedUntil;
    };
    void makeRoom(Clock::time_point now);

    Policy m_policy;
    std::function<Clock::time_point()> m_now;
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
};

// The two counts every password sign-in goes through.
struct SignInLimits {
    SignInLimiter byIdentity{SignInLimiter::Policy{}};
    // Looser: the tills of a shop often share one address.
    SignInLimiter byAddress{SignInLimiter::Policy{.freeFailures = 20}};
};

}  // namespace zano::api
