// One sale of ten lines, as checkout records it, against a real zano-server on the loopback
// interface behind a proxy that adds a round-trip time (a shop's link to its server). Prints the
// time from the call to the recorded sale and the number of HTTP requests it took.
//
//   bench/client-sale [--lines 10] [--rtt 50] [--runs 10]

#include "backend_seed.h"
#include "core/config/env_file.h"
#include "core/services/pocketbase_service.h"
#include "fake_connectivity.h"
#include "fault_proxy.h"
#include "task_runner.h"
#include "zano_server_process.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Samples of one measure, used for times and for request counts alike. Counts are stored as
// doubles too, which is why they are printed with %.0f.
struct Figures {
    std::vector<double> values;
    double at(double share) const {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        // The index is the share of the count, rounded down and held to the last sample. With 10
        // samples 0.5 gives index 5, the sixth smallest, and 1.0 gives 10, held to index 9, the
        // largest. No samples give 0.
        return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, size_t(share * sorted.size()))];
    }
};

// A value that isn't a number becomes 0.
int option(const QCommandLineParser& parser, const QString& name) {
    return parser.value(name).toInt();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("lines"), QStringLiteral("Lines per sale."), QStringLiteral("n"),
                        QStringLiteral("10")},
                       {QStringLiteral("rtt"), QStringLiteral("Round-trip time added, ms."),
                        QStringLiteral("ms"), QStringLiteral("50")},
                       {QStringLiteral("runs"), QStringLiteral("Sales measured."), QStringLiteral("n"),
                        QStringLiteral("10")}});
    parser.process(app);
    const int lines = option(parser, QStringLiteral("lines"));
    const int rtt = option(parser, QStringLiteral("rtt"));
    const int runs = option(parser, QStringLiteral("runs"));

    ZanoServerProcess server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "zano-server did not start: %s\n", qPrintable(error));
        return 1;
    }
    // The admin client talks to the server directly, so seeding isn't slowed by the added round
    // trip and isn't in the proxy's request count.
    const std::unique_ptr<BackendClient> admin = signedInAdmin(server);
    const BackendRecord business = seedBusiness(*admin, {{"category", "general_store"}});
    const BackendRecord user = seedUser(*admin, business.id());
    const BackendRecord branch = mustRun(admin->create(
        "branches", {{"business_id", business.id()}, {"branch_name", "Main Store"}, {"is_active", true}}));
    SaleLines saleLines;
    double total = 0;
    // Each line gets an item of its own, sold once at 10, so ten lines make a total of 100. The
    // total is added up here because the sale request carries it next to the lines.
    for (int i = 0; i < lines; ++i) {
        const QString name = QStringLiteral("Item %1").arg(i + 1);
        const BackendRecord item =
            seedItem(*admin, business.id(), {{"name", name}, {"stock_qty", 1000000}, {"price", 10}});
        // The quantity is kept both on the item and in a stock record for the branch. A million of
        // each is far more than the runs take, one piece a sale, so stock doesn't run out during a
        // measurement.
        mustRun(admin->create("stock", {{"business_id", business.id()},
                                        {"item_id", item.id()},
                                        {"branch_id", branch.id()},
                                        {"quantity_on_hand", 1000000},
                                        {"minimum_stock_level", 0}}));
        saleLines.append(makeSaleLine(item.id(), name, 1, 10));
        total += 10;
    }

    // Stands between the service and the server. The delay is set before the service is made, so
    // it applies from the login on.
    FaultProxy link(server.port());
    link.setLatency(rtt);
    FakeConnectivity connectivity;
    // The address given to the service is the proxy's, which makes its requests pass through the
    // delay and be counted.
    const auto config = std::make_shared<const EnvFile>(
        QMap<QString, QString>{{EnvFile::kPocketBaseUrlKey, link.baseUrl()},
                               {EnvFile::kAdminEmailKey, ZanoServerProcess::kAdminEmail},
                               {EnvFile::kAdminPasswordKey, ZanoServerProcess::kAdminPassword}});
    PocketBaseService service(config, connectivity, nullptr);
    // Signed in ahead of the loop, so the login's requests and time are in none of the samples.
    mustRun(service.login(business.getString("unique_code"), user.getString("email"), kSeedPassword));

    Figures times;
    Figures requests;
    // The first sale also finds out whether the server applies batches: measured apart.
    for (int run = 0; run <= runs; ++run) {
        // Built before the clock starts. Each sale gets a new receipt number, so the runs are
        // separate sales and not repeats of one.
        const SaleRequest sale(branch.id(), business.id(), saleLines, QStringLiteral("Cash"), std::nullopt,
                               total, PocketBaseService::generateReceiptNo(), user.getString("email"),
                               user.id());
        // The proxy's count keeps growing over the whole program, so a sale's share is the
        // difference before and after it.
        const int before = link.requestCount();
        QElapsedTimer clock;
        clock.start();
        // Returns when the sale has been recorded, so the time covers every round trip that it
        // needed.
        mustRun(service.createSale(sale));
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        // The loop makes one sale more than asked for: with 10 runs there are 11 sales, and the
        // first is printed here and kept out of the samples.
        if (run == 0) {
            std::printf("first sale: %.0f ms, %d requests\n", ms, link.requestCount() - before);
            continue;
        }
        times.values.push_back(ms);
        requests.values.push_back(link.requestCount() - before);
    }
    std::printf("| measure | n | min | median | max |\n|---|---:|---:|---:|---:|\n");
    std::printf("| sale of %d lines at %d ms RTT, ms | %d | %.0f | %.0f | %.0f |\n", lines, rtt, runs,
                times.at(0), times.at(0.5), times.at(1.0));
    // The smallest and largest counts differ if some sales needed more requests than others.
    std::printf("| requests per sale | %d | %.0f | %.0f | %.0f |\n", runs, requests.at(0), requests.at(0.5),
                requests.at(1.0));
    return 0;
}
