/*
 * Measures a scenario next to a health-check load of the same size and concurrency, and keeps the
 * attempt least disturbed by other work. For each attempt, run waits for a quiet machine, then
 * measures the baseline and the scenario one after the other, and tries again while the foreign
 * CPU share is over the limit. The result is one whole attempt, not an average.
 */
#include "scenario_runner.h"

#include "server_process.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <thread>

namespace zano::bench {

namespace {

std::string format(const char* pattern, double a, double b = 0, double c = 0) {
    char text[256];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

}  // namespace

ScenarioRunner::ScenarioRunner(const ServerProcess& server, Endpoint endpoint, RunnerOptions options)
    : m_server(server), m_endpoint(std::move(endpoint)), m_options(std::move(options)) {
    // Calling an empty std::function throws, so a missing log becomes one that does nothing.
    if (!m_options.log) m_options.log = [](const std::string&) {};
}

// Probes in steps of one second and makes at least one, even with a zero quietWait. After the
// deadline it returns although the machine is still busy, so callers must judge the share
// themselves.
double ScenarioRunner::waitForQuiet() {
    const auto deadline = std::chrono::steady_clock::now() + m_options.quietWait;
    double share = 1;
    for (int second = 0;; ++second) {
        LoadMeter meter(m_server);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        share = meter.finish().foreignShare;
        if (share <= m_options.maxForeignShare || std::chrono::steady_clock::now() >= deadline) return share;
        if (second % 10 == 0)
            m_options.log(format("  machine busy with other work (%.0f%% of the CPUs, load %.2f); waiting",
                                 share * 100, loadAverage1()));
    }
}

Measurement ScenarioRunner::measure(const Scenario& scenario) {
    LoadPlan plan;
    plan.endpoint = m_endpoint;
    plan.requests = scenario.requests;
    plan.concurrency = scenario.concurrency;
    plan.mode = scenario.mode;
    plan.buildRequest = scenario.buildRequest;
    LoadMeter meter(m_server);
    Measurement m;
    m.result = runLoad(plan);
    m.load = meter.finish();
    m.latency = summarize(m.result.latenciesNs);
    // The summary needs the samples, so they are released only now; clear alone would keep their
    // memory. Callers find latenciesNs empty.
    m.result.latenciesNs.clear();
    m.result.latenciesNs.shrink_to_fit();
    return m;
}

ScenarioOutcome ScenarioRunner::run(const Scenario& scenario) {
    Scenario health = scenario;
    health.key = scenario.key + "-transport";
    const RequestTemplate healthRequest("GET", "/api/health");
    health.buildRequest = [healthRequest, endpoint = m_endpoint](std::size_t i, bool closeAfter) {
        return healthRequest.render(i, endpoint, closeAfter);
    };

    ScenarioOutcome best;
    double bestDisturbance = std::numeric_limits<double>::infinity();
    for (int attempt = 1; attempt <= m_options.maxAttempts; ++attempt) {
        waitForQuiet();
        ScenarioOutcome outcome;
        outcome.scenario = scenario;
        outcome.transport = measure(health);
        outcome.run = measure(scenario);
        // The worse of the two counts, because noise in either skews their ratio: 4% and 12% give
        // 12%, which a 10% limit rejects.
        const double disturbance =
            std::max(outcome.transport.load.foreignShare, outcome.run.load.foreignShare);
        m_options.log(format("  attempt %.0f: %.0f req/s (transport %.0f req/s)", attempt, outcome.run.rate(),
                             outcome.transport.rate()) +
                      format(", other work %.0f%% of the CPUs, load %.2f", disturbance * 100,
                             outcome.run.load.load1After));
        if (disturbance < bestDisturbance) {
            bestDisturbance = disturbance;
            best = std::move(outcome);
        }
        // Counts the attempts made, not the one kept: if the first of three was the quietest, this
        // still ends at 3.
        best.attempts = attempt;
        if (disturbance <= m_options.maxForeignShare) break;
    }
    best.disturbed = bestDisturbance > m_options.maxForeignShare;
    return best;
}

}  // namespace zano::bench
