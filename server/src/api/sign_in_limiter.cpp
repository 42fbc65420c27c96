/*
 * Keeps a failure count and a lock end per key in one map, guarded by a mutex. lockedFor only
 * reports a running lock, failed counts and may start or extend one, and succeeded erases the
 * entry with its count and lock.
 */
#include "api/sign_in_limiter.h"

#include <algorithm>

namespace zano::api {

namespace {

std::chrono::seconds secondsLeft(SignInLimiter::Clock::duration left) {
    // Rounded up, so 1.2 s left is reported as 2 s and a running lock never as zero.
    return std::max(std::chrono::seconds(1), std::chrono::ceil<std::chrono::seconds>(left));
}

}  // namespace

std::optional<std::chrono::seconds> SignInLimiter::lockedFor(const std::string& key) {
    const auto now = m_now();
    std::lock_guard lock(m_mutex);
    const auto it = m_entries.find(key);
    if (it == m_entries.end() || it->second.lockedUntil <= now) return std::nullopt;
    return secondsLeft(it->second.lockedUntil - now);
}

std::optional<std::chrono::seconds> SignInLimiter::failed(const std::string& key) {
    const auto now = m_now();
    std::lock_guard lock(m_mutex);
    // Only a new key can grow the map, so a known one never triggers a sweep.
    if (!m_entries.count(key) && m_entries.size() >= m_policy.maxKeys) makeRoom(now);
    auto& entry = m_entries[key];
    if (entry.failures > 0 && now - entry.lastFailure > m_policy.forgetAfter) entry = Entry{};
    ++entry.failures;
    entry.lastFailure = now;
    // With 5 free failures, the sixth locks for 1 s, the eighth for 4 s, and the sixteenth would
    // give 1024 s but is cut to 900.
    const int beyond = entry.failures - m_policy.freeFailures;
    if (beyond <= 0) return std::nullopt;
    // 1 s, 2 s, 4 s, ... capped; the shift is bounded so that it cannot overflow.
    const auto doubled = m_policy.firstLock * (std::int64_t{1} << std::min(beyond - 1, 30));
    const auto length = std::min<std::chrono::seconds>(doubled, m_policy.longestLock);
    entry.lockedUntil = now + length;
    return length;
}

void SignInLimiter::succeeded(const std::string& key) {
    std::lock_guard lock(m_mutex);
    m_entries.erase(key);
}

void SignInLimiter::makeRoom(Clock::time_point now) {
    std::erase_if(m_entries, [&](const auto& item) {
        return item.second.lockedUntil <= now && now - item.second.lastFailure > m_policy.forgetAfter;
    });
    if (m_entries.size() < m_policy.maxKeys) return;
    // Still full after dropping forgotten keys: recent counts go too, but running locks stay.
    std::erase_if(m_entries, [&](const auto& item) { return item.second.lockedUntil <= now; });
}

}  // namespace zano::api
