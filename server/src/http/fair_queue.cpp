/*
 * Runs jobs in a limited number of slots and lets addresses take turns once these are full.
 * submit() starts a job or queues it, and a finished job passes its slot to the next turn, so a
 * slot falls free only when nobody waits. Launched tasks point back to the queue, which must
 * outlive them.
 */
#include "http/fair_queue.h"

namespace zano::http {

FairQueue::FairQueue(Limits limits, std::function<void(std::function<void()>)> launch,
                     std::function<Clock::time_point()> now)
    : m_limits(limits), m_launch(std::move(launch)), m_now(std::move(now)) {}

bool FairQueue::submit(const std::string& address, Job job) {
    {
        std::lock_guard lock(m_mutex);
        if (m_running >= m_limits.slots) {
            auto& line = m_lines[address];
            if (line.size() >= m_limits.waitingPerAddress) {
                if (line.empty()) m_lines.erase(address);
                return false;
            }
            // Only the first waiting job adds a turn, so an address stands in m_turns once.
            if (line.empty()) m_turns.push_back(address);
            line.push_back({std::move(job), m_now()});
            ++m_waiting;
            return true;
        }
        ++m_running;
    }
    // Launched outside the lock: a launcher that ran the task on this thread would reach
    // finished(), which locks the same mutex.
    start(std::move(job), false);
    return true;
}

std::size_t FairQueue::waiting() const {
    std::lock_guard lock(m_mutex);
    return m_waiting;
}

void FairQueue::start(Job job, bool expired) {
    m_launch([this, job = std::move(job), expired] {
        try {
            job(expired);
        } catch (...) {
            // a job answers its own failures; the slot must come back whatever happens
        }
        finished();
    });
}

// Hands the slot just freed to the address whose turn it is, or gives it back.
void FairQueue::finished() {
    Job next;
    bool expired = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_turns.empty()) {
            --m_running;
            return;
        }
        // m_running stays unchanged, since the slot only changes hands. If A is first in turn with
        // a1 and a2 and B has b1, the order is a1, b1, a2.
        const std::string address = std::move(m_turns.front());
        m_turns.pop_front();
        auto& line = m_lines[address];
        next = std::move(line.front().job);
        expired = m_now() - line.front().since > m_limits.longestWait;
        line.pop_front();
        --m_waiting;
        if (line.empty())
            m_lines.erase(address);
        else
            m_turns.push_back(address);
    }
    start(std::move(next), expired);
}

}  // namespace zano::http
