/*
 * Prepares a server for benchmarking and describes the loads to put on it: accounts are signed in,
 * the items collection is filled, request scenarios are listed and realtime fan-out is measured.
 * Set-up calls turn an unexpected status or a reply that is not JSON into an exception, while
 * seeding goes through the load engine. Tokens and the viewed item's id are written into the
 * request templates as they are built, so sign-in and seeding come before listing the scenarios.
 * Listing sends nothing; the fan-out measurement restarts the server, runs its load at once and
 * keeps the least disturbed attempt.
 */
#include "suite_scenarios.h"

#include "http_call.h"
#include "load_engine.h"
#include "request_template.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace zano::bench {

namespace {

// The status is checked before the body is parsed, so an error page that is not JSON still shows
// up in the message, cut to 300 characters. `what` names the step that failed.
nlohmann::json parseReply(const HttpReply& reply, const std::string& what, int expected = 200) {
    if (reply.status != expected)
        throw std::runtime_error(what + " answered " + std::to_string(reply.status) + ": " +
                                 reply.body.substr(0, 300));
    // The last argument turns off the library's own exceptions: bad text gives a discarded value,
    // which the next line reports under the step's name.
    auto body = nlohmann::json::parse(reply.body, nullptr, false);
    if (body.is_discarded()) throw std::runtime_error(what + " answered something that is not JSON");
    return body;
}

// Rounds to the nearest whole count but stays at 1 or more, so a small scale cannot empty a
// scenario: 250 at 0.1 gives 25, and 1000 at 0.0001 rounds to 0 and becomes 1.
std::size_t scaled(std::size_t count, double scale) {
    return std::max<std::size_t>(1,
                                 static_cast<std::size_t>(std::llround(static_cast<double>(count) * scale)));
}

// Every request of a scenario is built once from a template; "{i}" becomes the request number.
std::function<std::string(std::size_t, bool)> builder(const Endpoint& endpoint, RequestTemplate request) {
    // The closure owns its copies of the endpoint and the template, since it is kept in a Scenario
    // that outlives the call that built it.
    return [endpoint, request = std::move(request)](std::size_t i, bool closeAfter) {
        return request.render(i, endpoint, closeAfter);
    };
}

// The values depend on `i` and the business alone, so the same number gives the same item on every
// run. Item 1234 gets branch-2, price 234.5, cost 534.25, stock 234, barcode BC1001234 and
// category 10.
std::string itemBody(std::size_t i, const std::string& business) {
    nlohmann::json body = {{"name", "Item " + std::to_string(i)},
                           {"business_id", business},
                           {"branch_id", "branch-" + std::to_string(i % 7)},
                           {"price", static_cast<double>(i % 1000) + 0.5},
                           {"cost_price", static_cast<double>(i % 700) + 0.25},
                           {"stock_qty", static_cast<double>(i % 250)},
                           {"barcode", "BC" + std::to_string(1'000'000 + i)},
                           {"category", "category " + std::to_string(i % 12)},
                           {"item_type", "regular"}};
    return body.dump();
}

}  // namespace

bool SuiteSettings::wants(const std::string& key) const {
    return only.empty() || std::find(only.begin(), only.end(), key) != only.end();
}

// Bytes 248 to 255 are thrown away and another is read. Kept, they would map to 0 to 7 again and
// make the letters A to H likelier than the rest. Byte 247 is the last one used: 247 % 62 = 61,
// the final "9".
std::string randomSecret(std::size_t length) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::ifstream random("/dev/urandom", std::ios::binary);
    std::string out;
    while (out.size() < length) {
        const auto byte = static_cast<unsigned char>(random.get());
        if (byte < 248) out += alphabet[byte % 62];  // 248 = 4 * 62: no bias
    }
    return out;
}

// The token is returned, not stored: the caller has to put it in `credentials.adminToken` before
// the calls that read it there. A reply without a "token" field throws from `at`.
std::string adminToken(const Endpoint& endpoint, const Credentials& credentials) {
    const nlohmann::json body = {{"identity", credentials.adminEmail},
                                 {"password", credentials.adminPassword}};
    const auto reply = parseReply(
        httpCall(endpoint, "POST", "/api/admins/auth-with-password", {}, body.dump()), "admin sign-in");
    return reply.at("token").get<std::string>();
}

// Needs `credentials.adminToken` to be filled in already. The business written here has to stay
// equal to kCashierBusiness, which the list filter and the choice of the viewed item use. The
// parsed reply is dropped; the call to parseReply is there for its status check.
void createCashier(const Endpoint& endpoint, const Credentials& credentials) {
    const nlohmann::json body = {{"email", credentials.cashierEmail},
                                 {"password", credentials.cashierPassword},
                                 {"passwordConfirm", credentials.cashierPassword},
                                 {"name", "Bench Cashier"},
                                 {"role", "cashier"},
                                 {"business_id", "biz-0"}};
    parseReply(httpCall(endpoint, "POST", "/api/collections/user/records",
                        {"Authorization: " + credentials.adminToken}, body.dump()),
               "creating the cashier");
}

// Signs in with the email and password createCashier registers, so that account has to exist
// first. As with the administrator, the caller stores the token.
std::string cashierToken(const Endpoint& endpoint, const Credentials& credentials) {
    const nlohmann::json body = {{"identity", credentials.cashierEmail},
                                 {"password", credentials.cashierPassword}};
    const auto reply =
        parseReply(httpCall(endpoint, "POST", "/api/collections/user/auth-with-password", {}, body.dump()),
                   "cashier sign-in");
    return reply.at("token").get<std::string>();
}

// The keys repeat those given to `define` in requestScenarios, so a new scenario that uses the
// cashier has to be added here too. With an empty `only` the first key already matches and the
// answer is true.
bool needsCashier(const SuiteSettings& settings) {
    for (const char* key : {"auth", "view-user", "list-user", "list-user-skiptotal",
                            "list-user-skiptotal-c1000", "list-user-c1000"})
        if (settings.wants(key)) return true;
    return false;
}

// One record per page keeps the reply small; the figure comes from `totalItems`, so this request
// must not ask to skip the total.
std::size_t countRecords(const Endpoint& endpoint, const std::string& token, const std::string& collection) {
    const auto reply =
        parseReply(httpCall(endpoint, "GET", "/api/collections/" + collection + "/records?perPage=1",
                            {"Authorization: " + token}),
                   "counting " + collection);
    return reply.at("totalItems").get<std::size_t>();
}

// Counts first and adds what is missing, so a collection already at or above `target` is left as
// it is and its real count is returned.
std::size_t seedItems(const Endpoint& endpoint, const std::string& token, std::size_t target,
                      const std::function<void(const std::string&)>& log) {
    std::size_t have = countRecords(endpoint, token, "items");
    while (have < target) {
        // With 70,000 items missing, the rounds are 20,000 three times and then 10,000, with a log
        // line after each.
        const std::size_t batch = std::min<std::size_t>(target - have, 20'000);
        LoadPlan plan;
        plan.endpoint = endpoint;
        plan.requests = batch;
        plan.concurrency = 16;
        plan.mode = ConnectionMode::KeepAlive;
        // Numbering goes on from the records already there: with 20,000 stored, request 3 creates
        // "Item 20003" for biz-3.
        const std::size_t offset = have;
        const std::vector<std::string> headers{"Authorization: " + token};
        // The references captured here stay valid because the plan is used up inside this round.
        // `n % 20` deals the items out evenly over biz-0 to biz-19. A template is made per request
        // because several fields vary with `n`, which a single "{i}" could not express.
        plan.buildRequest = [&](std::size_t i, bool closeAfter) {
            const auto n = offset + i;
            return RequestTemplate("POST", "/api/collections/items/records", headers,
                                   itemBody(n, "biz-" + std::to_string(n % 20)))
                .render(i, endpoint, closeAfter);
        };
        const auto result = runLoad(plan);
        if (result.errors() > 0) throw std::runtime_error("seeding items failed: " + result.firstError);
        // Asks the server instead of adding `batch`, so the loop ends on what is really stored.
        have = countRecords(endpoint, token, "items");
        log("  items: " + std::to_string(have) + " of " + std::to_string(target));
    }
    return have;
}

// No sort order is sent, so which record comes first is left to the server. Skipping the total
// spares it a count nobody reads here. An empty result makes `at(0)` throw.
std::string firstRecordId(const Endpoint& endpoint, const std::string& token, const std::string& collection,
                          const std::string& filter) {
    const auto reply =
        parseReply(httpCall(endpoint, "GET",
                            "/api/collections/" + collection + "/records?perPage=1&skipTotal=1" +
                                (filter.empty() ? "" : "&filter=" + filter),
                            {"Authorization: " + token}),
                   "reading one " + collection + " record");
    return reply.at("items").at(0).at("id").get<std::string>();
}

namespace {

// `business_id="<business>"`, URL-encoded.
std::string businessFilter(const std::string& business) {
    // `business` goes in as it stands, so it may hold only characters that need no encoding in a
    // URL. biz-0 gives business_id%3D%22biz-0%22.
    return "business_id%3D%22" + business + "%22";
}

}  // namespace

// Throws when the cashier's business has no items yet, so seeding comes first.
std::string viewItemId(const Endpoint& endpoint, const std::string& adminToken) {
    return firstRecordId(endpoint, adminToken, "items", businessFilter(kCashierBusiness));
}

// Builds the full list, drops what was not asked for, then repeats the rest for each connection
// mode. The admin token and `viewId` are copied into the requests, so later changes to them have
// no effect here.
std::vector<Scenario> requestScenarios(const Endpoint& endpoint, const Credentials& credentials,
                                       const std::string& viewId, const SuiteSettings& settings) {
    const std::vector<std::string> admin{"Authorization: " + credentials.adminToken};
    const std::string list = "/api/collections/items/records?perPage=20";
    // Turns one row of figures into a Scenario, applying the scale and the first connection mode,
    // which means `settings.modes` must not be empty.
    auto define = [&](std::string key, std::string title, std::size_t requests, std::size_t concurrency,
                      RequestTemplate request, std::optional<double> pocketbase,
                      std::optional<double> target) {
        Scenario s;
        s.key = std::move(key);
        s.requests = scaled(requests, settings.scale);
        // More connections than requests would leave some idle. At scale 0.1, 1000 requests on
        // 1000 connections become 100 on 100.
        s.concurrency = std::min(concurrency, s.requests);
        s.title = std::move(title);
        // `rfind` at position 0 tests for a leading "list". Those titles repeat at different
        // concurrencies, and the number added is the capped one, so it tells what really runs.
        if (s.concurrency > 1 && s.title.rfind("list", 0) == 0)
            s.title += ", conc " + std::to_string(s.concurrency);
        s.mode = settings.modes.front();
        s.buildRequest = builder(endpoint, std::move(request));
        // A published wall time only compares at the published request count.
        if (settings.scale == 1.0) s.pocketbaseSeconds = pocketbase;
        s.targetRate = target;
        return s;
    };
    // Whole thousands, cut off and not rounded: 100,000 reads "100k" and 1,500 reads "1k". It
    // comes from the settings, not from a count.
    const std::string records = std::to_string(settings.listRecords / 1000) + "k";

    std::vector<Scenario> all;
    all.push_back(define("view", "view one record", 1000, 100,
                         RequestTemplate("GET", "/api/collections/items/records/" + viewId, admin),
                         0.378518834, 8000));
    all.push_back(define("list", "list perPage=20 on " + records, 1000, 1,
                         RequestTemplate("GET", list, admin), 13.3171449, 250));
    all.push_back(define("list-skiptotal", "list perPage=20 skipTotal on " + records, 1000, 1,
                         RequestTemplate("GET", list + "&skipTotal=1", admin), std::nullopt, 1000));
    all.push_back(define("list-skiptotal-c1000", "list perPage=20 skipTotal on " + records, 1000, 1000,
                         RequestTemplate("GET", list + "&skipTotal=1", admin), 0.887744576, 3400));
    all.push_back(define("list-c1000", "list perPage=20 on " + records, 1000, 1000,
                         RequestTemplate("GET", list, admin), 6.865809383, std::nullopt));
    // "{i}" passes through `dump` unchanged, so the template can fill it in: request 7 creates
    // "Created item 7" with barcode CR7. The business lies outside those seeded, so these records
    // do not match the cashier's filter in the scenarios listed after this one.
    const nlohmann::json create = {{"name", "Created item {i}"},
                                   {"business_id", "biz-create"},
                                   {"price", 12.5},
                                   {"cost_price", 7.25},
                                   {"stock_qty", 40},
                                   {"barcode", "CR{i}"},
                                   {"category", "bench"},
                                   {"item_type", "regular"}};
    all.push_back(define("create", "create record", 50'000, 500,
                         RequestTemplate("POST", "/api/collections/items/records", admin, create.dump()),
                         24.80972375, 6000));
    // Signs in by password and sends no token, which is why this scenario stands outside the token
    // check below. The cashier's account still has to exist.
    const nlohmann::json signIn = {{"identity", credentials.cashierEmail},
                                   {"password", credentials.cashierPassword}};
    all.push_back(
        define("auth", "auth-with-password (bcrypt)", 250, 10,
               RequestTemplate("POST", "/api/collections/user/auth-with-password", {}, signIn.dump()),
               8.378625873, std::nullopt));

    // The realistic caller: a signed-in cashier whose items rule (`business_id =
    // @request.auth.business_id`) applies, filtering the list to its business as the application does.
    // No collection lets a `user` create records through this API, so creates stay the admin's.
    if (!credentials.cashierToken.empty()) {
        const std::vector<std::string> user{"Authorization: " + credentials.cashierToken};
        const std::string userList = list + "&filter=" + businessFilter(kCashierBusiness);
        all.push_back(define("view-user", "view one record (user)", 1000, 100,
                             RequestTemplate("GET", "/api/collections/items/records/" + viewId, user),
                             std::nullopt, std::nullopt));
        all.push_back(define("list-user", "list perPage=20 (user, own business)", 1000, 1,
                             RequestTemplate("GET", userList, user), std::nullopt, std::nullopt));
        all.push_back(define("list-user-skiptotal", "list perPage=20 skipTotal (user, own business)", 1000, 1,
                             RequestTemplate("GET", userList + "&skipTotal=1", user), std::nullopt,
                             std::nullopt));
        all.push_back(define("list-user-skiptotal-c1000", "list perPage=20 skipTotal (user, own business)",
                             1000, 1000, RequestTemplate("GET", userList + "&skipTotal=1", user),
                             std::nullopt, std::nullopt));
        all.push_back(define("list-user-c1000", "list perPage=20 (user, own business)", 1000, 1000,
                             RequestTemplate("GET", userList, user), std::nullopt, std::nullopt));
    }

    // Runs before the mode suffixes are added, so `only` holds plain keys: "list" selects the
    // scenario in every mode, while "list-ka" matches nothing.
    std::erase_if(all, [&](const Scenario& s) { return !settings.wants(s.key); });
    if (settings.modes.size() < 2) return all;
    std::vector<Scenario> everyMode;
    // Variants of one scenario end up side by side. The first mode keeps the plain key: new
    // connections followed by keep-alive gives view, view-ka, list, list-ka, and the reverse order
    // gives view, view-new. Published time and target rate are copied to each variant.
    for (const auto& s : all) {
        for (const auto mode : settings.modes) {
            Scenario copy = s;
            copy.mode = mode;
            if (mode != settings.modes.front()) {
                copy.key += mode == ConnectionMode::KeepAlive ? "-ka" : "-new";
                copy.title += mode == ConnectionMode::KeepAlive ? " (keep-alive)" : " (new connections)";
            }
            everyMode.push_back(std::move(copy));
        }
    }
    return everyMode;
}

// Tries up to `maxAttempts` times and returns the attempt with the smallest share of foreign CPU
// work, not the one with the best timings. The admin token is reused after each restart, so it has
// to outlast the process that issued it. The server is left running on the last attempt's
// endpoint.
RealtimeOutcome runRealtime(ServerProcess& server, const Credentials& credentials,
                            const SuiteSettings& settings, const RunnerOptions& options) {
    RealtimeOutcome best;
    // Starting at infinity lets the first attempt be stored whatever its share.
    double bestDisturbance = std::numeric_limits<double>::infinity();
    for (int attempt = 1; attempt <= options.maxAttempts; ++attempt) {
        server.stop();
        const Endpoint endpoint = server.start();
        if (options.log)
            options.log("  zano-server pid " + std::to_string(server.pid()) +
                        " on 127.0.0.1:" + std::to_string(endpoint.port));
        ScenarioRunner runner(server, endpoint, options);
        // Comes before the first memory reading and the load, so that start-up work does not count
        // in them.
        runner.waitForQuiet();

        RealtimeOutcome outcome;
        outcome.subscribers = settings.subscribers;
        outcome.writes = settings.fanoutWrites;
        outcome.beforeConnect = server.memory();
        FanoutPlan plan;
        plan.endpoint = endpoint;
        plan.subscribers = settings.subscribers;
        plan.writes = settings.fanoutWrites;
        plan.adminToken = credentials.adminToken;
        plan.backgroundRate = settings.fanoutBackgroundRate;
        plan.backgroundMode = settings.modes.front();
        // Runs in the middle of runFanout, once the subscribers are in place; against
        // `beforeConnect` it shows what the connections cost in memory. It writes to the local
        // `outcome`, which is therefore moved away only after the run.
        plan.onAllSubscribed = [&] { outcome.subscribed = server.memory(); };
        // The meter spans the whole fan-out, connecting included. Work put between this line and
        // `finish` would count in the measured load.
        LoadMeter meter(server);
        outcome.result = runFanout(plan);
        outcome.load = meter.finish();
        outcome.after = server.memory();
        outcome.allDelivered = summarize(outcome.result.allDeliveredNs);
        outcome.firstDelivered = summarize(outcome.result.firstDeliveredNs);
        outcome.deliveries = summarize(outcome.result.deliveriesNs);
        outcome.writeResponse = summarize(outcome.result.writeResponseNs);
        outcome.backgroundRate = settings.fanoutBackgroundRate;
        outcome.backgroundMode = plan.backgroundMode;
        outcome.background = summarize(outcome.result.background.latenciesNs);
        // Has to follow the summary of these values. There is up to one per subscriber and write,
        // 2,000 * 50 = 100,000 by default, and the outcome keeps just the summary.
        outcome.result.deliveriesNs.clear();

        const double disturbance = outcome.load.foreignShare;
        if (options.log)
            options.log("  attempt " + std::to_string(attempt) + ": write to all delivered p99 " +
                        std::to_string(std::lround(outcome.allDelivered.p99Ms)) + " ms, missed " +
                        std::to_string(outcome.result.missedDeliveries) + ", peak " +
                        std::to_string(outcome.after.peakKb / 1024) + " MB, other work " +
                        std::to_string(std::lround(disturbance * 100)) + "% of the CPUs");
        // On a tie the earlier attempt stays. With a limit of 0.05 and shares of 0.20, 0.08 and
        // 0.12 in three attempts, the second is returned and marked as disturbed.
        if (disturbance < bestDisturbance) {
            bestDisturbance = disturbance;
            best = std::move(outcome);
        }
        // Set after the move, which would overwrite it. It counts the attempts made, not which one
        // was kept.
        best.attempts = attempt;
        // An attempt within the limit has just been stored as the best, because earlier ones were
        // all above the limit or the loop would have ended.
        if (disturbance <= options.maxForeignShare) break;
    }
    best.disturbed = bestDisturbance > options.maxForeignShare;
    return best;
}

}  // namespace zano::bench
