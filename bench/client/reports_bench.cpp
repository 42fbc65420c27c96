// The dashboard and the month's sales report of a busy shop, against a real zano-server on the
// loopback interface: 50 000 sales in the current month, then the time from opening each screen
// to its figures shown, and the month's read through the service alone.
//
//   bench/client-reports [--sales 50000] [--runs 5]

#include "account_test_support.h"
#include "backend_seed.h"
#include "bench_wait.h"
#include "core/services/pocketbase_service.h"
#include "fake_connectivity.h"
#include "features/reports/admin_dashboard.h"
#include "features/reports/sales_report_screen.h"
#include "providers/auth_provider.h"
#include "task_runner.h"
#include "ui/theme.h"
#include "zano_server_process.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QJsonArray>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Samples in milliseconds for one measure, sorted in a copy whenever a figure is asked for.
struct Figures {
    std::vector<double> values;
    void add(double value) { values.push_back(value); }
    double at(double share) const {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        // The share of the count, rounded down, is the index. With 5 samples 0.5 gives index 2,
        // the middle one, and 1.0 gives 5, which is held to index 4, the largest. No samples give
        // 0.
        return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, size_t(share * sorted.size()))];
    }
    void print(const char* what) const {
        // The columns are label, count, smallest, median and largest, in the order of the header
        // at the end of main.
        std::printf("| %s | %zu | %.0f | %.0f | %.0f | ms |\n", what, values.size(), at(0), at(0.5), at(1.0));
    }
};

// Sales as createSale writes them (one line each), many requests at a time.
void seedSales(BackendClient& admin, const QString& businessId, const QString& branchId, int count) {
    // Counts ended requests, good or bad. The coroutines write to it by reference, and the wait
    // for each batch reads it.
    int done = 0;
    int failed = 0;
    std::vector<QCoro::Task<void>> running;
    constexpr int kAtOnce = 64;
    for (int next = 0; next < count;) {
        running.clear();
        const int batchEnd = std::min(count, next + kAtOnce);
        for (; next < batchEnd; ++next) {
            // Prices run from 50 to 449 and start over after 400 sales. With a quantity of 1 the
            // price is also the sale's total.
            const double price = 50 + next % 400;
            // No date is sent, yet main looks for these sales under today's month, so seeding and
            // measuring have to fall in the same month. The item id is fixed text, and no such
            // item is created here.
            QJsonObject sale{
                {"business_id", businessId},
                {"branch_id", branchId},
                {"user_email", "till@duka.test"},
                {"items",
                 QJsonArray{QJsonObject{
                     {"item_id", "item00000000001"}, {"name", "Soap"}, {"quantity", 1}, {"price", price}}}},
                {"total_amount", price},
                {"payment_method", next % 3 ? "Cash" : "M-Pesa"},
                {"receipt_no", QStringLiteral("RCPT-%1").arg(next)}};
            // Passing everything as parameters keeps it in the coroutine's frame, which outlives
            // the temporary lambda. The body is a copy; the client and the two counters are
            // references.
            running.push_back(
                [](BackendClient& client, QJsonObject body, int& ok, int& bad) -> QCoro::Task<void> {
                    try {
                        co_await client.create(QStringLiteral("sales"), body);
                    } catch (...) {
                        ++bad;
                    }
                    // Also runs after a caught failure, so a refused sale still counts as ended
                    // and the batch can finish.
                    ++ok;
                }(admin, sale, done, failed));
        }
        // Holds the next batch back until this one has ended, so no more than 64 requests are open
        // at once.
        waitFor([&] { return done >= batchEnd; });
    }
    // Seeding goes on past failures, but a missing sale makes the count check in main's first run
    // fail.
    if (failed) std::fprintf(stderr, "%d sales could not be created\n", failed);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Theme::apply(application);
    QCommandLineParser options;
    options.addOption({QStringLiteral("sales"), QStringLiteral("Sales in the month."), QStringLiteral("n"),
                       QStringLiteral("50000")});
    options.addOption({QStringLiteral("runs"), QStringLiteral("Times each screen is opened."),
                       QStringLiteral("n"), QStringLiteral("5")});
    options.addHelpOption();
    options.process(application);
    // Text that isn't a number becomes 0; with 0 runs the loop is skipped and the table shows
    // zeros.
    const int salesCount = options.value(QStringLiteral("sales")).toInt();
    const int runs = options.value(QStringLiteral("runs")).toInt();

    ZanoServerProcess server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "zano-server did not start: %s\n", qPrintable(error));
        return 1;
    }
    std::unique_ptr<BackendClient> admin = signedInAdmin(server);
    const BackendRecord shop = seedBusiness(*admin, {{"category", "general_store"}});
    const BackendRecord branch = mustRun(admin->create(
        "branches", {{"business_id", shop.id()}, {"branch_name", "Main Store"}, {"is_active", true}}));
    const BackendRecord owner = seedUser(*admin, shop.id(), {{"role", "admin"}});
    QElapsedTimer seeding;
    seeding.start();
    seedSales(*admin, shop.id(), branch.id(), salesCount);
    std::printf("seeded %d sales in %.1f s\n", salesCount, seeding.elapsed() / 1000.0);

    // Declared before the service and the provider that refer to it, so it is destroyed after
    // them.
    FakeConnectivity connectivity;
    PocketBaseService service(serviceConfigFor(server.baseUrl()), connectivity, nullptr);
    AuthProvider auth(service, connectivity, nullptr);
    // The sign-in comes before any clock starts, so its cost isn't in the figures.
    mustRun(auth.login(shop.getString("unique_code"), owner.getString("email"), kSeedPassword));

    // Read once, so each run asks for the same month even if the date changes meanwhile.
    const QDate today = QDate::currentDate();
    Figures monthRead;
    Figures dashboardShown;
    Figures monthShown;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        clock.start();
        // The month through the service with no screen: the part of the two screen times below
        // that isn't widgets or drawing.
        const MonthlySalesReport report =
            mustRun(service.getMonthlySalesData(shop.id(), today.year(), today.month()));
        monthRead.add(clock.nsecsElapsed() / 1e6);
        std::printf("run %d: month read in %.0f ms\n", run + 1, monthRead.values.back());
        // A time for the wrong number of sales can't be compared with the others, so the program
        // stops here.
        if (report.count != salesCount) {
            std::fprintf(stderr, "the month holds %d sales, not %d\n", report.count, salesCount);
            return 1;
        }

        clock.restart();
        // Building, loading and drawing the dashboard are all inside this time. The fixed window
        // size makes each run draw the same area.
        auto dashboard = std::make_unique<AdminDashboard>(service, auth, AdminDashboard::Restock());
        dashboard->resize(1024, 700);
        dashboard->show();
        // The count is checked as well because "not loading" alone would also hold for a dashboard
        // whose load had failed or not begun.
        if (!waitFor([&] { return !dashboard->isLoading(); }) || dashboard->month().count != salesCount)
            return 1;
        // Draws at once, so the time ends with the figures painted rather than with the data
        // received.
        dashboard->repaint();
        dashboardShown.add(clock.nsecsElapsed() / 1e6);
        // Destroyed before the clock starts again, so neither its teardown nor any later work of
        // it falls into the next measurement.
        dashboard.reset();

        clock.restart();
        auto screen = std::make_unique<SalesReportScreen>(service, auth);
        screen->resize(1024, 700);
        screen->show();
        // The screen first loads the view it opens with. That load is waited for here and left out
        // of the figure.
        waitFor([&] { return !screen->isLoading(); });
        // The measured time starts here, with the screen already open: it covers the switch to the
        // monthly view, its read and its drawing.
        clock.restart();
        screen->setView(SalesReportScreen::View::Monthly);
        // The count shows that the data belongs to the month view, which the end of loading alone
        // wouldn't prove.
        if (!waitFor([&] { return !screen->isLoading(); }) || screen->monthly().count != salesCount) {
            std::fprintf(stderr, "the month view did not show its %d sales\n", salesCount);
            return 1;
        }
        screen->repaint();
        monthShown.add(clock.nsecsElapsed() / 1e6);
    }
    std::printf("| what | runs | min | median | max | unit |\n|---|---:|---:|---:|---:|---|\n");
    monthRead.print("getMonthlySalesData alone");
    dashboardShown.print("dashboard opened to figures shown");
    monthShown.print("month view chosen to figures shown");
    return 0;
}
