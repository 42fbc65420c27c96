#pragma once
// Runs one request scenario together with its transport baseline (GET /api/health under the same
// load), and repeats both while other work on the machine disturbed them.

#include "cpu_meter.h"
#include "latency_stats.h"
#include "load_engine.h"
#include "request_template.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace zano::bench {

class ServerProcess;

struct Scenario {
    std::string key;    // short name for --only and the JSON file
    std::string title;  // the row label
    std::size_t requests = 0;
    std::size_t concurrency = 1;
    ConnectionMode mode = ConnectionMode::NewPerRequest;
    std::function<std::string(std::size_t i, bool closeAfter)> buildRequest;
    // PocketBase v0.36.0 on a Hetzner CAX11, published wall time for the same request count and concurrency.
    std::optional<double> pocketbaseSeconds;
    std::optional<double> targetRate;  // requests per second we aim for
    std::string note;
};

struct Measurement {
    LoadResult result;
    LatencySummary latency;
    MachineLoad load;
    double rate() const {
        return result.wallSeconds > 0 ? static_cast<double>(result.responses) / result.wallSeconds : 0;
    }
};

struct ScenarioOutcome {
    Scenario scenario;
    Measurement run;
    Measurement transport;
    int attempts = 0;
    bool disturbed = false;  // every attempt saw more foreign CPU than allowed
    double transportFraction() const { return transport.rate() > 0 ? run.rate() / transport.rate() : 0; }
    std::optional<double> pocketbaseRate() const {
        if (!scenario.pocketbaseSeconds) return std::nullopt;
        return static_cast<double>(scenario.requests) / *scenario.pocketbaseSeconds;
    }
    std::optional<bool> targetMet() const {
        if (!scenario.targetRate) return std::nullopt;
        return run.rate() >= *scenario.targetRate && run.result.errors() == 0;
    }
};

struct RunnerOptions {
    double maxForeignShare = 0.10;  // of all cores
    int maxAttempts = 3;
    std::chrono::seconds quietWait{90};           // how long to wait for a quiet machine first
    std::function<void(const std::string&)> log;  // progress lines
};

class ScenarioRunner {
public:
    ScenarioRunner(const ServerProcess& server, Endpoint endpoint, RunnerOptions options);

    ScenarioOutcome run(const Scenario& scenario);
    // One measured load (no baseline, no retry).
    Measurement measure(const Scenario& scenario);
    // Waits until other work takes less than the allowed share; returns the last share seen.
    double waitForQuiet();

    const Endpoint& endpoint() const { return m_endpoint; }

private:
    const ServerProcess& m_server;
    Endpoint m_endpoint;
    RunnerOptions m_options;
};

}  // namespace zano::bench
