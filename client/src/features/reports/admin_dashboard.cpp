/*
 * Builds the dashboard page once, then fills it from loads that can be repeated. The constructor
 * lays out the cards, charts and three empty list sections, shows a set of zero figures and starts
 * the first load. A load gathers its reads in one local Figures value, and only when all of them
 * have succeeded does showFigures copy that value into the members and redraw from them. The
 * refresh button, F5, the retry button and a finished restock all go through the same load, and
 * m_loading lets one run at a time.
 */
#include "features/reports/admin_dashboard.h"

#include "core/async/attempt.h"
#include "core/services/pocketbase_service.h"
#include "core/services/report_dates.h"
#include "core/time/clock.h"
#include "features/reports/amount_bar_chart.h"
#include "features/reports/report_widgets.h"
#include "models/item_model.h"
#include "providers/auth_provider.h"
#include "ui/form_helpers.h"
#include "ui/icons.h"
#include "ui/loading_view.h"
#include "ui/row_widget.h"
#include "ui/theme.h"

#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Used both for the days asked of the service and for the bars drawn in showCharts, so the two
// agree. The chart's title and its empty text spell out the same 7 and must change with it.
constexpr int kWeekDays = 7;
// Inclusive: an item with 7 whole days left is urgent, one with 8 is not.
constexpr qint64 kUrgentDays = 7;

// Handed to RowWidget as a function pointer, so its signature has to stay the one RowWidget's
// constructor takes.
QToolButton* makeRowButton(const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return button;
}

// The callers here pass no parent. A row gets its parent when it is added to a section layout,
// since those layouts already sit inside the scrolled content widget.
RowWidget* makeRow(const QString& objectName, const QByteArray& idProperty, const QString& id,
                   const ListRow& row, QWidget* parent) {
    auto* widget = new RowWidget(objectName, idProperty, &makeRowButton, parent);
    widget->setRow(id, row);
    return widget;
}

// The selector names the object, so the border and background stay on that one frame and are not
// picked up by frames or labels inside it. QColor::name() gives "#rrggbb", which drops any alpha.
QString tintedCard(const QString& objectName, const QColor& background, const QColor& border) {
    return QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
        .arg(objectName, background.name(), border.name());
}

}  // namespace

// The result of one load, passed on as a whole so that a read failing halfway leaves the figures
// on screen untouched. A default-constructed value is the dashboard of zeros and empty lists that
// the constructor shows. The week is handed to the chart and not kept in a member, unlike the
// other fields.
struct AdminDashboard::Figures {
    SalesTotals today;
    SalesTotals month;
    LowStockItems lowStock;
    int staffCount = 0;
    QList<BackendRecord> recentSales;
    QList<BackendRecord> expiring;
    MonthlySalesReport week;
};

// The business id is read from the auth provider once, here, and is empty when there is none;
// every later load uses this copy. The service and the auth provider are held by reference and
// must outlive the widget.
AdminDashboard::AdminDashboard(PocketBaseService& service, AuthProvider& auth, Restock restock,
                               QWidget* parent)
    : QWidget(parent),
      m_service(service),
      m_auth(auth),
      m_restock(std::move(restock)),
      m_businessId(auth.businessId().value_or(QString())) {
    setObjectName(QStringLiteral("adminDashboard"));
    setWindowTitle(tr("Dashboard"));

    auto* refresh = new QToolButton(this);
    refresh->setObjectName(QStringLiteral("dashboardRefreshButton"));
    refresh->setIcon(Icons::named(Icon::Refresh, Theme::primary()));
    refresh->setToolTip(tr("Refresh (F5)"));
    refresh->setAutoRaise(true);
    // The returned task is dropped on purpose: a QCoro task starts when it is called and runs on
    // to its end without its Task object. The same holds for the other connections to _loadData.
    connect(refresh, &QToolButton::clicked, this, [this] { _loadData(); });
    auto* shortcut = new QShortcut(QKeySequence::Refresh, this);
    connect(shortcut, &QShortcut::activated, this, [this] { _loadData(); });

    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("dashboardContent"));
    m_todayCard = new SummaryCard(QStringLiteral("todaySalesCard"), Icon::Transactions, tr("Today's Sales"));
    m_monthCard = new SummaryCard(QStringLiteral("monthSalesCard"), Icon::Calendar, tr("This Month"));
    m_staffCard = new SummaryCard(QStringLiteral("staffCard"), Icon::Staff, tr("Staff"));
    m_lowStockCard = new SummaryCard(QStringLiteral("lowStockCard"), Icon::Inventory, tr("Low Stock Items"));
    // These two captions are fixed. The captions of the two sales cards carry the transaction
    // count, so showFigures sets them with each load.
    m_staffCard->setCaption(tr("active staff members"));
    m_lowStockCard->setCaption(tr("items below threshold"));
    auto* cards = new QGridLayout;
    cards->setSpacing(12);
    cards->addWidget(m_todayCard, 0, 0);
    cards->addWidget(m_monthCard, 0, 1);
    cards->addWidget(m_staffCard, 1, 0);
    cards->addWidget(m_lowStockCard, 1, 1);

    m_weekChart = new AmountBarChart(QStringLiteral("weekSalesChart"), tr("Sales, last 7 days"),
                                     AmountBarChart::Direction::Vertical);
    m_weekChart->setEmptyText(tr("No sales in the last 7 days"));
    m_paymentChart =
        new AmountBarChart(QStringLiteral("paymentMethodChart"), tr("Today's sales by payment method"),
                           AmountBarChart::Direction::Vertical);
    m_paymentChart->setEmptyText(tr("No sales recorded today"));
    auto* charts = new QHBoxLayout;
    charts->setSpacing(12);
    // The stretch factors 3 and 2 give the seven-day chart three fifths of the width.
    charts->addWidget(m_weekChart, 3);
    charts->addWidget(m_paymentChart, 2);

    // The sections keep their places in the column while the show functions empty and refill them,
    // so a section without rows takes up no heading and the order never changes.
    m_lowStockSection = new QVBoxLayout;
    m_expiringSection = new QVBoxLayout;
    m_recentSection = new QVBoxLayout;
    for (QVBoxLayout* section : {m_lowStockSection, m_expiringSection, m_recentSection})
        section->setSpacing(8);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(16);
    column->addLayout(cards);
    column->addLayout(charts);
    column->addLayout(m_lowStockSection);
    column->addLayout(m_expiringSection);
    column->addLayout(m_recentSection);
    column->addStretch();

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("dashboardScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the content, which was created without a parent. The
    // content already has its layout at this point, as QScrollArea needs to size it properly.
    scroll->setWidget(content);
    // Only the scrolled part goes into the loading view. The header with the refresh button lies
    // outside it and stays reachable during a load or an error.
    m_body = new LoadingView(scroll, this);
    m_body->setErrorNames(QStringLiteral("dashboardErrorText"), QStringLiteral("dashboardRetryButton"));
    connect(m_body, &LoadingView::retryRequested, this, [this] { _loadData(); });

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 8, 16, 0);
    header->addStretch();
    header->addWidget(refresh);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(header);
    layout->addWidget(m_body, 1);

    // Gives the cards and charts a defined state before any data arrives. Both calls come last
    // because showFigures needs the cards, charts and sections, and _loadData needs m_body.
    showFigures(Figures());
    _loadData();
}

// Runs the reads and shows the result, or shows the error. A call made while a load is running
// returns at once and does not queue another. Everything up to the first co_await runs inside the
// caller, so m_loading is set before a second call can come in.
QCoro::Task<void> AdminDashboard::_loadData() {
    if (m_loading) co_return;
    m_loading = true;
    // Only the first load (or one after a failure) hides the figures; a reload keeps them in sight
    // until the new ones come.
    if (!m_loadedOnce || m_body->hasError()) m_body->setLoading(true);
    qInfo().noquote() << QStringLiteral("📊 Loading dashboard data for business: ") + m_businessId;

    // The widget may be destroyed while the reads are under way, and the coroutine still resumes
    // afterwards. The reads therefore use only the locals below, which live in the coroutine's
    // frame, and no member is touched until self has been checked.
    QPointer<AdminDashboard> self(this);
    const QString businessId = m_businessId;
    // The category is compared without regard to case. A business without a category counts as no
    // pharmacy, so its expiring items are not read.
    const bool pharmacy = m_auth.businessCategory().value_or(QString()).compare(QStringLiteral("pharmacy"),
                                                                                Qt::CaseInsensitive) == 0;
    PocketBaseService& service = m_service;
    // A read that fails inside the lambda ends up as a failed Outcome with an error text, so this
    // coroutine goes on and can reset the loading state below.
    const Outcome<Figures> loaded = co_await attempt([&]() -> QCoro::Task<Figures> {
        Figures figures;
        const QDate today = Clock::now().date();
        // Today's, the month's and the week's sales come from one read; the small reads run
        // beside it rather than after it.
        // A figure that could not be read must not show as a zero.
        const ReadFailure raise = ReadFailure::Raise;
        // QCoro tasks start running as soon as they are created, so these calls set all the reads
        // going and the co_awaits further down only collect the results. Writing co_await directly
        // on each call would run them one after another.
        QCoro::Task<DashboardSales> sales = service.getDashboardSales(businessId, today, kWeekDays, raise);
        QCoro::Task<LowStockItems> lowStock = service.getLowStockItems(businessId, raise);
        QCoro::Task<int> staffCount = service.getStaffCount(businessId, raise);
        QCoro::Task<QList<BackendRecord>> recentSales = service.getRecentSales(businessId, raise);
        // Optional because the task must not exist unless its read was started. Without it
        // figures.expiring stays empty and showExpiring draws nothing.
        std::optional<QCoro::Task<QList<BackendRecord>>> expiring;
        if (pharmacy) expiring.emplace(service.getExpiringSoonItems(businessId, raise));
        DashboardSales read = co_await std::move(sales);
        figures.today = std::move(read.today);
        figures.month = std::move(read.month);
        figures.week = std::move(read.days);
        figures.lowStock = co_await std::move(lowStock);
        figures.staffCount = co_await std::move(staffCount);
        figures.recentSales = co_await std::move(recentSales);
        if (expiring) figures.expiring = co_await std::move(*expiring);
        co_return figures;
    });
    // Has to stand before the first use of a member after the wait.
    if (!self) co_return;
    // Reset before the outcome is looked at, since a failed load would otherwise block the retry
    // button for good.
    m_loading = false;
    m_body->setLoading(false);
    // On failure the members keep the figures of the last good load. The error stays set in
    // m_body, which makes the next load show the loading state again even if m_loadedOnce is true.
    if (!loaded) {
        m_body->showError(tr("Failed to load dashboard: ") + loaded.errorText());
        co_return;
    }
    m_loadedOnce = true;
    m_body->clearError();
    showFigures(*loaded);
    // The values are taken from the members, so this line belongs after showFigures.
    qInfo().noquote() << QStringLiteral(
                             "✅ Dashboard loaded: today=%1, month=%2, staff=%3, lowStock=%4, expiring=%5")
                             .arg(m_today.total)
                             .arg(m_month.total)
                             .arg(m_staffCount)
                             .arg(m_lowStock.total)
                             .arg(m_expiring.size());
}

// Copies the figures into the members first, because the show functions below, the payment chart
// and the accessors today() and month() read them from there. The week is passed along as an
// argument instead.
void AdminDashboard::showFigures(const Figures& figures) {
    m_today = figures.today;
    m_month = figures.month;
    m_lowStock = figures.lowStock;
    m_staffCount = figures.staffCount;
    m_recentSales = figures.recentSales;
    m_expiring = figures.expiring;

    m_todayCard->setValue(m_auth.formatPrice(m_today.total));
    m_todayCard->setCaption(QString::number(m_today.count) + tr(" transactions"));
    m_monthCard->setValue(m_auth.formatPrice(m_month.total));
    m_monthCard->setCaption(QString::number(m_month.count) + tr(" transactions"));
    m_staffCard->setValue(QString::number(m_staffCount));
    m_lowStockCard->setValue(QString::number(m_lowStock.total));
    showCharts(figures.week);
    showLowStock();
    showExpiring();
    showRecentSales();
}

// Draws the week from its argument and the payment methods from m_today, which must already hold
// the new figures. The week always gets seven bars, oldest first and today last: if today is
// Friday the 10th, back runs from 6 to 0 and the labels from "Sat 4" to "Fri 10".
void AdminDashboard::showCharts(const MonthlySalesReport& week) {
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QString currency = currencyLabel(m_auth);
    // Daily sums by their day text. A day missing from the report gets 0.0 below, and a day
    // outside the window is not looked up. The keys must have the form yyyy-MM-dd, or every bar
    // would fall back to zero.
    QHash<QString, double> byDay;
    for (const auto& [day, sum] : week.dailySales) byDay.insert(day, sum);
    QStringList days;
    QList<double> sums;
    const QDate today = Clock::now().date();
    for (int back = kWeekDays - 1; back >= 0; --back) {
        const QDate day = today.addDays(-back);
        // The labels have to differ, because a bar category axis takes each category once. Weekday
        // and day of the month cannot repeat within seven days.
        days << english.toString(day, QStringLiteral("ddd d"));
        sums << byDay.value(day.toString(QStringLiteral("yyyy-MM-dd")), 0.0);
    }
    m_weekChart->setAxisTitles(tr("Day"), tr("Sales (%1)").arg(currency));
    m_weekChart->setBars(days, sums);

    // Two parallel lists, where amounts[i] belongs to methods[i], in the order in which the
    // methods first occur. Sales of 200 Cash, 50 Card and 100 Cash give Cash 300 and Card 50.
    // Names are compared exactly, so a different spelling makes a bar of its own.
    QStringList methods;
    QList<double> amounts;
    for (const BackendRecord& sale : m_today.sales) {
        QString method = sale.getString(QStringLiteral("payment_method"));
        if (method.isEmpty()) method = tr("Other");
        const qsizetype at = methods.indexOf(method);
        const double amount = sale.getDouble(QStringLiteral("total_amount"));
        if (at < 0) {
            methods << method;
            amounts << amount;
        } else {
            amounts[at] += amount;
        }
    }
    m_paymentChart->setAxisTitles(tr("Payment method"), tr("Sales (%1)").arg(currency));
    m_paymentChart->setBars(methods, amounts);
}

// Rebuilds the section from m_lowStock.items. With no items it stays empty, without even its
// heading. The number on the card comes from m_lowStock.total, not from counting these rows.
void AdminDashboard::showLowStock() {
    clearLayout(m_lowStockSection);
    if (m_lowStock.items.isEmpty()) return;
    m_lowStockSection->addWidget(
        makeSectionHeading(tr("Low Stock Alerts"), QStringLiteral("lowStockHeading")));
    for (const BackendRecord& item : m_lowStock.items) {
        ListRow row;
        row.leading = Icons::named(Icon::Inventory, Theme::danger()).pixmap(28, 28);
        row.title = {item.getString(QStringLiteral("name")), QStringLiteral("lowStockRowName")};
        const qint64 units = item.getInt(QStringLiteral("stock_qty"));
        // Only exactly 1 takes the singular: "1 unit", but "0 units" and "5 units".
        QString stock = tr("Stock: ") + QString::number(units) + (units == 1 ? tr(" unit") : tr(" units"));
        const QString branch = item.getString(QStringLiteral("branch_name"));
        if (!branch.isEmpty()) stock += tr(" at ") + branch;
        row.lines = {{stock, QStringLiteral("lowStockRowStock"), Theme::secondaryText()}};
        RowButton restock(QStringLiteral("restockButton"), Icons::named(Icon::Add, Theme::primary()),
                          tr("Restock"));
        restock.text = tr("Restock");
        row.buttons = {restock};
        RowWidget* widget = makeRow(QStringLiteral("lowStockRow"), "itemId", item.id(), row, nullptr);
        // The record is captured by value, because the next load replaces m_lowStock while a click
        // may still be at work on the old row.
        connect(widget, &RowWidget::buttonClicked, this, [this, item] { _restock(item); });
        m_lowStockSection->addWidget(widget);
    }
}

// Rebuilds the section for the expiring items and leaves it empty, heading included, when there
// are none, as for every business that is not a pharmacy.
void AdminDashboard::showExpiring() {
    clearLayout(m_expiringSection);
    if (m_expiring.isEmpty()) return;
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    m_expiringSection->addWidget(makeSectionHeading(tr("Expiring Soon"), QStringLiteral("expiringHeading")));
    // Taken once, so that all rows are measured against the same moment.
    const QDateTime now = Clock::now();
    for (const BackendRecord& record : m_expiring) {
        const ItemModel item = ItemModel::fromRecord(record.toJson());
        const std::optional<QDateTime> expiry = item.expiryDate();
        // Whole days, rounded towards zero: an item expiring later today has 0 days left.
        const qint64 daysLeft = expiry ? now.secsTo(*expiry) / 86400 : 0;
        // With 7 days and 23 hours left the division gives 7, which is urgent; with 8 full days it
        // is not. An item past its expiry gets 0 or a negative number and is urgent too, and so is
        // one without an expiry date, whose days count as 0.
        const bool urgent = daysLeft <= kUrgentDays;
        const QColor ink = urgent ? Theme::danger() : QColor(0xEF, 0x6C, 0x00);
        ListRow row;
        row.leading = Icons::named(Icon::Pharmacy, ink).pixmap(28, 28);
        row.title = {item.name(), QStringLiteral("expiringRowName")};
        row.lines = {{tr("Batch: ") + item.batchNumber().value_or(tr("N/A")) + tr(" • Expires in ") +
                          QString::number(daysLeft) + tr(" days (") +
                          (expiry ? english.toString(expiry->date(), QStringLiteral("MMM dd")) : tr("N/A")) +
                          QStringLiteral(")"),
                      QStringLiteral("expiringRowExpiry"), Theme::readableOn(ink, Qt::white)}};
        row.detail = {
            tr("Stock: ") + QString::number(item.stockQty()), QStringLiteral("expiringRowStock"), {}, true};
        RowWidget* widget = makeRow(QStringLiteral("expiringRow"), "itemId", record.id(), row, nullptr);
        widget->setProperty("urgent", urgent);
        // The name repeats the one given to makeRow, as the style sheet finds its frame by object
        // name. The two must be changed together.
        widget->setStyleSheet(tintedCard(QStringLiteral("expiringRow"),
                                         urgent ? QColor(0xFF, 0xEB, 0xEE) : QColor(0xFF, 0xF3, 0xE0), ink));
        m_expiringSection->addWidget(widget);
    }
}

// Unlike the other two sections this one keeps its heading when the list is empty and puts a short
// text below it.
void AdminDashboard::showRecentSales() {
    clearLayout(m_recentSection);
    m_recentSection->addWidget(makeSectionHeading(tr("Recent Sales"), QStringLiteral("recentSalesHeading")));
    if (m_recentSales.isEmpty()) {
        m_recentSection->addWidget(makeTextLabel(tr("No sales yet"), QStringLiteral("noRecentSalesText")));
        return;
    }
    for (const BackendRecord& sale : m_recentSales) {
        QDateTime created = ReportDates::parseServerDate(
            ReportDates::saleMoment(sale.getString(QStringLiteral("sold_at")), sale.created()));
        // If the sale's moment cannot be parsed, the current time stands in, so the row still has
        // a valid date to format.
        if (!created.isValid()) created = Clock::now();
        ListRow row;
        row.leading = Icons::named(Icon::Transactions, Theme::primary()).pixmap(28, 28);
        row.title = {tr("Receipt: ") + sale.getString(QStringLiteral("receipt_no")),
                     QStringLiteral("recentSaleReceipt")};
        row.lines = {{ReportDates::shortDateTime(created) + QStringLiteral(" • ") +
                          sale.getString(QStringLiteral("payment_method")),
                      QStringLiteral("recentSaleWhen"), Theme::secondaryText()}};
        const QString reference = sale.getString(QStringLiteral("payment_reference"));
        // The reference gets a second line only when there is one; otherwise the row keeps a
        // single line.
        if (!reference.isEmpty())
            row.lines.append(RowText(tr("Ref: ") + reference, QStringLiteral("recentSaleReference"),
                                     Theme::secondaryText()));
        row.detail = {m_auth.formatPrice(sale.getDouble(QStringLiteral("total_amount"))),
                      QStringLiteral("recentSaleTotal")};
        m_recentSection->addWidget(
            makeRow(QStringLiteral("recentSaleRow"), "saleId", sale.id(), row, nullptr));
    }
}

// Opens the item form through the callback and reloads once it completes, whether or not anything
// was changed. The item is taken by value because the coroutine outlives the click that started
// it. An empty callback is skipped, since calling an empty std::function throws.
QCoro::Task<void> AdminDashboard::_restock(BackendRecord item) {
    if (!m_restock) co_return;
    QPointer<AdminDashboard> self(this);
    co_await m_restock(this, item);
    // The dashboard can be destroyed while the form is open, so self is checked before the reload.
    if (!self) co_return;
    co_await _loadData();
}
