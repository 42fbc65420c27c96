// The item list with a large catalogue, through the real window against a real zano-server on the
// loopback interface: the time from opening the list to the first list drawn, the time from a key
// typed in the search field to the list redrawn, the client's memory, and how long a change made
// on the server takes to show (and how many times the whole list is read for a burst of changes).
//
//   bench/client-items [--items 20000] [--runs 5]

#include "app_under_test.h"
#include "bench_wait.h"
#include "core/services/pocketbase_service_items_feed.h"
#include "features/items/item_list_screen.h"
#include "ui/record_list_model.h"
#include "ui/row_list_view.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QSortFilterProxyModel>
#include <QTabWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Kilobytes of the process's resident memory now ("VmRSS") or at its peak ("VmHWM").
qint64 memoryKb(const char* field) {
    // A line reads like "VmRSS:", a tab, padding, the number and " kB", so the field name has to
    // be passed with its colon. The code skips the name and the tab, trims the padding and keeps
    // the text before the next space. An unreadable file or an absent field gives -1.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').first().toLongLong();
    return -1;
}

// Samples of one measure, kept in the order they came. Each query sorts its own copy, so figures
// can be read at any point without disturbing the samples.
struct Figures {
    std::vector<double> values;
    void add(double value) { values.push_back(value); }
    double at(double share) const {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        // The index is the share of the count, rounded down and held to the last sample. With 28
        // samples, 0.5 picks index 14 and 0.95 gives 26.6, so index 26. No samples give 0.
        return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, size_t(share * sorted.size()))];
    }
    // Fills one table row: label, sample count, smallest, median, 95th percentile, unit. Each arg
    // call replaces the lowest marker left, so the order of the calls has to match the header that
    // main prints.
    QString line(const char* what, const char* unit) const {
        return QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 |")
            .arg(QString::fromUtf8(what))
            .arg(values.size())
            .arg(at(0), 0, 'f', 1)
            .arg(at(0.5), 0, 'f', 1)
            .arg(at(0.95), 0, 'f', 1)
            .arg(QString::fromUtf8(unit));
    }
};

// Creates the items many at a time, each with the fields a general store fills in.
void seedItems(BackendClient& admin, const QString& businessId, int count) {
    // Counts requests that have ended, whether they worked or not; the wait below depends on that.
    // The coroutines hold references to this counter and to the next one.
    int done = 0;
    int failed = 0;
    std::vector<QCoro::Task<void>> running;
    constexpr int kAtOnce = 64;
    // The inner loop moves the counter on, so each pass sends one batch. The last batch is cut to
    // what is left: 20000 items make 312 full batches and one of 32.
    for (int next = 0; next < count;) {
        running.clear();
        const int batchEnd = std::min(count, next + kAtOnce);
        for (; next < batchEnd; ++next) {
            // The values follow from the number, so each run seeds the same catalogue. Item 42 is
            // "Item 00042 tea", because 42 divides by 7, with price 52, cost 47, stock 42 and
            // barcode 6000042.
            QJsonObject item{
                {"business_id", businessId},
                {"name", QStringLiteral("Item %1 %2")
                             .arg(next, 5, 10, QLatin1Char('0'))
                             .arg(next % 7 ? "soap" : "tea")},
                {"price", 10 + next % 500},
                {"cost_price", 5 + next % 300},
                {"stock_qty", next % 90},
                {"barcode", QString::number(6000000 + next)},
                {"category", "general"},
                {"custom_data",
                 QJsonObject{{"category_type", "Groceries"}, {"unit", "piece"}, {"brand", "Acme"}}}};
            // The lambda captures nothing and takes what it needs as parameters. The coroutine's
            // frame keeps those, whereas captures would die with the temporary lambda at the end
            // of this statement.
            running.push_back(
                [](BackendClient& client, QJsonObject body, int& ok, int& bad) -> QCoro::Task<void> {
                    try {
                        co_await client.create(QStringLiteral("items"), body);
                    } catch (...) {
                        ++bad;
                    }
                    // Reached after a failure too, since the handler above swallows it. Without
                    // that, one refused item would hold up the batch until the wait times out.
                    ++ok;
                }(admin, item, done, failed));
        }
        // The next batch starts after this one has ended, which keeps at most 64 creates in
        // flight.
        waitFor([&] { return done >= batchEnd; });
    }
    // A failure is reported but doesn't stop the seeding. The catalogue is then short, and main
    // gives up at the first opening because it waits for the exact number of items.
    if (failed) std::fprintf(stderr, "%d items could not be created\n", failed);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Line buffering makes each finished line appear at once, also when the output goes to a pipe
    // or a file.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QCommandLineParser options;
    options.addOption({QStringLiteral("items"), QStringLiteral("Items in the catalogue."),
                       QStringLiteral("n"), QStringLiteral("20000")});
    options.addOption({QStringLiteral("runs"), QStringLiteral("Times the list is opened."),
                       QStringLiteral("n"), QStringLiteral("5")});
    options.addHelpOption();
    options.process(application);
    // Text that isn't a number becomes 0. The first run renames five items from the middle and
    // restocks the first fifty, so the catalogue needs at least 50 items.
    const int itemCount = options.value(QStringLiteral("items")).toInt();
    const int runs = options.value(QStringLiteral("runs")).toInt();
    SnackBar::setDefaultDuration(std::chrono::milliseconds(100));

    ZanoServerProcess server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "zano-server did not start: %s\n", qPrintable(error));
        return 1;
    }
    std::unique_ptr<BackendClient> admin = signedInAdmin(server);
    const BackendRecord shop = seedBusiness(*admin, {{"category", "general"}});
    mustRun(admin->create("branches",
                          {{"business_id", shop.id()}, {"branch_name", "Main Store"}, {"is_active", true}}));
    const BackendRecord owner = seedUser(*admin, shop.id(), {{"role", "admin"}});
    QElapsedTimer seeding;
    seeding.start();
    seedItems(*admin, shop.id(), itemCount);
    std::printf("seeded %d items in %.1f s\n", itemCount, seeding.elapsed() / 1000.0);

    AppUnderTest app(server);
    app.signIn(shop.getString("unique_code"), owner.getString("email"), kSeedPassword);
    if (!waitFor([&] { return app.screen()->objectName() == QStringLiteral("homeScreen"); })) return 1;
    // Chosen once, before the runs. Each run ends back on this home screen and the next one clicks
    // its tile straight away.
    app.find<QTabWidget>(QStringLiteral("adminTabs"))->setCurrentIndex(3);
    // Taken before the bare fetch below, so memory that the fetch leaves with the process counts
    // towards the later figure with the list open.
    const qint64 rssBefore = memoryKb("VmRSS:");
    {
        // The same catalogue read without any screen, as a base to compare the opening time with:
        // the difference is the cost of the screen, its model and the drawing.
        QElapsedTimer fetch;
        fetch.start();
        bool fetched = false;
        [](PocketBaseService& service, QString businessId, bool& done) -> QCoro::Task<void> {
            co_await service.getItems(businessId);
            done = true;
        }(app.service(), shop.id(), fetched);
        waitFor([&] { return fetched; });
        std::printf("getItems alone: %.0f ms\n", fetch.nsecsElapsed() / 1e6);
    }

    Figures firstList;
    Figures keystroke;
    Figures changeShown;
    qint64 rssWithList = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer clock;
        // Started before the click, so building the screen is part of the opening time.
        clock.start();
        app.click(QStringLiteral("navTile_4"));
        // Read right after the click and used without a test for null, so the click has to put the
        // list screen up before it returns.
        auto* list = qobject_cast<ItemListScreen*>(app.screen());
        // Both conditions count: the full number of records must be there and loading must have
        // ended. The wait gives up after the default five minutes.
        if (!waitFor([&] { return list->records().size() == itemCount && !list->isLoading(); })) {
            std::fprintf(stderr, "the list did not show %d items\n", itemCount);
            return 1;
        }
        list->view()->settle();
        // A repaint draws at once instead of queueing an update, so the drawing is finished before
        // the clock is read.
        list->window()->repaint();
        firstList.add(clock.nsecsElapsed() / 1e6);
        // The highest reading over the runs is kept, taken while the full list is open.
        rssWithList = std::max(rssWithList, memoryKb("VmRSS:"));

        // The search and change measurements belong to the first run, so their sample counts don't
        // depend on --runs.
        if (run == 0) {
            // Each key of a search, typed and deleted again, until the list is drawn.
            QLineEdit* search = list->searchField();
            // The words have 6, 3 and 5 characters. Each character is typed once and deleted once,
            // which makes 28 samples.
            for (const QString& word :
                 {QStringLiteral("item 1"), QStringLiteral("tea"), QStringLiteral("00042")}) {
                for (const QChar key : word) {
                    clock.restart();
                    QTest::keyClicks(search, QString(key));
                    list->window()->repaint();
                    keystroke.add(clock.nsecsElapsed() / 1e6);
                }
                // One backspace for each character leaves the field empty, so the next word starts
                // from the unfiltered list.
                for (qsizetype i = 0; i < word.size(); ++i) {
                    clock.restart();
                    QTest::keyClick(search, Qt::Key_Backspace);
                    list->window()->repaint();
                    keystroke.add(clock.nsecsElapsed() / 1e6);
                }
            }

            // One change on the server, then a burst of fifty: time until the list shows them, and
            // how often the whole list was read meanwhile.
            int reads = 0;
            // Each itemsChanged signal of the feed counts as one read of the whole list.
            QObject::connect(list->feed(), &ItemsFeed::itemsChanged, list, [&reads] { ++reads; });
            for (int change = 0; change < 5; ++change) {
                // A copy, because the list's records are replaced while the loop waits. With 20000
                // items the targets are at rows 10000 to 10004, looked up in the current list each
                // round.
                const BackendRecord target = list->records().at(itemCount / 2 + change);
                const QString renamed = QStringLiteral("Renamed %1").arg(change);
                clock.restart();
                mustRun(admin->update(QStringLiteral("items"), target.id(), {{"name", renamed}}));
                // The item is found again by its id, since its row may change with its name, and a
                // row below 0 means it isn't in the model at the moment. The time measured
                // includes the update request itself.
                waitFor([&] {
                    const int row = list->model()->rowOf(target.id());
                    return row >= 0 && list->records().at(row).getString(QStringLiteral("name")) == renamed;
                });
                list->window()->repaint();
                changeShown.add(clock.nsecsElapsed() / 1e6);
            }
            // Drops the signals counted during the five single changes, so the figure covers the
            // burst.
            reads = 0;
            clock.restart();
            int sent = 0;
            std::vector<QCoro::Task<void>> burst;
            // Seeded stock is at most 89, so a row showing 1234 can only have got it from this
            // burst.
            const QJsonObject restocked{{"stock_qty", 1234}};
            for (int change = 0; change < 50; ++change) {
                // The updates are started one after another without waiting for any of them; the
                // tasks are kept in the vector until the burst is over.
                const QString id = list->records().at(change).id();
                burst.push_back([](BackendClient& client, QString itemId, QJsonObject body,
                                   int& count) -> QCoro::Task<void> {
                    co_await client.update(QStringLiteral("items"), itemId, body);
                    ++count;
                }(*admin, id, restocked, sent));
            }
            waitFor([&] {
                // The rows are compared once all fifty updates have returned. The check looks at
                // the first fifty rows again, so it relies on a stock change leaving the order of
                // the list alone.
                if (sent < 50) return false;
                for (int row = 0; row < 50; ++row)
                    if (list->records().at(row).getInt(QStringLiteral("stock_qty")) != 1234) return false;
                return true;
            });
            const double burstMs = clock.nsecsElapsed() / 1e6;
            std::printf("burst of 50 changes shown after %.0f ms with %d whole-list reads\n", burstMs, reads);
        }
        app.navigator()->pop();
        waitFor([&] { return app.screen()->objectName() == QStringLiteral("homeScreen"); });
        // Keeps the event loop running for a moment after the list is closed, so that work left
        // over from it doesn't fall into the next run's time.
        QTest::qWait(200);
    }

    std::printf("\n%d items, %d runs\n\n", itemCount, runs);
    std::printf("| measure | n | min | median | p95 | unit |\n|---|---:|---:|---:|---:|---|\n");
    std::printf("%s\n", qPrintable(firstList.line("open the list to the first list drawn", "ms")));
    std::printf("%s\n", qPrintable(keystroke.line("search key to the list redrawn", "ms")));
    std::printf("%s\n",
                qPrintable(changeShown.line("one change on the server to the list showing it", "ms")));
    // The peak is that of the whole process since its start, seeding included. The readings are in
    // kB and the division is on whole numbers, so a failed reading of -1 prints as 0.
    std::printf("\nresident memory: %lld MiB before the list, %lld MiB with it open, peak %lld MiB\n",
                rssBefore / 1024, rssWithList / 1024, memoryKb("VmHWM:") / 1024);
    server.stop();
    return 0;
}
