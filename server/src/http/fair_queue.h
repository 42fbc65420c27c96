#pragma once
// Handler work from many addresses shared fairly among a fixed number of slots (one per worker): each
// address waits in a line of its own and a freed slot goes to the next address in turn, so that a
// burst from one address queues behind itself, never in front of everyone else.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zano::http {

class FairQueue {
public:
    using Clock = std::chrono::steady_clock;
    // Runs with `expired` set when it waited longer than the limit: it should only say so, at once.
    using Job = std::function<void(bool expired)>;

    struct Limits {
        std::size_t slots = 8;                 // jobs running at once
        std::size_t waitingPerAddress = 2048;  // beyond this an address's job is refused
        Clock::duration longestWait = std::chrono::seconds(10);
    };

    // `launch` starts a task on a worker; every job goes through it.
    FairQueue(Limits limits, std::function<void(std::function<void()>)> launch,
              std::function<Clock::time_point()> now = Clock::now);

    // Runs `job` in a free slot or queues it; false (nothing queued) when the address's line is full.
    bool submit(const std::string& address, Job job);

    // Jobs waiting, all addresses together.
    std::size_t waiting() const;

private:
    struct Waiting {
        Job job;
        Clock::time_point since;
    };
    void start(Job job, bool expired);
    void finished();

    Limits m_limits;
    std::function<void(std::function<void()>)> m_launch;
    std::function<Clock::time_point()> m_now;
    mutable std::mutex m_mutex;
    std::size_t m_running = 0;
    std::size_t m_waiting = 0;
    std::unordered_map<std::string, std::deque<Waiting>> m_lines;
    std::deque<std::string> m_turns;  // addresses with a job waiting, in the order they are served
};

}  // namespace zano::http
