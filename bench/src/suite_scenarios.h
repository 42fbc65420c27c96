#pragma once
// What the benchmark suite measures: its data set-up and its scenarios.

#include "report.h"
#include "scenario_runner.h"
#include "server_process.h"

#include <functional>
#include <string>
#include <vector>

namespace zano::bench {

struct SuiteSettings {
    double scale = 1.0;  // multiplies every request count (a quick run uses e.g. 0.1)
    std::size_t listRecords = 100'000;
    std::size_t subscribers = 2'000;
    std::size_t fanoutWrites = 50;
    double fanoutBackgroundRate = 1'000;  // `sales` creates per second while the fan-out is timed (0: none)
    // Every scenario runs once per mode; a second mode adds "-ka" to the key and "keep-alive" to the title.
    std::vector<ConnectionMode> modes{ConnectionMode::NewPerRequest};
    std::vector<std::string> only;  // scenario keys; empty runs all
    bool wants(const std::string& key) const;
};

struct Credentials {
    std::string adminEmail;
    std::string adminPassword;
    std::string adminToken;
    std::string cashierEmail;
    std::string cashierPassword;
    std::string cashierToken;  // the `user` record's token; its items rule limits it to kCashierBusiness
};

// The business the cashier belongs to; a twentieth of the seeded items are its own.
inline const std::string kCashierBusiness = "biz-0";

std::string randomSecret(std::size_t length);

// Signs the administrator in and returns the token.
std::string adminToken(const Endpoint& endpoint, const Credentials& credentials);
// A user of the `user` auth collection to sign in with (its password hashed at the server's cost).
void createCashier(const Endpoint& endpoint, const Credentials& credentials);
// Signs the cashier in and returns the token.
std::string cashierToken(const Endpoint& endpoint, const Credentials& credentials);
// Whether the scenarios asked for need the cashier: sign-in and the signed-in user's scenarios.
bool needsCashier(const SuiteSettings& settings);
std::size_t countRecords(const Endpoint& endpoint, const std::string& token, const std::string& collection);
// Adds items until the collection holds `target` records (kept-alive connections, not measured).
std::size_t seedItems(const Endpoint& endpoint, const std::string& token, std::size_t target,
                      const std::function<void(const std::string&)>& log);
// The newest record's id; `filter` (already URL-encoded) narrows the records looked at.
std::string firstRecordId(const Endpoint& endpoint, const std::string& token, const std::string& collection,
                          const std::string& filter = "");
// The item the view scenarios read: one of the cashier's business, so admin and user read the same.
std::string viewItemId(const Endpoint& endpoint, const std::string& adminToken);

// The request scenarios, in the order they run.
std::vector<Scenario> requestScenarios(const Endpoint& endpoint, const Credentials& credentials,
                                       const std::string& viewId, const SuiteSettings& settings);

// Restarts the server (a fresh process, so its peak memory belongs to this scenario), then
// measures realtime fan-out; repeated like the other scenarios when other work disturbed it.
RealtimeOutcome runRealtime(ServerProcess& server, const Credentials& credentials,
                            const SuiteSettings& settings, const RunnerOptions& options);

}  // namespace zano::bench
