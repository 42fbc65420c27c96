#pragma once
// The suite's results: a table on the terminal, a Markdown file and a JSON file.

#include "cpu_meter.h"
#include "latency_stats.h"
#include "scenario_runner.h"
#include "server_process.h"
#include "sse_fanout.h"

#include <optional>
#include <string>
#include <vector>

namespace zano::bench {

struct MachineInfo {
    int processors = 0;
    std::string cpuModel;
    long memoryKb = 0;
    std::string kernel;
};

MachineInfo describeMachine();

struct RealtimeOutcome {
    std::size_t subscribers = 0;
    std::size_t writes = 0;
    FanoutResult result;
    LatencySummary allDelivered;    // per write, until the last subscriber has it
    LatencySummary firstDelivered;  // per write, until the first subscriber has it
    LatencySummary deliveries;      // every delivery
    LatencySummary writeResponse;   // the create request itself
    double backgroundRate = 0;      // the steady `sales` create load asked for (0: none)
    ConnectionMode backgroundMode = ConnectionMode::KeepAlive;
    LatencySummary background;  // its creates' latencies
    // The rate the steady load reached: its responses over its wall time.
    double backgroundAchieved() const {
        return result.background.wallSeconds > 0
                   ? static_cast<double>(result.background.responses) / result.background.wallSeconds
                   : 0;
    }
    ServerMemory beforeConnect;
    ServerMemory subscribed;
    ServerMemory after;  // peakKb here is the process's high-water mark
    MachineLoad load;
    int attempts = 0;
    bool disturbed = false;
    double targetP99Ms = 100;
    double targetPeakMb = 200;

    bool complete() const {
        return result.allDeliveredNs.size() == writes && result.missedDeliveries == 0 &&
               result.failedWrites == 0 && result.background.errors() == 0;
    }
    bool latencyMet() const { return complete() && allDelivered.p99Ms < targetP99Ms; }
    bool memoryMet() const { return static_cast<double>(after.peakKb) / 1024.0 < targetPeakMb; }
};

// One scenario measured alternately on two server binaries: round r runs the old one first when r is
// even and the new one first when r is odd, each with its own transport baseline.
struct AbOutcome {
    Scenario scenario;
    std::vector<ScenarioOutcome> old, fresh;  // one per round
    // new ÷ old of the mean request rate, and of the mean share of the transport baseline.
    double rateRatio() const;
    double shareRatio() const;
};

struct SuiteReport {
    std::string startedAt;  // local time, ISO-8601
    MachineInfo machine;
    std::string serverBinary;
    std::string revision;
    std::string serverBuiltAt;  // the binary's modification time
    int bcryptCost = 10;
    std::size_t listRecords = 0;
    std::vector<ScenarioOutcome> scenarios;
    std::optional<RealtimeOutcome> realtime;
    double maxForeignShare = 0.10;
    // Set for an A/B run (`--ab`): the old binary and the alternated measurements.
    std::string oldServerBinary;
    std::string oldServerBuiltAt;
    std::vector<AbOutcome> ab;
};

std::string renderTable(const SuiteReport& report);     // for the terminal
std::string renderMarkdown(const SuiteReport& report);  // results file
std::string renderJson(const SuiteReport& report);

}  // namespace zano::bench
