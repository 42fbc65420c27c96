/*
 * Shows sales for today or for a chosen month in two tabs, and exports the sales of the view on
 * show to CSV. A tab, the month button, the refresh button, the shortcut and the error page's
 * retry all end in _loadReportData, which reads for the current view and hands the result to
 * showDaily or showMonthly. m_view, m_selectedDate and the last results m_daily and m_monthly are
 * the shared state. Loads are numbered so that only the latest one may change what is shown. The
 * export uses the results already held and asks the server only for branch names.
 */
#include "features/reports/sales_report_screen.h"

#include "core/async/attempt.h"
#include "core/format/moment_text.h"
#include "core/services/pocketbase_service.h"
#include "core/time/clock.h"
#include "features/reports/amount_bar_chart.h"
#include "features/reports/csv_export.h"
#include "features/reports/report_widgets.h"
#include "features/reports/sale_rows.h"
#include "providers/auth_provider.h"
#include "ui/date_picker_dialog.h"
#include "ui/form_helpers.h"
#include "ui/icons.h"
#include "ui/loading_view.h"
#include "ui/record_list_model.h"
#include "ui/row_delegate.h"
#include "ui/row_list_view.h"
#include "ui/row_widget.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Limits only the cards on the monthly page; the totals and the CSV export still cover the whole
// month.
constexpr int kMonthSalesShown = 10;
const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kBlue(0x15, 0x65, 0xC0);

// Resizable, so the content follows the width of the view and scrolls only where it does not fit.
// The scroll area takes ownership of the content.
QScrollArea* scrollingPage(QWidget* content, const QString& objectName) {
    auto* scroll = new QScrollArea;
    scroll->setObjectName(objectName);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    return scroll;
}

QToolButton* headerButton(const QString& objectName, Icon icon, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(Icons::named(icon, Theme::primary()));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

// The label carries the given object name and the card the same name with "Card" added. The card
// has no parent until it is put in a layout.
QFrame* emptyCard(const QString& text, const QString& objectName) {
    QFrame* card = makeCard(nullptr, objectName + QStringLiteral("Card"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    QLabel* label = makeTextLabel(text, objectName, card);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return card;
}

// The day rows define no buttons, so RowWidget gets a function that returns a bare named one.
QAbstractButton* noButton(const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    return button;
}

}  // namespace

SalesReportScreen::SalesReportScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent)
    : QWidget(parent), m_service(service), m_auth(auth), m_selectedDate(Clock::now()) {
    setObjectName(QStringLiteral("salesReportScreen"));
    setWindowTitle(tr("Sales Reports"));

    auto* title = new QLabel(tr("Sales Reports"), this);
    title->setObjectName(QStringLiteral("screenTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSize(16);
    titleFont.setBold(true);
    title->setFont(titleFont);

    m_selectMonth =
        headerButton(QStringLiteral("selectMonthButton"), Icon::Calendar, tr("Choose month"), this);
    auto* refresh =
        headerButton(QStringLiteral("salesReportRefreshButton"), Icon::Refresh, tr("Refresh (F5)"), this);
    m_export = new QToolButton(this);
    m_export->setObjectName(QStringLiteral("exportCsvButton"));
    m_export->setText(tr("Export CSV"));
    m_export->setIcon(Icons::named(Icon::Export, Theme::primary()));
    m_export->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_export->setAutoRaise(true);
    connect(m_selectMonth, &QToolButton::clicked, this, [this] { _selectDate(); });
    connect(refresh, &QToolButton::clicked, this, [this] { _loadReportData(); });
    // A shortcut with the default context works while the window is active, wherever in it the
    // focus is.
    connect(new QShortcut(QKeySequence::Refresh, this), &QShortcut::activated, this,
            [this] { _loadReportData(); });
    connect(m_export, &QToolButton::clicked, this, [this] { _exportCsv(); });

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("salesReportTabs"));
    m_tabs->setDocumentMode(true);
    m_tabs->setExpanding(false);
    m_tabs->addTab(tr("Daily"));
    m_tabs->addTab(tr("Monthly"));
    // Tapping a tab loads its view again, also the one already shown.
    connect(m_tabs, &QTabBar::tabBarClicked, this, [this](int index) {
        if (index >= 0) setView(index == 0 ? View::Daily : View::Monthly);
    });
    // Covers tab changes that do not come from a click, such as by keyboard. It is connected after
    // the tabs are added, because adding the first one already emits currentChanged and setView
    // needs m_pages and m_body, which are made below.
    connect(m_tabs, &QTabBar::currentChanged, this,
            [this](int index) { setView(index == 0 ? View::Daily : View::Monthly); });

    // The pages go in the same order as the tabs, daily 0 and monthly 1; setView uses one index
    // for both.
    m_pages = new QStackedWidget;
    m_pages->addWidget(buildDailyPage());
    m_pages->addWidget(buildMonthlyPage());
    m_body = new LoadingView(m_pages, this);
    m_body->setErrorNames(QStringLiteral("salesReportErrorText"), QStringLiteral("salesReportRetryButton"));
    connect(m_body, &LoadingView::retryRequested, this, [this] { _loadReportData(); });

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 0);
    header->addWidget(title, 1);
    header->addWidget(m_export);
    header->addWidget(m_selectMonth);
    header->addWidget(refresh);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addLayout(header);
    layout->addWidget(m_tabs);
    layout->addWidget(m_body, 1);

    // The month button matters only to the monthly view, and setView shows it there. Both pages
    // are drawn once with the empty results before the first load, which has to come after all
    // widgets exist.
    m_selectMonth->hide();
    showDaily();
    showMonthly();
    _loadReportData();
}

// Makes the widgets that showDaily fills, so it must run before that. Unlike the monthly page it
// is not wrapped in a scroll area; the list gets the spare height.
QWidget* SalesReportScreen::buildDailyPage() {
    auto* content = new QWidget;
    m_dailyTotal =
        new SummaryCard(QStringLiteral("dailyTotalCard"), Icon::Transactions, tr("Total Sales"), kGreen);
    m_dailyCount =
        new SummaryCard(QStringLiteral("dailyCountCard"), Icon::Reports, tr("Transactions"), kBlue);
    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    cards->addWidget(m_dailyTotal);
    cards->addWidget(m_dailyCount);
    // A busy day has thousands of sales: only the rows in sight get a card.
    m_dailySales = new RecordListModel(
        [this](const BackendRecord& sale) { return presentSale(sale, m_auth, SellerFirst::Yes); }, this);
    m_dailyList = new RowListView;
    m_dailyList->setObjectName(QStringLiteral("dailySalesList"));
    // The delegate uses the same row name and id property as makeSaleRow, so a sale is found under
    // the same names in the list and on the monthly page.
    m_dailyList->setItemDelegate(new RowDelegate(kSaleRowName, kSaleRowIdProperty, m_dailyList));
    m_dailyList->setLazyRows(true);
    m_dailyList->setModel(m_dailySales);
    // Shares the column with the list; showDaily makes one of the two visible and hides the other.
    m_noSalesToday = emptyCard(tr("No sales recorded today"), QStringLiteral("noSalesTodayText"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(12);
    column->addLayout(cards);
    column->addWidget(makeSectionHeading(tr("Today's Sales"), QStringLiteral("todaySalesHeading")));
    column->addWidget(m_dailyList, 1);
    column->addWidget(m_noSalesToday);
    column->addStretch(0);
    return content;
}

// Makes the widgets that showMonthly fills. The chart stays for good, while m_dayRows and
// m_monthSales are empty layouts whose contents are thrown away and rebuilt at each redraw.
QWidget* SalesReportScreen::buildMonthlyPage() {
    auto* content = new QWidget;
    m_monthText = new QLabel;
    m_monthText->setObjectName(QStringLiteral("selectedMonthText"));
    m_monthText->setAlignment(Qt::AlignCenter);
    QFont monthFont = m_monthText->font();
    monthFont.setPointSize(monthFont.pointSize() + 8);
    monthFont.setBold(true);
    m_monthText->setFont(monthFont);
    m_monthlyTotal =
        new SummaryCard(QStringLiteral("monthlyTotalCard"), Icon::Transactions, tr("Total Sales"), kGreen);
    m_monthlyCount =
        new SummaryCard(QStringLiteral("monthlyCountCard"), Icon::Reports, tr("Transactions"), kBlue);
    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    cards->addWidget(m_monthlyTotal);
    cards->addWidget(m_monthlyCount);
    m_monthChart = new AmountBarChart(QStringLiteral("monthlySalesChart"), tr("Daily sales"),
                                      AmountBarChart::Direction::Vertical);
    m_monthChart->setEmptyText(tr("No sales data for this month"));
    m_dayRows = new QVBoxLayout;
    m_dayRows->setSpacing(8);
    m_monthSales = new QVBoxLayout;
    m_monthSales->setSpacing(8);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(12);
    column->addWidget(m_monthText);
    column->addLayout(cards);
    column->addWidget(m_monthChart);
    column->addWidget(makeSectionHeading(tr("Daily Breakdown"), QStringLiteral("dailyBreakdownHeading")));
    column->addLayout(m_dayRows);
    column->addLayout(m_monthSales);
    column->addStretch();
    return scrollingPage(content, QStringLiteral("monthlyScroll"));
}

// Switches tab, page and month button together and then loads, even when the view has not changed,
// so that clicking the open tab refreshes it.
void SalesReportScreen::setView(View view) {
    m_view = view;
    const int index = view == View::Daily ? 0 : 1;
    if (m_tabs->currentIndex() != index) {
        // Without the blocker, setting the index would emit currentChanged, which calls setView
        // again and starts a second load.
        const QSignalBlocker quiet(m_tabs);
        m_tabs->setCurrentIndex(index);
    }
    m_pages->setCurrentIndex(index);
    m_selectMonth->setVisible(view == View::Monthly);
    _loadReportData();
}

QCoro::Task<void> SalesReportScreen::_loadReportData() {
    // The number is taken at once when the load is called, before any wait. If load 1 for the
    // daily view is still waiting when a click on Monthly starts load 2, load 1 finds 1 != 2 on
    // its return and leaves without touching the results or the screen.
    const int number = ++m_loadNumber;
    m_loading = true;
    LoadingView::Loading loading(m_body);
    // View, business and date are copied before the wait, so the reply is handled as the question
    // that was asked, even if the members have changed since.
    const View view = m_view;
    const QString businessId = m_auth.businessId().value_or(QString());
    const QDate selected = m_selectedDate.date();
    QPointer<SalesReportScreen> self(this);
    // Sales that could not be read must not show as a day or a month without sales.
    const ReadFailure raise = ReadFailure::Raise;
    // Holds just the error of whichever read ran, so that both views share the handling below.
    Outcome<void> read;
    if (view == View::Monthly) {
        const Outcome<MonthlySalesReport> report = co_await attempt(
            m_service.getMonthlySalesData(businessId, selected.year(), selected.month(), raise));
        // The screen is checked first, since m_loadNumber can be read only while it exists. A load
        // that was overtaken leaves m_loading set, because the newer load is still running or has
        // dealt with it.
        if (!self || number != m_loadNumber) co_return;
        // The old figures are replaced only by a good reply. After a failure they stay in the
        // member, and the error is shown further down.
        if (report) m_monthly = *report;
        read.error = report.error;
        showMonthly();
    } else {
        const Outcome<SalesTotals> report = co_await attempt(m_service.getTodaySalesData(businessId, raise));
        if (!self || number != m_loadNumber) co_return;
        if (report) m_daily = *report;
        read.error = report.error;
        showDaily();
    }
    if (read.ok()) {
        // An error from an earlier load has to be taken away here, or it would stay over the new
        // figures.
        m_body->clearError();
    } else {
        qWarning().noquote() << QStringLiteral("Error loading report data: ") + read.errorText();
        m_body->showError(tr("Error loading report data: ") + read.errorText());
    }
    m_loading = false;
}

// Gives the list and the "no sales" card opposite visibility from the same test, so there is one
// of them on show at a time.
void SalesReportScreen::showDaily() {
    m_dailyTotal->setValue(m_auth.formatPrice(m_daily.total));
    m_dailyCount->setValue(QString::number(m_daily.count));
    m_dailySales->setRecords(m_daily.sales);
    m_dailyList->setVisible(!m_daily.sales.isEmpty());
    m_noSalesToday->setVisible(m_daily.sales.isEmpty());
}

void SalesReportScreen::showMonthly() {
    const QDate selected = m_selectedDate.date();
    m_monthText->setText(MomentText::month(selected));
    m_monthlyTotal->setValue(m_auth.formatPrice(m_monthly.total));
    m_monthlyCount->setValue(QString::number(m_monthly.count));

    // The report's days are put in a hash by their date text, so that the loop below can ask for
    // each day of the month, including those without sales.
    QHash<QString, double> byDay;
    for (const auto& [day, sum] : m_monthly.dailySales) byDay.insert(day, sum);
    QStringList days;
    QList<double> sums;
    // The chart gets a bar for every day, so gaps show as zero. Day 3 is first.addDays(2), looked
    // up by a key ending in "-03"; a month of 30 days gives 30 bars whatever number of days had
    // sales.
    const QDate first(selected.year(), selected.month(), 1);
    for (int day = 1; day <= first.daysInMonth(); ++day) {
        days << QString::number(day);
        sums << byDay.value(first.addDays(day - 1).toString(QStringLiteral("yyyy-MM-dd")), 0.0);
    }
    m_monthChart->setAxisTitles(tr("Day of month"), tr("Sales (%1)").arg(currencyLabel(m_auth)));
    m_monthChart->setBars(days, sums);

    // Cleared before refilling, otherwise each load would add its rows below the previous ones.
    // Unlike the chart, the rows list only the days present in the report.
    clearLayout(m_dayRows);
    if (m_monthly.dailySales.isEmpty())
        m_dayRows->addWidget(
            emptyCard(tr("No sales data for this month"), QStringLiteral("noMonthSalesText")));
    for (const auto& [day, sum] : m_monthly.dailySales) {
        ListRow row;
        // The last two characters of the date text are the day, so a key ending in "-07" is titled
        // "Day 07".
        row.title = {tr("Day ") + day.right(2), QStringLiteral("dayRowName")};
        row.detail = {m_auth.formatPrice(sum), QStringLiteral("dayRowTotal"), {}, true};
        auto* widget = new RowWidget(QStringLiteral("dayRow"), "day", &noButton);
        widget->setRow(day, row);
        m_dayRows->addWidget(widget);
    }

    clearLayout(m_monthSales);
    // Returns after the clearing, so a month without sales keeps neither the old heading nor old
    // cards.
    if (m_monthly.sales.isEmpty()) return;
    m_monthSales->addWidget(makeSectionHeading(tr("Sales this month"), QStringLiteral("monthSalesHeading")));
    // Takes the first ten in the order of the report; mid() simply returns them all when there are
    // fewer.
    for (const BackendRecord& sale : m_monthly.sales.mid(0, kMonthSalesShown))
        m_monthSales->addWidget(makeSaleRow(sale, m_auth, SellerFirst::No));
}

// Lets the user pick a date up to today and passes it to _selectMonth. Does nothing in the daily
// view, which is about today only.
QCoro::Task<void> SalesReportScreen::_selectDate() {
    if (m_view != View::Monthly) co_return;
    QPointer<SalesReportScreen> self(this);
    const std::optional<QDate> picked = co_await DatePickerDialog::pickAsync(
        this, m_selectedDate.date(), QDate(2020, 1, 1), Clock::now().date());
    // The dialog can outlast the screen, and a dialog closed without a choice gives no date; both
    // end here with the month unchanged.
    if (!self || !picked) co_return;
    co_await _selectMonth(*picked);
}

// Keeps the picked day at local midnight, though a load uses just its year and month. Picking the
// same date again starts no load; another day of the same month does.
QCoro::Task<void> SalesReportScreen::_selectMonth(QDate picked) {
    const QDateTime chosen(picked, QTime(0, 0), Qt::LocalTime);
    if (chosen == m_selectedDate) co_return;
    m_selectedDate = chosen;
    co_await _loadReportData();
}

QCoro::Task<void> SalesReportScreen::_exportCsv() {
    const bool monthly = m_view == View::Monthly;
    // The sales and the file name are fixed before the wait, so a load or a change of tab in the
    // meantime cannot mix one view's rows with the other's name. The daily name carries a full
    // date, the monthly one only year and month.
    const QList<BackendRecord> sales = monthly ? m_monthly.sales : m_daily.sales;
    const QString name =
        monthly ? QStringLiteral("sales-%1.csv").arg(m_selectedDate.toString(QStringLiteral("yyyy-MM")))
                : QStringLiteral("sales-%1.csv").arg(Clock::now().toString(QStringLiteral("yyyy-MM-dd")));
    QPointer<SalesReportScreen> self(this);
    // Disabled until the branches have been read, so a second click cannot start another export
    // during the wait. It is enabled again whether the read worked or failed.
    m_export->setEnabled(false);
    const Outcome<QList<BackendRecord>> branches =
        co_await attempt(m_service.getBranches(m_auth.businessId().value_or(QString())));
    if (!self) co_return;
    m_export->setEnabled(true);
    QHash<QString, QString> branchNames;
    // Without the branch names the ids still tell the branches apart.
    if (branches)
        for (const BackendRecord& branch : *branches)
            branchNames.insert(branch.id(), branch.getString(QStringLiteral("branch_name")));
    // After a failed read branchNames is empty and saleCsvRows writes the branch ids, so the
    // export still goes ahead.
    CsvExport::save(this, name, saleCsvHeader(), saleCsvRows(sales, branchNames));
}
