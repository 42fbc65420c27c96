// zano-bench: starts zano-server on a temporary data directory, loads it with data, runs every
// scenario beside its transport baseline, prints a table and writes the results.

#include "report.h"
#include "scenario_runner.h"
#include "server_process.h"
#include "socket_util.h"
#include "suite_scenarios.h"

#include <sys/stat.h>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace fs = std::filesystem;
using namespace zano::bench;

namespace {

// Printed to standard error when parse() rejects the command line.
constexpr const char* kUsage =
    "Usage: zano-bench --server PATH [options]\n"
    "  --server PATH        the zano-server binary (a release build)\n"
    "  --out DIR            where to write <date>.md and <date>.json (default bench/results)\n"
    "  --only KEY[,KEY...]  run only these scenarios: view list list-skiptotal list-skiptotal-c1000\n"
    "                       list-c1000 create auth view-user list-user list-user-skiptotal\n"
    "                       list-user-skiptotal-c1000 list-user-c1000 realtime\n"
    "  --scale F            multiply every request count by F (a quick check; 1 = the published counts)\n"
    "  --records N          records in the list collection (default 100000)\n"
    "  --subscribers N      realtime subscribers (default 2000)\n"
    "  --writes N           realtime writes (default 50)\n"
    "  --background-rate N  realtime: `sales` creates per second while the writes are timed (default\n"
    "                       1000, 0 for none)\n"
    "  --keep-alive         reuse connections instead of a new connection per request\n"
    "  --both-modes         every scenario with new connections and again over kept-alive ones\n"
    "  --ab OLD_BINARY      run each scenario alternately on OLD_BINARY and on --server, each on a copy\n"
    "                       of the same data, and report new ÷ old (no realtime scenario)\n"
    "  --rounds N           with --ab: runs of each scenario on each binary (default 2)\n"
    "  --bcrypt-cost N      the server's password hashing cost (default 10, the server's default)\n"
    "  --max-other F        share of the CPUs other work may use before a run is repeated (default 0.10)\n"
    "  --attempts N         runs per scenario at most while disturbed (default 3)\n"
    "  --keep-data          leave the temporary data directory in place\n"
    "  --revision TEXT      the source revision measured, for the report\n";

// The parsed command line with its defaults. Only the server path has to be given; a non-empty
// oldServer switches the suite to the A/B comparison.
struct Arguments {
    std::string server;
    std::string out = "bench/results";
    SuiteSettings settings;
    int bcryptCost = 10;
    RunnerOptions runner;
    bool keepData = false;
    std::string revision;
    std::string oldServer;  // --ab
    int rounds = 2;
};

// Empty items are dropped, so "view,,list" gives view and list.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        if (!item.empty()) out.push_back(item);
    return out;
}

// Fills in the arguments and returns false for an unknown option, a missing value or a value out
// of range. Options not given keep their defaults, and a repeated option takes its last value.
bool parse(int argc, char** argv, Arguments& a) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        // Moves i on to the value, so the loop does not read it as an option. Call it once per
        // option, and only when hasValue is true.
        auto next = [&]() -> std::string { return argv[++i]; };
        // The options without a value are tested first, because the hasValue check after them
        // would reject one standing last on the line.
        if (arg == "--keep-alive") {
            a.settings.modes = {ConnectionMode::KeepAlive};
        } else if (arg == "--both-modes") {
            a.settings.modes = {ConnectionMode::NewPerRequest, ConnectionMode::KeepAlive};
        } else if (arg == "--keep-data") {
            a.keepData = true;
        } else if (!hasValue) {
            return false;
        } else if (arg == "--server") {
            a.server = next();
        } else if (arg == "--ab") {
            a.oldServer = next();
        } else if (arg == "--rounds") {
            // Text that is not a number becomes 0 and is raised to 1, so at least one round runs.
            a.rounds = std::max(1, std::atoi(next().c_str()));
        } else if (arg == "--revision") {
            a.revision = next();
        } else if (arg == "--out") {
            a.out = next();
        } else if (arg == "--only") {
            a.settings.only = splitList(next());
        } else if (arg == "--scale") {
            // Text that is not a number becomes 0, which the final check rejects.
            a.settings.scale = std::strtod(next().c_str(), nullptr);
        } else if (arg == "--records") {
            a.settings.listRecords = std::strtoul(next().c_str(), nullptr, 10);
        } else if (arg == "--subscribers") {
            a.settings.subscribers = std::strtoul(next().c_str(), nullptr, 10);
        } else if (arg == "--writes") {
            a.settings.fanoutWrites = std::strtoul(next().c_str(), nullptr, 10);
        } else if (arg == "--background-rate") {
            a.settings.fanoutBackgroundRate = std::max(0.0, std::strtod(next().c_str(), nullptr));
        } else if (arg == "--bcrypt-cost") {
            a.bcryptCost = std::atoi(next().c_str());
        } else if (arg == "--max-other") {
            a.runner.maxForeignShare = std::strtod(next().c_str(), nullptr);
        } else if (arg == "--attempts") {
            a.runner.maxAttempts = std::max(1, std::atoi(next().c_str()));
        } else {
            return false;
        }
    }
    // bcrypt defines cost factors from 4 to 31.
    return !a.server.empty() && a.settings.scale > 0 && a.bcryptCost >= 4 && a.bcryptCost <= 31;
}

std::string timestamp(const char* pattern) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[64];
    std::strftime(text, sizeof text, pattern, &local);
    return text;
}

// Local time of the file's last change, or "unknown" when it cannot be read, so a missing time
// does not stop the suite.
std::string modificationTime(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "unknown";
    std::tm local{};
    ::localtime_r(&info.st_mtime, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    // A failed open also leaves the stream in a failed state, so this one check covers opening as
    // well.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Runs the whole benchmark: prepares a temporary directory, creates the admin, starts the server,
// seeds records, runs the selected scenarios and writes the reports. Errors are thrown and reach
// main(). The server objects are locals, so their destructors end the child processes on that path
// too.
int runSuite(Arguments& a) {
    auto log = [](const std::string& line) { std::cout << line << std::endl; };
    a.runner.log = log;
    const long descriptors = raiseDescriptorLimit();
    // With the default 2000 subscribers 3100 descriptors are wanted. A lower limit only gives a
    // warning, since smaller scenarios may still fit.
    const std::size_t needed = a.settings.subscribers + 1100;
    if (descriptors > 0 && static_cast<std::size_t>(descriptors) < needed)
        log("warning: only " + std::to_string(descriptors) + " file descriptors; " + std::to_string(needed) +
            " wanted");

    // mkdtemp replaces the X characters in place, so the string holds the real directory name only
    // after the call.
    std::string dirTemplate = (fs::temp_directory_path() / "zano-bench.XXXXXX").string();
    if (!::mkdtemp(dirTemplate.data())) throw std::runtime_error("cannot create a temporary directory");
    const fs::path work = dirTemplate;
    const fs::path data = work / "data";
    fs::create_directories(data);

    // Others may rebuild the server while the suite runs; every start (the realtime scenario restarts
    // it) must run the binary that was measured from the beginning.
    const fs::path binary = work / "zano-server";
    fs::copy_file(a.server, binary);

    SuiteReport report;
    report.startedAt = timestamp("%Y-%m-%dT%H:%M:%S");
    report.machine = describeMachine();
    report.serverBinary = a.server;  // as given on the command line, relative to the checkout
    report.revision = a.revision;
    // Taken from the given path, not from the copy, whose modification time is that of the
    // copying.
    report.serverBuiltAt = modificationTime(a.server);
    report.bcryptCost = a.bcryptCost;
    report.maxForeignShare = a.runner.maxForeignShare;

    // The passwords are generated anew for each run. The tokens are filled in further down, once
    // the server is running and can issue them.
    Credentials credentials{"bench-admin@example.com", randomSecret(24), "",
                            "cashier@example.com",     randomSecret(24), ""};
    ServerProcess server(binary.string(), data.string(), (work / "server.log").string(), a.bcryptCost);
    // A separate short-lived process writes the account into the data directory and has ended
    // before the server opens that directory.
    server.upsertAdmin(credentials.adminEmail, credentials.adminPassword);
    // Not const, because each start lets the system choose a port and the A/B branch restarts the
    // server.
    Endpoint endpoint = server.start();
    log("zano-server pid " + std::to_string(server.pid()) + " on 127.0.0.1:" + std::to_string(endpoint.port) +
        ", data in " + data.string());
    credentials.adminToken = adminToken(endpoint, credentials);

    // The user's scenarios only appear once the cashier has a token.
    const bool anyRequestScenario =
        !requestScenarios(endpoint, credentials, "x", a.settings).empty() || needsCashier(a.settings);
    if (anyRequestScenario) {
        if (needsCashier(a.settings)) {
            createCashier(endpoint, credentials);
            credentials.cashierToken = cashierToken(endpoint, credentials);
        }
        log("seeding " + std::to_string(a.settings.listRecords) +
            " items (kept-alive connections, not measured)");
        // The report gets the count that seeding returns, not the one asked for.
        report.listRecords = seedItems(endpoint, credentials.adminToken, a.settings.listRecords, log);
        const auto viewId = viewItemId(endpoint, credentials.adminToken);
        // Built again now that the real record id and the cashier's token are known.
        const auto scenarios = requestScenarios(endpoint, credentials, viewId, a.settings);

        if (!a.oldServer.empty()) {
            // The old binary gets a copy of the seeded data (the same records, signing key and
            // accounts, so the same tokens), taken while the new server is stopped.
            const fs::path oldBinary = work / "zano-server-old";
            fs::copy_file(a.oldServer, oldBinary);
            report.oldServerBinary = a.oldServer;
            report.oldServerBuiltAt = modificationTime(a.oldServer);
            // A running server could change its files during the copy and leave the two data
            // directories different.
            server.stop();
            const fs::path oldData = work / "data-old";
            fs::copy(data, oldData, fs::copy_options::recursive);
            ServerProcess oldServer(oldBinary.string(), oldData.string(), (work / "server-old.log").string(),
                                    a.bcryptCost);
            const Endpoint oldEndpoint = oldServer.start();
            // The restarted server has a new port, so the earlier endpoint and the scenarios built
            // on it no longer apply.
            endpoint = server.start();
            log("old zano-server pid " + std::to_string(oldServer.pid()) +
                " on 127.0.0.1:" + std::to_string(oldEndpoint.port) + "; new pid " +
                std::to_string(server.pid()) + " on 127.0.0.1:" + std::to_string(endpoint.port));
            ScenarioRunner oldRunner(oldServer, oldEndpoint, a.runner);
            ScenarioRunner newRunner(server, endpoint, a.runner);
            // Both lists come from the same settings and differ only in the endpoint, so index s
            // means the same scenario in each.
            const auto oldScenarios = requestScenarios(oldEndpoint, credentials, viewId, a.settings);
            const auto newScenarios = requestScenarios(endpoint, credentials, viewId, a.settings);
            for (std::size_t s = 0; s < newScenarios.size(); ++s) {
                AbOutcome outcome;
                outcome.scenario = newScenarios[s];
                log(outcome.scenario.title + ": " + std::to_string(outcome.scenario.requests) +
                    " requests, concurrency " + std::to_string(outcome.scenario.concurrency) + ", " +
                    modeName(outcome.scenario.mode) + ", A/B");
                for (int round = 0; round < a.rounds; ++round) {
                    // The order flips each round so that slow drift of the machine, such as
                    // warming up, does not favour one binary: round 0 runs old then new, round 1
                    // new then old.
                    const bool oldFirst = round % 2 == 0;
                    for (int side = 0; side < 2; ++side) {
                        // In round 1 oldFirst is false: side 0 gives true == false, so new runs,
                        // and side 1 gives false == false, so old runs.
                        const bool old = (side == 0) == oldFirst;
                        log(std::string("  ") + (old ? "old" : "new") + ":");
                        if (old)
                            outcome.old.push_back(oldRunner.run(oldScenarios[s]));
                        else
                            outcome.fresh.push_back(newRunner.run(newScenarios[s]));
                    }
                }
                log("  new/old: " + std::to_string(outcome.rateRatio()));
                report.ab.push_back(std::move(outcome));
            }
            oldServer.stop();
        } else {
            // Without an old binary each scenario goes once through the runner, against the server
            // that was seeded.
            ScenarioRunner runner(server, endpoint, a.runner);
            for (const auto& scenario : scenarios) {
                log(scenario.title + ": " + std::to_string(scenario.requests) + " requests, concurrency " +
                    std::to_string(scenario.concurrency) + ", " + modeName(scenario.mode));
                report.scenarios.push_back(runner.run(scenario));
            }
        }
    }
    // Not tied to the seeding above, so it can run alone. It receives the server object instead of
    // an endpoint because it restarts the process, which changes the port.
    if (a.settings.wants("realtime") && a.oldServer.empty()) {
        log("realtime: " + std::to_string(a.settings.subscribers) + " subscribers, " +
            std::to_string(a.settings.fanoutWrites) + " writes (fresh server process)");
        report.realtime = runRealtime(server, credentials, a.settings, a.runner);
    }
    // Ends the server before its data directory is removed below.
    server.stop();

    std::cout << "\n" << renderTable(report);
    fs::create_directories(a.out);
    // Formatted once, so the two report files share a name even if the second changes between the
    // writes.
    const std::string stem = timestamp("%Y-%m-%d-%H%M%S");
    writeFile(fs::path(a.out) / (stem + ".md"), renderMarkdown(report));
    writeFile(fs::path(a.out) / (stem + ".json"), renderJson(report));
    log("\nresults: " + (fs::path(a.out) / (stem + ".md")).string() + " and .json");
    // Reached only on success. After an exception the directory remains, and with it the server
    // log that the error messages point to.
    if (a.keepData)
        log("data kept in " + work.string());
    else
        fs::remove_all(work);
    return 0;
}

}  // namespace

// Exit status is 0 on success, 1 when the suite fails and 2 for a bad command line.
int main(int argc, char** argv) {
    Arguments arguments;
    if (!parse(argc, argv, arguments)) {
        std::cerr << kUsage;
        return 2;
    }
    // Catching here makes the stack unwind, so the servers are stopped before the error is
    // printed.
    try {
        return runSuite(arguments);
    } catch (const std::exception& e) {
        std::cerr << "zano-bench: " << e.what() << '\n';
        return 1;
    }
}
