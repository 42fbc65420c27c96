/*
 * Turns the results of a finished benchmark suite into three forms: a fixed-width text table, a
 * Markdown page and a JSON document. The three renderers only read the SuiteReport and do not
 * depend on each other, so they can run in any order. Small formatters fix the rounding for the
 * two readable forms, while the JSON carries unrounded numbers. Averages over repeated A/B runs go
 * through one mean helper that is handed a function picking the value from a run. The machine
 * description printed in the reports is collected here as well, from /proc and uname.
 */
#include "report.h"

#include <nlohmann/json.hpp>

#include <sys/utsname.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace zano::bench {

namespace {

// Formats with a fixed number of decimals. snprintf cuts the text at 63 characters, so even a huge
// value cannot overrun the buffer.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string ms(double value) {
    return fixed(value, value < 10 ? 2 : (value < 100 ? 1 : 0));
}

// One decimal below 100 and none from there on: 42.37 becomes "42.4" and 1234.6 becomes "1235".
std::string rate(double value) {
    return fixed(value, value < 100 ? 1 : 0);
}

// Takes a fraction, not a percentage. Shares under a tenth keep one decimal: 0.042 becomes "4.2%"
// and 0.37 becomes "37%".
std::string percent(double share) {
    return fixed(share * 100, share < 0.1 ? 1 : 0) + "%";
}

// Three outcomes: an empty optional means there is no target to judge, which must not read as a
// miss.
std::string verdict(std::optional<bool> met) {
    if (!met) return "-";
    return *met ? "met" : "MISSED";
}

// Yields for example "0.52→1.10, other 3.0%": the one-minute load before and after, then the share
// of other work.
std::string loadText(const MachineLoad& load) {
    return fixed(load.load1Before, 2) + "→" + fixed(load.load1After, 2) + ", other " +
           percent(load.foreignShare);
}

// Spreads CPU seconds over responses plus transport errors, because a failed exchange costs CPU
// time as well; requests never started are left out. With 3900 responses, 100 transport errors and
// 2 s the result is 500 µs. The caller chooses whose seconds to pass: the server's, the
// generator's or its user part. Without any exchange the result is 0.
double perRequestMicros(const Measurement& m, double seconds) {
    const auto n = m.result.responses + m.result.transportErrors;
    return n ? seconds * 1e6 / static_cast<double>(n) : 0;
}

double generatorMicrosPerRequest(const Measurement& m) {
    return perRequestMicros(m, m.result.generatorCpuSeconds);
}

// Shows "-" when the scenario has no target rate, the same mark verdict uses in the column beside
// it.
std::string targetText(const Scenario& scenario) {
    return scenario.targetRate ? "≥ " + rate(*scenario.targetRate) + "/s" : "-";
}

// The one place that names the latency keys, so the scenario, transport, realtime and background
// latencies in the JSON all have the same shape. A renamed key changes all of them.
nlohmann::json latencyJson(const LatencySummary& s) {
    return {{"count", s.count}, {"bestMs", s.bestMs},   {"p50Ms", s.p50Ms},  {"p90Ms", s.p90Ms},
            {"p99Ms", s.p99Ms}, {"worstMs", s.worstMs}, {"meanMs", s.meanMs}};
}

// The field foreignShare goes out under the key "otherWorkShare", matching "maxOtherWorkShare" at
// the top level of the document.
nlohmann::json loadJson(const MachineLoad& l) {
    return {{"load1Before", l.load1Before},
            {"load1After", l.load1After},
            {"otherWorkShare", l.foreignShare},
            {"serverCpuSeconds", l.serverCpuSeconds},
            {"generatorCpuSeconds", l.generatorCpuSeconds},
            {"wallSeconds", l.wallSeconds}};
}

// Used both for a scenario's own run and for its transport baseline, so a reader of the JSON can
// compare the two key by key.
nlohmann::json measurementJson(const Measurement& m) {
    nlohmann::json statuses = nlohmann::json::object();
    for (const auto& [status, count] : m.result.statusCounts) statuses[std::to_string(status)] = count;
    return {{"ratePerSecond", m.rate()},
            {"completedSeconds", m.result.wallSeconds},
            {"responses", m.result.responses},
            {"httpErrors", m.result.httpErrors},
            {"transportErrors", m.result.transportErrors},
            {"notStarted", m.result.notStarted},
            {"statuses", statuses},
            {"firstError", m.result.firstError},
            {"latency", latencyJson(m.latency)},
            {"generatorCpuMicrosPerRequest", generatorMicrosPerRequest(m)},
            {"generatorUserCpuMicrosPerRequest", perRequestMicros(m, m.result.generatorUserSeconds)},
            {"serverCpuMicrosPerRequest", perRequestMicros(m, m.load.serverCpuSeconds)},
            {"machine", loadJson(m.load)}};
}

// Arithmetic mean of one value per run, each run weighing the same however many requests it made:
// rates of 100 and 300 give 200. It takes a plain function pointer, which is why the small
// accessors below exist. No runs give 0, which the ratio methods rely on.
double mean(const std::vector<ScenarioOutcome>& runs, double (*value)(const ScenarioOutcome&)) {
    if (runs.empty()) return 0;
    double sum = 0;
    for (const auto& r : runs) sum += value(r);
    return sum / static_cast<double>(runs.size());
}

double rateOf(const ScenarioOutcome& o) {
    return o.run.rate();
}

double shareOf(const ScenarioOutcome& o) {
    return o.transportFraction();
}

// CPU time the server spent per exchange in the scenario's own run; the transport baseline is not
// included.
double serverMicrosOf(const ScenarioOutcome& o) {
    return perRequestMicros(o.run, o.run.load.serverCpuSeconds);
}

// Takes the worse of the run and its baseline, because other work during either one distorts the
// share computed from both.
double foreignOf(const ScenarioOutcome& o) {
    return std::max(o.run.load.foreignShare, o.transport.load.foreignShare);
}

// Uses the load at the end of the run, so it includes what the run itself added.
double loadOf(const ScenarioOutcome& o) {
    return o.run.load.load1After;
}

// Lists each round's rate in order, for example "1200 / 1250 / 1190", so the spread behind a mean
// stays visible.
std::string rates(const std::vector<ScenarioOutcome>& runs) {
    std::string out;
    for (const auto& r : runs) out += (out.empty() ? "" : " / ") + rate(r.run.rate());
    return out;
}

std::string ratio(double value) {
    return fixed(value, 2) + "×";
}

// Sums the errors of the scenario runs on both sides. Errors in the transport baselines are not
// counted.
std::size_t abErrors(const AbOutcome& o) {
    std::size_t errors = 0;
    // Iterates over pointers, so the two vectors are not copied.
    for (const auto* side : {&o.old, &o.fresh})
        for (const auto& r : *side) errors += r.run.result.errors();
    return errors;
}

}  // namespace

// Divides the mean of the new runs by the mean of the old ones; it does not average the ratios of
// the rounds. Old rates 100 and 300 with new rates 150 and 300 give 225 / 200 = 1.125. An old mean
// of 0, or no old runs, gives 0 instead of a division by zero.
double AbOutcome::rateRatio() const {
    const double before = mean(old, rateOf);
    return before > 0 ? mean(fresh, rateOf) / before : 0;
}

// The same quotient, taken over the share of transport. Since each run is measured against its own
// baseline, this moves less than rateRatio when the machine's speed drifts between rounds.
double AbOutcome::shareRatio() const {
    const double before = mean(old, shareOf);
    return before > 0 ? mean(fresh, shareOf) / before : 0;
}

// Collects what it can from Linux and does not fail: a value that cannot be read keeps the default
// from MachineInfo or the stream.
MachineInfo describeMachine() {
    MachineInfo info;
    info.processors = processorCount();
    std::ifstream cpu("/proc/cpuinfo");
    for (std::string line; std::getline(cpu, line);) {
        // The file repeats this line for each logical CPU, so the first match is enough.
        if (line.rfind("model name", 0) == 0) {
            // Skips the colon and the space after it.
            info.cpuModel = line.substr(line.find(':') + 2);
            break;
        }
    }
    std::ifstream mem("/proc/meminfo");
    std::string key;
    // The first line of the file reads like "MemTotal: 16384000 kB", so key swallows the label and
    // the number that follows is the total in kB.
    mem >> key >> info.memoryKb;
    utsname name{};
    if (::uname(&name) == 0)
        info.kernel = std::string(name.sysname) + " " + name.release + " " + name.machine;
    return info;
}

// Builds the plain-text report. Rows are formatted into one reused buffer of 512 bytes, and
// snprintf cuts a longer row there; the realtime part goes straight to the stream and has no such
// limit.
std::string renderTable(const SuiteReport& report) {
    std::ostringstream out;
    char line[512];
    // The column widths here must match those of the row format in the loop below, apart from the
    // unpadded "(disturbed)" mark at the end of a row.
    if (!report.scenarios.empty())
        std::snprintf(line, sizeof line, "%-44s %8s %6s %9s %9s %9s %9s %9s %6s %9s %6s %9s %10s %7s\n",
                      "scenario", "requests", "conc", "best ms", "p50 ms", "p99 ms", "worst ms", "total s",
                      "errors", "req/s", "of tx", "PB CAX11", "target", "result");
    else
        line[0] = '\0';
    // With no scenarios the buffer was set to an empty string, so this writes nothing rather than
    // uninitialised bytes.
    out << line;
    for (const auto& o : report.scenarios) {
        const auto pb = o.pocketbaseRate();
        // The c_str() pointers refer to temporary strings that live until the end of this full
        // expression, so they are valid for the whole snprintf call but must not be stored for
        // later.
        std::snprintf(line, sizeof line, "%-44s %8zu %6zu %9s %9s %9s %9s %9s %6zu %9s %6s %9s %10s %7s%s\n",
                      o.scenario.title.c_str(), o.scenario.requests, o.scenario.concurrency,
                      ms(o.run.latency.bestMs).c_str(), ms(o.run.latency.p50Ms).c_str(),
                      ms(o.run.latency.p99Ms).c_str(), ms(o.run.latency.worstMs).c_str(),
                      fixed(o.run.result.wallSeconds, 3).c_str(), o.run.result.errors(),
                      rate(o.run.rate()).c_str(), percent(o.transportFraction()).c_str(),
                      pb ? rate(*pb).c_str() : "-", targetText(o.scenario).c_str(),
                      verdict(o.targetMet()).c_str(), o.disturbed ? " (disturbed)" : "");
        out << line;
    }
    if (!report.ab.empty()) {
        // The first format line only names the old binary; the column headings follow it in the
        // same call and share their widths with the rows below.
        std::snprintf(line, sizeof line, "\nA/B against %s\n%-52s %20s %20s %8s %8s %8s %8s %7s\n",
                      report.oldServerBinary.c_str(), "scenario", "old req/s", "new req/s", "ratio", "old tx",
                      "new tx", "tx ratio", "errors");
        out << line;
        for (const auto& o : report.ab) {
            // This table has no connection column, so ", ka" is added to the title to tell a
            // keep-alive scenario from the same one on new connections.
            std::snprintf(
                line, sizeof line, "%-52s %20s %20s %8s %8s %8s %8s %7zu\n",
                (o.scenario.title + (o.scenario.mode == ConnectionMode::KeepAlive ? ", ka" : "")).c_str(),
                rates(o.old).c_str(), rates(o.fresh).c_str(), ratio(o.rateRatio()).c_str(),
                percent(mean(o.old, shareOf)).c_str(), percent(mean(o.fresh, shareOf)).c_str(),
                ratio(o.shareRatio()).c_str(), abErrors(o));
            out << line;
        }
    }
    // Present only when the suite ran the realtime part; the optional is empty otherwise.
    if (report.realtime) {
        const auto& r = *report.realtime;
        out << "\nrealtime: " << r.subscribers << " subscribers, " << r.writes
            << " writes: write→all delivered p50 " << ms(r.allDelivered.p50Ms) << " ms, p99 "
            << ms(r.allDelivered.p99Ms) << " ms, worst " << ms(r.allDelivered.worstMs)
            << " ms; missed deliveries " << r.result.missedDeliveries << "; server peak memory "
            << fixed(static_cast<double>(r.after.peakKb) / 1024.0, 1) << " MB"
            << " (p99 < " << r.targetP99Ms << " ms: " << (r.latencyMet() ? "met" : "MISSED") << ", peak < "
            << r.targetPeakMb << " MB: " << (r.memoryMet() ? "met" : "MISSED") << ")"
            << (r.disturbed ? " (disturbed)" : "") << "\n";
        // A rate of 0 means that no steady load ran beside the writes, so its line is left out.
        // The achieved rate stands next to the one asked for because the generator may fall
        // behind.
        if (r.backgroundRate > 0)
            out << "  meanwhile " << fixed(r.backgroundAchieved(), 0) << " sales creates/s (asked "
                << fixed(r.backgroundRate, 0) << ", " << modeName(r.backgroundMode) << "): p50 "
                << ms(r.background.p50Ms) << " ms, p99 " << ms(r.background.p99Ms) << " ms, errors "
                << r.result.background.errors() << "\n";
        if (!r.result.firstError.empty()) out << "  first error: " << r.result.firstError << "\n";
    }
    // Error texts come after the tables, under the scenario's key, so a long message does not
    // break the columns. Errors of the transport baselines are not listed.
    for (const auto& o : report.scenarios)
        if (!o.run.result.firstError.empty())
            out << o.scenario.key << " first error: " << o.run.result.firstError << "\n";
    return out.str();
}

// Builds the Markdown report section by section, leaving out those without data. Strings are
// inserted as they are, without escaping, so a title containing "|" would add a table cell.
std::string renderMarkdown(const SuiteReport& report) {
    std::ostringstream out;
    const auto& m = report.machine;
    out << "# zano-server benchmark run " << report.startedAt << "\n\n";
    // memoryKb is in kB and 1048576 kB make one GiB: 16384000 prints as 15.6. The two spaces
    // before the newline are Markdown's forced line break.
    out << "Machine: " << m.processors << " CPUs, " << m.cpuModel << ", "
        << fixed(static_cast<double>(m.memoryKb) / 1048576.0, 1) << " GiB memory, " << m.kernel << ".  \n";
    out << "Server: `" << report.serverBinary << "` (built " << report.serverBuiltAt << ")"
        << (report.revision.empty() ? "" : " from " + report.revision) << ", bcrypt cost "
        << report.bcryptCost << ", list collection `items` with " << report.listRecords << " records.  \n";
    // The threshold comes from the report, but "up to 3 times" is fixed text. Whoever changes the
    // number of attempts in the suite has to change it here too.
    out << "Runs with other work above " << percent(report.maxForeignShare)
        << " of the CPUs were repeated (up to 3 times; the least disturbed is kept).\n\n";

    if (!report.scenarios.empty()) {
        // The adjacent literals join into one header line of 19 columns. The separator line and
        // the row in the loop must keep the same number and order of cells.
        out << "| Scenario | Requests | Conc. | Connection | Best ms | p50 ms | p99 ms | Worst ms | "
               "Completed s "
               "| Errors | req/s "
               "| Transport req/s | Share of transport | PocketBase CAX11 req/s | Target | Result | Load 1 "
               "min "
               "(before→after), other work (baseline's) "
               "| Server CPU µs/req | Generator CPU µs/req (user) |\n";
        out << "|---|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---|---|---:|---:|"
               "\n";
        for (const auto& o : report.scenarios) {
            const auto pb = o.pocketbaseRate();
            // The load cell combines the run's own load and other work with the baseline's other
            // work in brackets, since both measurements enter the share of transport. Likewise the
            // last cell gives the generator's total CPU time and then its user part in brackets.
            out << "| " << o.scenario.title << " | " << o.scenario.requests << " | " << o.scenario.concurrency
                << " | " << (o.scenario.mode == ConnectionMode::KeepAlive ? "keep-alive" : "new") << " | "
                << ms(o.run.latency.bestMs) << " | " << ms(o.run.latency.p50Ms) << " | "
                << ms(o.run.latency.p99Ms) << " | " << ms(o.run.latency.worstMs) << " | "
                << fixed(o.run.result.wallSeconds, 3) << " | " << o.run.result.errors() << " | "
                << rate(o.run.rate()) << " | " << rate(o.transport.rate()) << " | "
                << percent(o.transportFraction()) << " | " << (pb ? rate(*pb) : "-") << " | "
                << targetText(o.scenario) << " | " << verdict(o.targetMet())
                << (o.disturbed ? " (disturbed)" : "") << " | " << loadText(o.run.load) << " ("
                << percent(o.transport.load.foreignShare) << ") | "
                << fixed(perRequestMicros(o.run, o.run.load.serverCpuSeconds), 0) << " | "
                << fixed(generatorMicrosPerRequest(o.run), 0) << " ("
                << fixed(perRequestMicros(o.run, o.run.result.generatorUserSeconds), 0) << ") |\n";
        }
    }
    if (!report.ab.empty()) {
        out << "\n## A/B against the old binary\n\n";
        // The text describes how the rounds were run, which is decided elsewhere, so it has to
        // follow any change in their order.
        out << "Old: `" << report.oldServerBinary << "` (built " << report.oldServerBuiltAt
            << "); new: the server above. Each scenario ran alternately on both (old first in odd rounds, "
               "new first in even ones), each run right after its own transport baseline on the same "
               "server. Ratios are new ÷ old of the mean over the rounds.\n\n";
        out << "| Scenario | Conc. | Connection | Old req/s | New req/s | Ratio | Old share of transport "
               "| New share | Share ratio | Old server CPU µs/req | New server CPU µs/req | Load 1 min "
               "(mean) | Other work (worst) | Errors |\n";
        out << "|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
        for (const auto& o : report.ab) {
            // Takes the highest share over both sides, runs and baselines alike, where the columns
            // around it are means. Shares of 0.01, 0.02 and 0.30 show as 30%, so one disturbed
            // round is not averaged away.
            double worstForeign = 0;
            for (const auto* side : {&o.old, &o.fresh})
                for (const auto& r : *side) worstForeign = std::max(worstForeign, foreignOf(r));
            // The row needs the 14 cells of the header above. Its load cell averages the means of
            // the two sides, so each side counts for half: 1.00 and 1.40 print as 1.20.
            out << "| " << o.scenario.title << " | " << o.scenario.concurrency << " | "
                << (o.scenario.mode == ConnectionMode::KeepAlive ? "keep-alive" : "new") << " | "
                << rates(o.old) << " | " << rates(o.fresh) << " | **" << ratio(o.rateRatio()) << "** | "
                << percent(mean(o.old, shareOf)) << " | " << percent(mean(o.fresh, shareOf)) << " | "
                << ratio(o.shareRatio()) << " | " << fixed(mean(o.old, serverMicrosOf), 0) << " | "
                << fixed(mean(o.fresh, serverMicrosOf), 0) << " | "
                << fixed((mean(o.old, loadOf) + mean(o.fresh, loadOf)) / 2, 2) << " | "
                << percent(worstForeign) << " | " << abErrors(o) << " |\n";
        }
    }
    // Describes the set-up in a sentence first, then the latencies in a table, then memory and
    // targets.
    if (report.realtime) {
        const auto& r = *report.realtime;
        out << "\n## Realtime fan-out\n\n";
        out << r.subscribers << " event-stream subscribers on `items/*` (admin), then " << r.writes
            << " single creates one after another";
        // Continues the sentence begun above, which is why the full stop is written only after
        // this branch.
        if (r.backgroundRate > 0)
            out << ", while a steady load of " << fixed(r.backgroundRate, 0)
                << " `sales` creates per second (no subscriber watches `sales`; "
                << modeName(r.backgroundMode)
                << ") runs from another thread, started 1 s before the first write";
        out << ".\n\n";
        out << "| Measure | p50 ms | p99 ms | Worst ms |\n|---|---:|---:|---:|\n";
        // The rows measure from the same start to different ends: the last subscriber reached, the
        // first one, and each delivery by itself. The gap between the first two shows how long the
        // fan-out takes.
        out << "| write sent → last subscriber has the event | " << ms(r.allDelivered.p50Ms) << " | "
            << ms(r.allDelivered.p99Ms) << " | " << ms(r.allDelivered.worstMs) << " |\n";
        out << "| write sent → first subscriber has the event | " << ms(r.firstDelivered.p50Ms) << " | "
            << ms(r.firstDelivered.p99Ms) << " | " << ms(r.firstDelivered.worstMs) << " |\n";
        out << "| every single delivery | " << ms(r.deliveries.p50Ms) << " | " << ms(r.deliveries.p99Ms)
            << " | " << ms(r.deliveries.worstMs) << " |\n";
        out << "| the create request's own response | " << ms(r.writeResponse.p50Ms) << " | "
            << ms(r.writeResponse.p99Ms) << " | " << ms(r.writeResponse.worstMs) << " |\n";
        // The steady load gets a row of its own only if one was asked for; its achieved rate and
        // error count sit in the label, because the columns hold latencies only.
        if (r.backgroundRate > 0)
            out << "| a steady-load `sales` create (" << fixed(r.backgroundAchieved(), 0) << "/s reached, "
                << r.result.background.errors() << " errors) | " << ms(r.background.p50Ms) << " | "
                << ms(r.background.p99Ms) << " | " << ms(r.background.worstMs) << " |\n";
        out << "\n";
        out << "Missed deliveries: " << r.result.missedDeliveries
            << "; failed writes: " << r.result.failedWrites << "; connecting "
            << fixed(r.result.connectSeconds, 2) << " s, subscribing " << fixed(r.result.subscribeSeconds, 2)
            << " s.  \n";
        // VmRSS is the memory resident at the moment of sampling, and VmHWM is the highest it has
        // been. The difference between the first two figures is thus roughly what the subscribed
        // streams cost, while the peak is what the memory target is judged on in the line below.
        // All are kB divided by 1024.
        out << "Server memory: VmRSS " << fixed(static_cast<double>(r.beforeConnect.rssKb) / 1024.0, 1)
            << " MB before the streams, " << fixed(static_cast<double>(r.subscribed.rssKb) / 1024.0, 1)
            << " MB with all subscribed, peak VmHWM "
            << fixed(static_cast<double>(r.after.peakKb) / 1024.0, 1) << " MB at the end.  \n";
        out << "Targets: p99 under " << r.targetP99Ms << " ms — " << (r.latencyMet() ? "met" : "MISSED")
            << "; peak under " << r.targetPeakMb << " MB — " << (r.memoryMet() ? "met" : "MISSED")
            << (r.disturbed ? " (disturbed)" : "") << ". Load " << loadText(r.load) << ".\n";
        if (!r.result.firstError.empty()) out << "\nFirst error: `" << r.result.firstError << "`\n";
    }
    // Delays the heading until the first scenario that has an error, so a run without errors does
    // not end in an empty section.
    bool anyError = false;
    for (const auto& o : report.scenarios) {
        if (o.run.result.firstError.empty()) continue;
        if (!anyError) out << "\n## First error per scenario\n\n";
        anyError = true;
        out << "- " << o.scenario.key << ": `" << o.run.result.firstError << "`\n";
    }
    return out.str();
}

// Builds the machine-readable report. Times and rates are written as measured, without the
// rounding of the readable forms. Scenarios are an array even when there are none, while "ab" and
// "realtime" are missing if that part did not run, so a reader must test for those keys.
std::string renderJson(const SuiteReport& report) {
    nlohmann::json root;
    root["startedAt"] = report.startedAt;
    root["machine"] = {{"processors", report.machine.processors},
                       {"cpuModel", report.machine.cpuModel},
                       {"memoryKb", report.machine.memoryKb},
                       {"kernel", report.machine.kernel}};
    root["serverBinary"] = report.serverBinary;
    root["revision"] = report.revision;
    root["serverBuiltAt"] = report.serverBuiltAt;
    root["bcryptCost"] = report.bcryptCost;
    root["listRecords"] = report.listRecords;
    root["maxOtherWorkShare"] = report.maxForeignShare;
    root["scenarios"] = nlohmann::json::array();
    for (const auto& o : report.scenarios) {
        nlohmann::json s = {{"key", o.scenario.key},
                            {"title", o.scenario.title},
                            {"requests", o.scenario.requests},
                            {"concurrency", o.scenario.concurrency},
                            {"connection", modeName(o.scenario.mode)},
                            {"run", measurementJson(o.run)},
                            {"transport", measurementJson(o.transport)},
                            {"shareOfTransport", o.transportFraction()},
                            {"attempts", o.attempts},
                            {"disturbed", o.disturbed}};
        // The two optional groups are left out rather than written as null. Dereferencing
        // pocketbaseRate() relies on it having a value whenever pocketbaseSeconds is set, and
        // targetMet() must do the same for targetRate; keep these pairs in step.
        if (o.scenario.pocketbaseSeconds) {
            s["pocketbaseCax11Seconds"] = *o.scenario.pocketbaseSeconds;
            s["pocketbaseCax11Rate"] = *o.pocketbaseRate();
        }
        if (o.scenario.targetRate) {
            s["targetRate"] = *o.scenario.targetRate;
            s["targetMet"] = *o.targetMet();
        }
        root["scenarios"].push_back(s);
    }
    if (!report.ab.empty()) {
        root["oldServerBinary"] = report.oldServerBinary;
        root["oldServerBuiltAt"] = report.oldServerBuiltAt;
        root["ab"] = nlohmann::json::array();
        for (const auto& o : report.ab) {
            // Lists each run together with its own transport baseline, so that the means and
            // ratios can be worked out again from the document.
            auto side = [](const std::vector<ScenarioOutcome>& runs) {
                nlohmann::json list = nlohmann::json::array();
                for (const auto& r : runs)
                    list.push_back({{"run", measurementJson(r.run)},
                                    {"transport", measurementJson(r.transport)},
                                    {"shareOfTransport", r.transportFraction()},
                                    {"attempts", r.attempts},
                                    {"disturbed", r.disturbed}});
                return list;
            };
            // The field called fresh is written under the key "new", a word C++ reserves and so
            // cannot use as a member name.
            root["ab"].push_back({{"key", o.scenario.key},
                                  {"title", o.scenario.title},
                                  {"requests", o.scenario.requests},
                                  {"concurrency", o.scenario.concurrency},
                                  {"connection", modeName(o.scenario.mode)},
                                  {"old", side(o.old)},
                                  {"new", side(o.fresh)},
                                  {"rateRatio", o.rateRatio()},
                                  {"shareRatio", o.shareRatio()}});
        }
    }
    if (report.realtime) {
        const auto& r = *report.realtime;
        // Writes one memory sample; the three samples below share it, so they can be compared
        // directly.
        auto memory = [](const ServerMemory& m) {
            return nlohmann::json{{"vmRssKb", m.rssKb}, {"vmHwmKb", m.peakKb}};
        };
        // Unlike the text forms, this always includes "backgroundCreates". A "ratePerSecondAsked"
        // of 0 marks a run without a steady load, and its other figures then carry no meaning.
        root["realtime"] = {{"subscribers", r.subscribers},
                            {"writes", r.writes},
                            {"allDelivered", latencyJson(r.allDelivered)},
                            {"firstDelivered", latencyJson(r.firstDelivered)},
                            {"deliveries", latencyJson(r.deliveries)},
                            {"writeResponse", latencyJson(r.writeResponse)},
                            {"backgroundCreates",
                             {{"ratePerSecondAsked", r.backgroundRate},
                              {"ratePerSecondReached", r.backgroundAchieved()},
                              {"connection", modeName(r.backgroundMode)},
                              {"responses", r.result.background.responses},
                              {"errors", r.result.background.errors()},
                              {"latency", latencyJson(r.background)}}},
                            {"missedDeliveries", r.result.missedDeliveries},
                            {"failedWrites", r.result.failedWrites},
                            {"connectSeconds", r.result.connectSeconds},
                            {"subscribeSeconds", r.result.subscribeSeconds},
                            {"generatorCpuSecondsDuringWrites", r.result.generatorCpuSeconds},
                            {"memoryBeforeConnect", memory(r.beforeConnect)},
                            {"memorySubscribed", memory(r.subscribed)},
                            {"memoryAfter", memory(r.after)},
                            {"machine", loadJson(r.load)},
                            {"attempts", r.attempts},
                            {"disturbed", r.disturbed},
                            {"latencyTargetMet", r.latencyMet()},
                            {"memoryTargetMet", r.memoryMet()},
                            {"firstError", r.result.firstError}};
    }
    // Indents by two spaces and ends with a newline, so that the result forms a complete text
    // file.
    return root.dump(2) + "\n";
}

}  // namespace zano::bench
