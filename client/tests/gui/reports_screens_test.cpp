/*
 * Checks the dashboard, sales, profit, transactions, audit log and KRA screens against figures
 * that can be worked out by hand. A test creates its records through item, sell or the
 * administrator client, opens a screen, waits until loading has ended and reads labels by their
 * object names. All tests share one server process, so what keeps their figures apart is the new
 * business that init creates. The clock, the path chooser of the export and the running server are
 * shared as well; a test may change them and cleanup puts them back. The last test drops the
 * harness window and drives the complete app.
 */
#include "account_test_support.h"
#include "admin_screen_harness.h"
#include "app_under_test.h"
#include "backend_seed.h"
#include "core/format/csv.h"
#include "core/format/moment_text.h"
#include "core/services/pocketbase_service.h"
#include "core/services/report_dates.h"
#include "core/time/clock.h"
#include "fake_connectivity.h"
#include "features/reports/admin_dashboard.h"
#include "features/reports/amount_bar_chart.h"
#include "features/reports/audit_log_screen.h"
#include "features/reports/csv_export.h"
#include "features/reports/kra_sync_screen.h"
#include "features/reports/profit_margin_screen.h"
#include "features/reports/sales_report_screen.h"
#include "features/reports/transactions_screen.h"
#include "log_capture.h"
#include "modal_helpers.h"
#include "providers/auth_provider.h"
#include "task_runner.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"
#include "zano_server_process.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// The report screens against a real server: each test gets a fresh business (sales made through
// the service), signs in as its administrator and opens the screen on a navigator.
class ReportsScreensTest : public QObject, protected AdminScreenHarness {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dashboardShowsTheDayTheMonthAndWhatNeedsAttention();
    void dashboardWithoutSalesSaysSo();
    void salesReportDailyMonthlyAndTheMonthPicker();
    void salesExportSurvivesAwkwardNames();
    void profitMarginsShowUnknownItemsAndTwoDecimals();
    void transactionsCheckTheFormAndListTheEntry();
    void auditLogOpensCompletedSalesOnly();
    void auditLogNamesFiltersAndExportsOwnerActions();
    void kraRetryAllResetsEveryShownSale();
    void kraListsUnsignedSalesAsWaiting_data();
    void kraListsUnsignedSalesAsWaiting();
    void unreadFiguresShowTheErrorAndRetry_data();
    void unreadFiguresShowTheErrorAndRetry();
    void homeTabsHoldTheDashboardAndTheReports();

private:
    // Creates an item together with its stock in the test's branch. The name, stock and price
    // given as arguments replace the same keys in extra; other keys, such as cost_price or
    // custom_data, are stored as they are.
    BackendRecord item(const QString& name, qint64 stock, double price, QJsonObject extra = {}) {
        extra.insert("name", name);
        extra.insert("stock_qty", stock);
        extra.insert("price", price);
        const BackendRecord made = seedItem(*m_admin, m_business.id(), extra);
        // The quantity is kept both on the item and in this row for the branch. A minimum level of
        // 0 sets no limit for the item itself, and the dashboard test then finds 10 units low and
        // 11 not.
        mustRun(m_admin->create("stock", {{"business_id", m_business.id()},
                                          {"item_id", made.id()},
                                          {"branch_id", m_branch.id()},
                                          {"quantity_on_hand", stock},
                                          {"minimum_stock_level", 0}}));
        return made;
    }
    // Sells one line through the service, as the signed-in owner. The total is stored as given and
    // not worked out from quantity and price, which lets the export test sell a single 150 item
    // for 1234.5.
    BackendRecord sell(const BackendRecord& sold, qint64 quantity, double total,
                       const QString& method = "Cash", std::optional<QString> reference = std::nullopt) {
        return mustRun(m_service->createSale(
            SaleRequest(m_branch.id(), m_business.id(),
                        {makeSaleLine(sold.id(), sold.getString("name"), quantity, sold.getDouble("price"))},
                        method, std::move(reference), total, PocketBaseService::generateReceiptNo(),
                        m_ownerEmail, m_auth->userId().value_or(QString()))));
    }

    // Replaced by init before each test; item and sell attach their records to this business and
    // branch.
    BackendRecord m_business;
    BackendRecord m_branch;
    // Recorded as the seller by sell, and so expected again in the sales and audit rows.
    QString m_ownerEmail;
};

void ReportsScreensTest::initTestCase() {
    startServer();
}

void ReportsScreensTest::init() {
    m_business = seedBusiness(*m_admin, {{"business_name", "Duka la Mama"}, {"category", "pharmacy"}});
    // The branch name comes back in the low stock rows and in the audit summary of a new item.
    m_branch = mustRun(m_admin->create(
        "branches", {{"business_id", m_business.id()}, {"branch_name", "Main Store"}, {"is_active", true}}));
    const BackendRecord owner = seedUser(*m_admin, m_business.id(), {{"role", "admin"}, {"name", "Amina"}});
    // Read back from the record because the seed chooses the address.
    m_ownerEmail = owner.getString("email");
    // Signed in before a test body runs: sell takes the user id from m_auth, and the expected
    // prices are formatted with it.
    signIn(m_business, m_ownerEmail);
    showWindow(QSize(1024, 760));
}

void ReportsScreensTest::cleanup() {
    // Gives the real time back. A clock left fixed would shift every later test that asks it for
    // the time.
    Clock::setFixed(std::nullopt);
    // A test that stopped the server and failed before starting it again.
    if (!m_server.isRunning()) QVERIFY(m_server.start());
    // The choosers refer to local variables of the test that set them, which are gone by now.
    CsvExport::setPathChooser({});
    closeWindow();
}

void ReportsScreensTest::dashboardShowsTheDayTheMonthAndWhatNeedsAttention() {
    const BackendRecord soap = item("Soap", 40, 150);
    // 10 and 11 units lie on either side of the low stock limit, so only Bandages may be listed.
    item("Bandages", 10, 80);
    item("Gauze", 11, 60);
    item("Cough Syrup", 25, 300,
         {{"custom_data", QJsonObject{{"expiry_date", QDate::currentDate().addDays(3).toString(Qt::ISODate)},
                                      {"batch_number", "B-77"}}}});
    // Near enough to be listed as expiring, but not urgent, and without a batch number.
    item("Vitamin C", 30, 200,
         {{"custom_data",
           QJsonObject{{"expiry_date", QDate::currentDate().addDays(20).toString(Qt::ISODate)}}}});
    sell(soap, 2, 300);
    sell(soap, 1, 150, "M-Pesa", QStringLiteral("QK7H2X"));

    QList<QString> restocked;
    // The restock action is handed in, so the test notes the item's name where the app would do
    // the restocking. The co_return makes the lambda a coroutine, as its Task result requires.
    auto* dashboard = open(new AdminDashboard(
        *m_service, *m_auth, [&restocked](QWidget*, BackendRecord item) -> QCoro::Task<void> {
            restocked << item.getString("name");
            co_return;
        }));
    // Waiting for the caption as well as for the end of loading makes sure that both sales are in
    // the figures: 300 + 150 = 450.
    QTRY_VERIFY_WITH_TIMEOUT(!dashboard->isLoading() && label("todaySalesCardCaption") == "2 transactions",
                             20000);
    QCOMPARE(label("todaySalesCardValue"), m_auth->formatPrice(450));
    QCOMPARE(label("monthSalesCardValue"), m_auth->formatPrice(450));
    QCOMPARE(label("monthSalesCardCaption"), QStringLiteral("2 transactions"));
    // The owner does not count as staff.
    QCOMPARE(label("staffCardValue"), QStringLiteral("0"));
    QCOMPARE(label("lowStockCardValue"), QStringLiteral("1"));
    QCOMPARE(labels("lowStockRowName"), QStringList({"Bandages"}));
    QCOMPARE(labels("lowStockRowStock"), QStringList({"Stock: 10 units at Main Store"}));
    QCOMPARE(labels("expiringRowName"), QStringList({"Cough Syrup", "Vitamin C"}));
    // An expiry date three calendar days ahead reads as 2 days, which fits counting whole days up
    // to the midnight that begins it: at 15:00 that is 2 days and 9 hours.
    QVERIFY2(labels("expiringRowExpiry").first().startsWith("Batch: B-77 • Expires in 2 days ("),
             qPrintable(labels("expiringRowExpiry").first()));
    // Three days ahead is urgent, twenty is not; the sooner date comes first.
    QCOMPARE(rows("expiringRow").first()->property("urgent").toBool(), true);
    QCOMPARE(rows("expiringRow").last()->property("urgent").toBool(), false);
    QCOMPARE(rows("recentSaleRow").size(), 2);
    QCOMPARE(labels("recentSaleReference"), QStringList({"Ref: QK7H2X"}));
    auto* week = find<AmountBarChart>("weekSalesChart");
    QVERIFY(!week->isEmpty());
    // The last bar of the week is today.
    QCOMPARE(week->values().last(), 450.0);
    auto* methods = find<AmountBarChart>("paymentMethodChart");
    // M-Pesa comes first although Cash took 300 and M-Pesa 150, so the bars do not run from the
    // largest amount down.
    QCOMPARE(methods->labels(), QStringList({"M-Pesa", "Cash"}));
    screenshot("admin_dashboard");

    click("restockButton");
    QTRY_COMPARE(restocked, QList<QString>({"Bandages"}));
    // Lets a reload after the restock finish before cleanup closes the window.
    QTRY_VERIFY(!dashboard->isLoading());
}

void ReportsScreensTest::dashboardWithoutSalesSaysSo() {
    // No restock action is needed, as there is no item that could run low.
    auto* dashboard = open(new AdminDashboard(*m_service, *m_auth, {}));
    QTRY_VERIFY_WITH_TIMEOUT(!dashboard->isLoading() && find<QLabel>("noRecentSalesText"), 20000);
    QCOMPARE(label("noRecentSalesText"), QStringLiteral("No sales yet"));
    QCOMPARE(label("staffCardValue"), QStringLiteral("0"));
    QCOMPARE(label("todaySalesCardCaption"), QStringLiteral("0 transactions"));
    QVERIFY(find<AmountBarChart>("weekSalesChart")->isEmpty());
    QVERIFY(find<QWidget>("weekSalesChartEmpty")->isVisible());
    // The heading is missing altogether and not merely hidden, so the lookup has to come back
    // empty.
    QVERIFY(!find<QLabel>("lowStockHeading"));
    screenshot("admin_dashboard_empty");
}

void ReportsScreensTest::salesReportDailyMonthlyAndTheMonthPicker() {
    const BackendRecord soap = item("Soap", 40, 150);
    sell(soap, 1, 150, "Card");
    sell(soap, 2, 300, "M-Pesa", QStringLiteral("QK7H2X"));

    auto* report = open(new SalesReportScreen(*m_service, *m_auth));
    QTRY_VERIFY_WITH_TIMEOUT(!report->isLoading() && rows("saleRow").size() == 2, 20000);
    QCOMPARE(label("dailyTotalCardValue"), m_auth->formatPrice(450));
    QCOMPARE(label("dailyCountCardValue"), QStringLiteral("2"));
    // The M-Pesa sale was made last and stands first: the newest sale is at the top.
    QCOMPARE(labels("saleRowSeller").first(), m_ownerEmail + " • M-Pesa");
    QCOMPARE(labels("saleRowReference"), QStringList({"Ref: QK7H2X"}));
    QVERIFY(!find<QWidget>("selectMonthButton")->isVisible());
    screenshot("sales_report_daily");

    auto* tabs = find<QTabBar>("salesReportTabs");
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    // The view, the end of loading and the one day row are awaited together, since the click only
    // starts the change to the monthly report.
    QTRY_VERIFY_WITH_TIMEOUT(report->view() == SalesReportScreen::View::Monthly && !report->isLoading() &&
                                 rows("dayRow").size() == 1,
                             20000);
    const QDate today = QDate::currentDate();
    // The English names are written out so that the expected text does not follow the language of
    // the machine.
    const QStringList months{"January", "February", "March",     "April",   "May",      "June",
                             "July",    "August",   "September", "October", "November", "December"};
    QCOMPARE(label("selectedMonthText"), months[today.month() - 1] + ' ' + QString::number(today.year()));
    // The day is padded to two digits: the 5th reads "Day 05".
    QCOMPARE(labels("dayRowName"),
             QStringList({QStringLiteral("Day %1").arg(today.day(), 2, 10, QLatin1Char('0'))}));
    QCOMPARE(labels("dayRowTotal"), QStringList({m_auth->formatPrice(450)}));
    for (const QString& amount : {QStringLiteral("dayRowTotal"), QStringLiteral("saleRowTotal")}) {
        QLabel* shown = m_navigator->currentScreen()->findChild<QLabel*>(amount);
        QVERIFY2(shown && shown->font().bold(), qPrintable(amount));
    }
    QStringList monthSellers;
    // Looks inside the monthly view only, because the rows of the daily view use the same object
    // name.
    for (QLabel* seller : find<QWidget>("monthlyScroll")->findChildren<QLabel*>("saleRowSeller"))
        monthSellers << seller->text();
    // The monthly rows put the payment method before the seller, the daily rows the other way
    // round.
    QCOMPARE(monthSellers.first(), "M-Pesa • " + m_ownerEmail);
    // The chart has one value for each day, counted from 0: the 5th is at index 4.
    QCOMPARE(find<AmountBarChart>("monthlySalesChart")->values().at(today.day() - 1), 450.0);
    QVERIFY(find<QWidget>("selectMonthButton")->isVisible());
    screenshot("sales_report_monthly");

    // The picker: cancelling changes nothing; an earlier month empties the report.
    whenModalShows<QDialog>([this](QDialog* dialog) {
        screenshot("sales_report_month_picker", dialog);
        dialog->reject();
    });
    click("selectMonthButton");
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(rows("dayRow").size(), 1);
    // addMonths keeps to the end of a shorter month, so even from the 31st of March this lands in
    // February and not in March again.
    const QDate earlier = today.addMonths(-1);
    // Sets the month without the dialog, whose opening and cancelling were covered just above.
    runTask(report->_selectMonth(earlier));
    QTRY_VERIFY(!report->isLoading());
    QCOMPARE(label("noMonthSalesText"), QStringLiteral("No sales data for this month"));
    QVERIFY(find<AmountBarChart>("monthlySalesChart")->isEmpty());
    screenshot("sales_report_monthly_empty");
    // The daily view shows today whatever month is chosen.
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    // Both sales of today are back although the month chosen before has none.
    QTRY_VERIFY(!report->isLoading() && report->daily().count == 2);
}

void ReportsScreensTest::salesExportSurvivesAwkwardNames() {
    // Quotes, a comma and a line break are the characters that force a CSV field to be quoted and
    // its quotes to be doubled.
    const QString awkward = QStringLiteral("Mama \"Njeri\", Westlands\nUpper floor");
    mustRun(m_admin->update("branches", m_branch.id(), {{"branch_name", awkward}}));
    const BackendRecord soap = item("Soap", 40, 150);
    const BackendRecord sold = sell(soap, 1, 1234.5, "M-Pesa", QStringLiteral("ref, \"7\""));

    auto* report = open(new SalesReportScreen(*m_service, *m_auth));
    QTRY_VERIFY_WITH_TIMEOUT(!report->isLoading() && report->daily().count == 1, 20000);
    QTemporaryDir folder;
    QString suggested;
    // Returns a name without an extension, while the file is awaited as today.csv: the export has
    // to add the ending itself. The suggested path is kept to check the default name.
    CsvExport::setPathChooser([&](QWidget*, const QString& path) {
        suggested = path;
        return folder.filePath("today");
    });
    click("exportCsvButton");
    QTRY_VERIFY(QFile::exists(folder.filePath("today.csv")));
    QCOMPARE(QFileInfo(suggested).fileName(),
             QStringLiteral("sales-%1.csv").arg(QDate::currentDate().toString("yyyy-MM-dd")));
    QFile file(folder.filePath("today.csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    // The UTF-8 byte order mark, by which spreadsheet programs recognise the encoding. It is three
    // bytes long, hence the mid(3) before parsing.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    const QList<QStringList> records = Csv::parse(QString::fromUtf8(bytes.mid(3)));
    // The header and one sale. The line break in the branch name must not start a third record.
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0),
             QStringList({"Date", "Receipt No", "Branch", "Payment Method", "Reference", "Total"}));
    // The stored stamp is UTC with a blank where ISO 8601 has a "T", so the blank is replaced
    // before parsing. The export gives local time: three hours east of UTC, 10:15 is written as
    // 13:15.
    const QString localTime =
        QDateTime::fromString(QString(sold.created()).replace(' ', 'T'), Qt::ISODateWithMs)
            .toLocalTime()
            .toString("yyyy-MM-dd HH:mm:ss");
    // The total has two decimals and no thousands separator, 1234.5 becoming 1234.50, and the
    // awkward texts come back unchanged.
    QCOMPARE(records.at(1), QStringList({localTime, sold.getString("receipt_no"), awkward, "M-Pesa",
                                         "ref, \"7\"", "1234.50"}));
    QVERIFY(snack().startsWith("Exported 1 row(s) to "));
}

void ReportsScreensTest::profitMarginsShowUnknownItemsAndTwoDecimals() {
    const BackendRecord soap = item("Soap", 40, 150, {{"cost_price", 100}});
    // Costs more than it sells for, so its margin has to come out negative.
    const BackendRecord salt = item("Salt", 40, 10, {{"cost_price", 12.5}});
    sell(soap, 3, 450);
    sell(salt, 2, 20);
    // A line of an item that is gone counts at cost 0 and shows as "Unknown Item".
    mustRun(
        m_admin->create("sales", {{"business_id", m_business.id()},
                                  {"total_amount", 30},
                                  {"items", QJsonArray{makeSaleLine("gone000000000ab", "Gone", 1, 30)}}}));
    auto* screen = open(new ProfitMarginScreen(*m_service, *m_auth));
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading() && rows("itemMarginRow").size() == 3, 20000);
    // Revenue is 450 + 20 + 30 = 500 and cost 3 x 100 + 2 x 12.5 + 0 = 325. That leaves a profit
    // of 175, and 175 / 500 is 35.00%.
    QCOMPARE(label("revenueCardValue"), m_auth->formatPrice(500));
    QCOMPARE(label("costCardValue"), m_auth->formatPrice(325));
    QCOMPARE(label("profitCardValue"), m_auth->formatPrice(175));
    QCOMPARE(label("marginCardValue"), QStringLiteral("35.00%"));
    // Ordered by margin from the highest down: 3 x 50 = 150, then 30 - 0 = 30, then 2 x (10 -
    // 12.5) = -5.
    QCOMPARE(labels("itemMarginRowName"), QStringList({"Soap", "Unknown Item", "Salt"}));
    QCOMPARE(labels("itemMarginRowMargin"),
             QStringList({"Margin: " + m_auth->formatPrice(150), "Margin: " + m_auth->formatPrice(30),
                          "Margin: " + m_auth->formatPrice(-5)}));
    // The item that is gone is named as such, never by its id.
    for (const QLabel* shown : screen->findChildren<QLabel*>())
        QVERIFY2(!shown->text().contains("gone000000000ab"), qPrintable(shown->text()));
    // The item sold at a loss has its bar as well.
    QCOMPARE(find<AmountBarChart>("itemMarginChart")->values().size(), 3);
    screenshot("profit_margin_screen");
}

void ReportsScreensTest::transactionsCheckTheFormAndListTheEntry() {
    auto* screen = open(new TransactionsScreen(*m_service, *m_auth));
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 20000);
    QCOMPARE(label("noTransactionsText"), QStringLiteral("No transactions yet"));
    auto* amount = find<QLineEdit>("transactionAmountInput");
    // A valid amount, so that the missing type is the only thing left to refuse.
    QTest::keyClicks(amount, "12.50");
    click("addTransactionButton");
    QTRY_COMPARE(snack(), QStringLiteral("Select transaction type"));
    auto* type = find<QComboBox>("transactionTypeInput");
    // The first entry is the expense, as the stored record shows further down.
    type->setCurrentIndex(0);
    for (const char* wrong : {"0", "-5", "abc"}) {
        amount->clear();
        QTest::keyClicks(amount, wrong);
        click("addTransactionButton");
        QTRY_COMPARE(snack(), QStringLiteral("Enter a valid amount"));
        // Clears the message between the rounds; otherwise the one from the round before would
        // satisfy the next check at once.
        SnackBar::show(m_window.get(), QString());
    }
    amount->clear();
    QTest::keyClicks(amount, "12.50");
    // The blanks around the text must not reach the server, where plain "Electricity" is expected.
    QTest::keyClicks(find<QLineEdit>("transactionDescriptionInput"), "  Electricity  ");
    QTest::keyClicks(find<QLineEdit>("transactionCategoryInput"), "Utilities");
    click("addTransactionButton");
    QTRY_VERIFY_WITH_TIMEOUT(snack() == QStringLiteral("Transaction added"), 20000);
    // After a successful entry the form is empty again and no type is chosen, which is why the
    // second entry below is refused.
    QCOMPARE(type->currentIndex(), -1);
    QVERIFY(amount->text().isEmpty());
    const QList<BackendRecord> stored =
        mustRun(m_admin->getFullList("transactions", "business_id = \"" + m_business.id() + '"'));
    QCOMPARE(stored.size(), 1);
    // Compared as a JSON value, so an amount stored as the text "12.5" would fail.
    QCOMPARE(stored.first().value("amount"), QJsonValue(12.5));
    QCOMPARE(stored.first().getString("description"), QStringLiteral("Electricity"));
    QCOMPARE(stored.first().getString("type"), QStringLiteral("expense"));
    QCOMPARE(stored.first().getString("created_by"), m_auth->userId().value_or(QString()));
    QCOMPARE(labels("transactionRowType"), QStringList({"EXPENSE"}));
    QCOMPARE(labels("transactionRowCategory"), QStringList({"Category: Utilities"}));
    QCOMPARE(labels("transactionRowDate"),
             QStringList({"Date: " + QDate::currentDate().toString("yyyy-MM-dd")}));
    QCOMPARE(labels("transactionRowAmount"), QStringList({m_auth->formatPrice(12.5)}));
    // A second add without choosing a type again is refused.
    QTest::keyClicks(amount, "3");
    click("addTransactionButton");
    QTRY_COMPARE(snack(), QStringLiteral("Select transaction type"));
    screenshot("transactions_screen");
}

void ReportsScreensTest::auditLogOpensCompletedSalesOnly() {
    // The total is a string here and still has to show as a price, and the second item has no
    // name, to bring up the "Unknown" label.
    const QJsonObject details{
        {"receipt_no", "RCPT-1"},
        {"total_amount", "250"},
        {"payment_method", "M-Pesa"},
        {"payment_reference", "N/A"},
        {"items", QJsonArray{QJsonObject{{"name", "Soap"}, {"quantity", 2}, {"price", 99.5}},
                             QJsonObject{{"quantity", 1}, {"price", 51}}}}};
    mustRun(m_admin->create("audit_logs", {{"business_id", m_business.id()},
                                           {"user_email", m_ownerEmail},
                                           {"action", "sale_completed"},
                                           {"details", details}}));
    const BackendRecord decrease = mustRun(m_admin->create(
        "audit_logs",
        {{"business_id", m_business.id()},
         {"user_email", m_ownerEmail},
         {"action", "decrease_cart_quantity"},
         {"details", QJsonObject{{"item_name", "Soap"}, {"old_quantity", 3}, {"new_quantity", 2}}}}));
    auto* screen = open(new AuditLogScreen(*m_service, *m_auth));
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading() && screen->records().size() == 2, 20000);
    // The newest entry comes first, so the quantity change made after the sale leads the list.
    QCOMPARE(labels("auditRowTitle"), QStringList({"Cart quantity lowered", "Sale completed"}));
    // "2 items" counts the lines of the sale, not the 2 + 1 = 3 pieces sold.
    QCOMPARE(labels("auditRowSummary"),
             QStringList({"Soap: 3 → 2", "RCPT-1: " + m_auth->formatPrice(250) + " by M-Pesa, 2 items"}));
    // The time is shown in readable form; a "Z" would mean that the raw UTC stamp had got through.
    QCOMPARE(labels("auditRowTime").first(), "Time: " + *MomentText::ofStored(decrease.created()));
    QVERIFY(!labels("auditRowTime").first().contains('Z'));

    // Asking to open an entry that is not a completed sale has no effect.
    screen->toggle(decrease);
    QVERIFY(!screen->isExpanded(decrease.id()));
    click("toggleAuditDetailsButton");
    QTRY_COMPARE(labels("auditRowAmount"), QStringList({"Amount: " + m_auth->formatPrice(250)}));
    QCOMPARE(labels("auditRowReceipt"), QStringList({"Receipt: RCPT-1"}));
    QCOMPARE(labels("auditRowPayment"), QStringList({"Payment: M-Pesa"}));
    // Each line multiplies quantity by price: 2 x 99.5 = 199 and 1 x 51 = 51, together the 250 of
    // the sale.
    QCOMPARE(labels("auditRowItem"),
             QStringList({"• Soap  x2  @ " + m_auth->formatPrice(99.5) + "  = " + m_auth->formatPrice(199),
                          "• Unknown  x1  @ " + m_auth->formatPrice(51) + "  = " + m_auth->formatPrice(51)}));
    screenshot("audit_log_screen");
    // Built in memory and never stored. With nothing but a receipt number, the lines fall back to
    // Cash and N/A and end with a warning in place of the items.
    const BackendRecord bare = BackendRecord::fromJson(
        {{"id", "x"}, {"action", "sale_completed"}, {"details", QJsonObject{{"receipt_no", "R"}}}});
    const QList<RowText> lines = AuditLogScreen::detailLines(bare, *m_auth);
    QCOMPARE(lines.last().text, QStringLiteral("⚠️ No item details saved for this sale."));
    QCOMPARE(lines.at(2).text, QStringLiteral("Payment: Cash"));
    QCOMPARE(lines.at(3).text, QStringLiteral("Reference: N/A"));
}

void ReportsScreensTest::auditLogNamesFiltersAndExportsOwnerActions() {
    const QString owner = m_auth->userId().value_or(QString());
    QJsonObject sugar{{"name", "Sugar"}, {"price", 100}, {"stock_qty", 0}};
    // Created and edited through the service, so the two audit entries are those it writes itself
    // and not ones made up by the test.
    const BackendRecord made =
        mustRun(m_service->createItem(m_business.id(), sugar, m_service->newRecordId(), owner));
    // The edit carries the name and the price only. The name stays the same, so the summary may
    // mention nothing but the price, 100 to 120.
    sugar.remove("stock_qty");
    sugar.insert("price", 120);
    mustRun(m_service->updateItem(made.id(), sugar));
    // An entry by someone else, so that the user filter has a second person to offer.
    mustRun(m_admin->create("audit_logs", {{"business_id", m_business.id()},
                                           {"user_email", "cashier@shop.test"},
                                           {"action", "receipt_shared"},
                                           {"details", QJsonObject{{"receipt_no", "RCPT-9"}}}}));

    auto* screen = open(new AuditLogScreen(*m_service, *m_auth));
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading() && screen->records().size() == 3, 20000);
    QCOMPARE(labels("auditRowTitle"), QStringList({"Receipt shared", "Item edited", "Item created"}));
    const QString edited = "Sugar — Price: " + m_auth->formatPrice(100) + " → " + m_auth->formatPrice(120);
    QCOMPARE(labels("auditRowSummary"),
             QStringList({"Receipt RCPT-9", edited,
                          "Sugar, " + m_auth->formatPrice(100) + ", opening stock 0 at Main Store"}));

    // The drop-downs offer what the log holds, by name, in order.
    auto* actions = find<QComboBox>("auditActionFilter");
    auto* people = find<QComboBox>("auditUserFilter");
    // Three actions and two people are in the log, and each list has one more entry at its top
    // that lifts the filter.
    QCOMPARE(actions->count(), 4);
    QCOMPARE(people->count(), 3);
    // Typing into a focused drop-down selects the entry that begins with those letters.
    people->setFocus();
    QTest::keyClicks(people, "cashier");
    QCOMPARE(people->currentText(), QStringLiteral("cashier@shop.test"));
    QTRY_COMPARE(labels("auditRowTitle"), QStringList({"Receipt shared"}));
    // Home goes to the first entry, which takes the user filter off before the actions are
    // filtered.
    QTest::keyClick(people, Qt::Key_Home);
    QCOMPARE(people->currentText(), QStringLiteral("Everyone"));
    actions->setFocus();
    // Sorted by name, the entries after the first are Item created, Item edited and Receipt
    // shared, so two steps down reach Item edited.
    QTest::keyClick(actions, Qt::Key_Down);
    QTest::keyClick(actions, Qt::Key_Down);
    QCOMPARE(actions->currentText(), QStringLiteral("Item edited"));
    QTRY_COMPARE(labels("auditRowTitle"), QStringList({"Item edited"}));

    // The export holds the entries listed, by name and with their details.
    QTemporaryDir folder;
    CsvExport::setPathChooser([&](QWidget*, const QString&) { return folder.filePath("log.csv"); });
    click("auditExportButton");
    QTRY_VERIFY(QFile::exists(folder.filePath("log.csv")));
    QFile file(folder.filePath("log.csv"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Skips the three bytes of the byte order mark, which would otherwise stick to the first
    // heading.
    const QList<QStringList> records = Csv::parse(QString::fromUtf8(file.readAll().mid(3)));
    // The header and the single entry that the action filter leaves, though the log holds three.
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0),
             QStringList({"Time", "Action", "User", "Details", "Receipt", "Amount", "Payment", "Reference"}));
    // Takes the action, user and details columns and leaves out the time in front of them.
    QCOMPARE(records.at(1).mid(1, 3), QStringList({"Item edited", m_ownerEmail, edited}));
}

void ReportsScreensTest::kraRetryAllResetsEveryShownSale() {
    // Written with the administrator client, which can give a sale any status and number of
    // attempts directly.
    auto kraSale = [&](const QString& status, int attempts) {
        return mustRun(m_admin->create("sales", {{"business_id", m_business.id()},
                                                 {"receipt_no", uniqueTag("RCPT-")},
                                                 {"total_amount", 1500},
                                                 {"kra_status", status},
                                                 {"kra_sync_attempts", attempts}}));
    };
    // The three sales that the retry has to reset. The braces evaluate them from left to right, so
    // the failed sale with one attempt is newer than the one with three. The submitted sale below
    // must show up in neither list.
    QList<BackendRecord> sales{kraSale("failed", 3), kraSale("failed", 1), kraSale("pending", 0)};
    kraSale("submitted", 1);
    auto* screen = open(new KraSyncScreen(*m_service, *m_auth));
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 20000);
    // Pending for less than five minutes: not yet shown.
    QCOMPARE(screen->pendingSales().size(), 0);
    QCOMPARE(screen->failedSales().size(), 2);
    // Newest first, hence the sale with one attempt.
    QCOMPARE(labels("kraSaleRowStatus").first(), QStringLiteral("Status: failed (attempts: 1)"));

    // Six minutes ahead is past the five after which a pending sale is listed, without the test
    // having to wait. The refresh is needed for the screen to look at the time again.
    Clock::setFixed(QDateTime::currentDateTime().addSecs(6 * 60));
    click("kraRefreshButton");
    QTRY_VERIFY(!screen->isLoading() && screen->pendingSales().size() == 1);
    QVERIFY(find<QWidget>("retryAllButton")->isVisible());
    QCOMPARE(label("pendingHeading"), QStringLiteral("Pending Submissions"));
    QCOMPARE(label("failedHeading"), QStringLiteral("Failed Submissions"));
    screenshot("kra_sync_screen");

    click("retryAllButton");
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isRetrying() && !screen->isLoading(), 20000);
    // Two failed sales and the pending one.
    QCOMPARE(snack(), QStringLiteral("Retrying 3 sale(s) – check logs"));
    for (const BackendRecord& sale : sales) {
        const BackendRecord now = mustRun(m_admin->getOne("sales", sale.id()));
        QCOMPARE(now.getString("kra_status"), QStringLiteral("pending"));
        // A retry changes the status but leaves the number of attempts as it was.
        QCOMPARE(now.getInt("kra_sync_attempts"), sale.getInt("kra_sync_attempts"));
    }
    // The clock still stands six minutes ahead, so the sales that were reset are listed as pending
    // straight away.
    QCOMPARE(screen->pendingSales().size(), 3);
    QCOMPARE(screen->failedSales().size(), 0);
}

// A new sale has no kra_status until the submitter takes it up: five minutes after the sale it is
// listed as waiting, and after ten with nothing signed the screen says the submitter seems stopped.
void ReportsScreensTest::kraListsUnsignedSalesAsWaiting_data() {
    QTest::addColumn<int>("minutesLater");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<bool>("warned");
    // The rows lie below five minutes, between five and ten, and above ten.
    QTest::newRow("two minutes after the sale") << 2 << false << false;
    QTest::newRow("six minutes after the sale") << 6 << true << false;
    QTest::newRow("eleven minutes after, nothing signed") << 11 << true << true;
}

void ReportsScreensTest::kraListsUnsignedSalesAsWaiting() {
    QFETCH(int, minutesLater);
    QFETCH(bool, listed);
    QFETCH(bool, warned);
    const QString receiptNo = uniqueTag("RCPT-");
    // Made offline last night, sent just now: the row shows when it was sold.
    const QDateTime soldAt = QDateTime::currentDateTime().addDays(-1).addSecs(-3600);
    // No kra_status is given, as with a sale that the submitter has not taken up yet.
    mustRun(m_admin->create("sales", {{"business_id", m_business.id()},
                                      {"receipt_no", receiptNo},
                                      {"total_amount", 700},
                                      {"sold_at", ReportDates::serverDateText(soldAt)}}));
    // The wait counts from when the server received the sale and not from sold_at: sold 25 hours
    // ago, it must still not be listed two minutes after it was sent.
    Clock::setFixed(QDateTime::currentDateTime().addSecs(60 * minutesLater));
    auto* screen = open(new KraSyncScreen(*m_service, *m_auth));
    QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 20000);
    QCOMPARE(screen->pendingSales().size(), listed ? 1 : 0);
    QCOMPARE(find<QWidget>("noKraSalesText")->isVisible(), !listed);
    QCOMPARE(find<QWidget>("kraSubmitterWarning")->isVisible(), warned);
    if (listed) {
        QCOMPARE(label("pendingHeading"), QStringLiteral("Pending Submissions"));
        QCOMPARE(label("kraSaleRowReceipt"), "Receipt: " + receiptNo);
        // An empty status is shown as "waiting".
        QCOMPARE(label("kraSaleRowStatus"), QStringLiteral("Status: waiting (attempts: 0)"));
        QCOMPARE(label("kraSaleRowDate"), "Date: " + MomentText::of(soldAt));
    }
}

// A figure that cannot be read is not shown as zero: the error and Retry stand in its place, and
// Retry brings the figures back once the server answers.
void ReportsScreensTest::unreadFiguresShowTheErrorAndRetry_data() {
    // The columns after the first hold object names and texts, so one test body serves both
    // screens. figure names the label to watch and read the text it has to show while the server
    // answers.
    QTest::addColumn<bool>("dashboard");
    QTest::addColumn<QString>("refresh");
    QTest::addColumn<QString>("figure");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("retry");
    QTest::newRow("dashboard") << true << "dashboardRefreshButton"
                               << "todaySalesCardCaption"
                               << "1 transactions"
                               << "dashboardErrorText"
                               << "Failed to load dashboard: "
                               << "dashboardRetryButton";
    QTest::newRow("daily sales report") << false << "salesReportRefreshButton"
                                        << "dailyCountCardValue"
                                        << "1"
                                        << "salesReportErrorText"
                                        << "Error loading report data: "
                                        << "salesReportRetryButton";
}

void ReportsScreensTest::unreadFiguresShowTheErrorAndRetry() {
    QFETCH(bool, dashboard);
    QFETCH(QString, refresh);
    QFETCH(QString, figure);
    QFETCH(QString, read);
    QFETCH(QString, error);
    QFETCH(QString, message);
    QFETCH(QString, retry);
    sell(item("Soap", 40, 150), 1, 150);
    if (dashboard)
        open(new AdminDashboard(*m_service, *m_auth, {}));
    else
        open(new SalesReportScreen(*m_service, *m_auth));
    // The figure has to be there once before the server stops; only then does its disappearance
    // mean something.
    QTRY_COMPARE_WITH_TIMEOUT(label(figure), read, 20000);

    m_server.stop();
    click(refresh);
    QTRY_VERIFY_WITH_TIMEOUT(find<QWidget>(error)->isVisible(), 20000);
    QVERIFY2(label(error).startsWith(message), qPrintable(label(error)));
    // The old figure is hidden as well, so a stale number cannot be taken for a current one.
    QVERIFY(!find<QWidget>(figure)->isVisible());
    QVERIFY(find<QWidget>(retry)->isVisible());

    QString started;
    // The same server comes back with its data, since the figure after Retry has to equal the one
    // read before.
    QVERIFY2(m_server.start(&started), qPrintable(started));
    click(retry);
    QTRY_VERIFY_WITH_TIMEOUT(find<QWidget>(figure)->isVisible(), 20000);
    QCOMPARE(label(figure), read);
    QVERIFY(!find<QWidget>(error)->isVisible());
}

void ReportsScreensTest::homeTabsHoldTheDashboardAndTheReports() {
    sell(item("Soap", 40, 150), 1, 150);
    // Only the window of the harness goes. Its service and sign-in stay in use, because sell goes
    // on making sales through them.
    m_window.reset();
    AppUnderTest app(m_server);
    app.signIn(m_business.getString("unique_code"), m_ownerEmail, kSeedPassword);
    QTRY_COMPARE_WITH_TIMEOUT(app.screen()->objectName(), QStringLiteral("homeScreen"), 20000);
    auto* dashboard = app.find<AdminDashboard>("adminDashboard");
    QVERIFY(dashboard);
    QTRY_VERIFY_WITH_TIMEOUT(!dashboard->isLoading() && dashboard->today().count == 1, 20000);
    app.screenshot("home_admin_dashboard");

    // A sale made meanwhile shows when the Dashboard tab is chosen again.
    sell(item("Salt", 40, 10), 1, 10);
    auto* tabs = app.find<QTabWidget>("adminTabs");
    // Another tab has to be chosen first: a click on the tab already open would not count as
    // activating it.
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
    QCOMPARE(tabs->currentWidget()->objectName(), QStringLiteral("salesReportScreen"));
    // Started only after leaving the dashboard, so the one message counted below belongs to the
    // return and shows that it reloads once, not twice.
    LogCapture log;
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(0).center());
    QTRY_VERIFY_WITH_TIMEOUT(dashboard->today().count == 2 && !dashboard->isLoading(), 20000);
    QCOMPARE(log.countStartingWith(QStringLiteral("🔄 Dashboard tab activated - reloading data")), 1);

    // The owner reaches the till's sales of the day from the title bar.
    QTest::mouseClick(app.window->findChild<QAbstractButton*>("recentSalesButton"), Qt::LeftButton);
    QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("recentSalesScreen"));
    // One row for each of the two sales made in this test.
    QTRY_COMPARE_WITH_TIMEOUT(app.screen()->findChildren<QWidget*>("tillSaleRow").size(), 2, 20000);
    app.navigator()->pop();
    QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("homeScreen"));

    auto* management = tabs->widget(3);
    tabs->setCurrentIndex(3);
    // Pairs a tile with the screen it has to open. Going back to the home screen after each one is
    // what makes the next tile reachable.
    for (const auto& [tile, screen] :
         {std::pair{"navTile_3", "auditLogScreen"}, std::pair{"navTile_9", "transactionsScreen"},
          std::pair{"navTile_10", "profitMarginScreen"}}) {
        QTest::mouseClick(management->findChild<QWidget*>(QString::fromLatin1(tile)), Qt::LeftButton);
        QTRY_COMPARE(app.screen()->objectName(), QString::fromLatin1(screen));
        app.navigator()->pop();
        QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("homeScreen"));
    }
}

QTEST_MAIN(ReportsScreensTest)
#include "reports_screens_test.moc"
