/*
 * Builds a report page of four figure cards, a bar chart and a row per top item, and fills it from
 * the server. The constructor makes the widgets, draws them once with empty data and starts a
 * load; the refresh button and the shortcut start the same load again. A load reads the item
 * names, then the margin figures, joins the two by item id into m_topMargins, and has showData
 * redraw from m_data and m_topMargins. A failed load swaps in an error page and leaves both
 * members as they were.
 */
#include "features/reports/profit_margin_screen.h"

#include "core/async/attempt.h"
#include "core/services/pocketbase_service.h"
#include "features/reports/amount_bar_chart.h"
#include "features/reports/report_widgets.h"
#include "providers/auth_provider.h"
#include "ui/form_helpers.h"
#include "ui/icons.h"
#include "ui/loading_view.h"
#include "ui/row_widget.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Keeps two digits after the point and adds no thousands grouping: 12.5 gives "12.50".
QString twoDecimals(double value) {
    return QString::number(value, 'f', 2);
}

// RowWidget is handed this function to make buttons with. The rows built here list no buttons of
// their own, so a bare named one, owned by the parent, is enough.
QAbstractButton* noButton(const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    return button;
}

// Carries both replies out of the awaited block as one value, so a load has names and figures
// together or counts as failed.
struct Loaded {
    QHash<QString, QString> names;
    ProfitMarginData data;
};

}  // namespace

ProfitMarginScreen::ProfitMarginScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent)
    : QWidget(parent), m_service(service), m_auth(auth) {
    setObjectName(QStringLiteral("profitMarginScreen"));
    setWindowTitle(tr("Profit & Margin"));

    auto* title = new QLabel(tr("Profit & Margin"), this);
    title->setObjectName(QStringLiteral("screenTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSize(16);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto* refresh = new QToolButton(this);
    refresh->setObjectName(QStringLiteral("profitRefreshButton"));
    refresh->setIcon(Icons::named(Icon::Refresh, Theme::primary()));
    refresh->setToolTip(tr("Refresh (F5)"));
    refresh->setAutoRaise(true);
    connect(refresh, &QToolButton::clicked, this, [this] { _loadMarginData(); });
    connect(new QShortcut(QKeySequence::Refresh, this), &QShortcut::activated, this,
            [this] { _loadMarginData(); });

    // Made without a parent: the scroll area takes ownership in setWidget below, and the cards,
    // chart and rows become children of this widget through its layout.
    auto* content = new QWidget;
    m_revenue = new SummaryCard(QStringLiteral("revenueCard"), Icon::Transactions, tr("Revenue"),
                                QColor(0x2E, 0x7D, 0x32));
    m_cost =
        new SummaryCard(QStringLiteral("costCard"), Icon::Minus, tr("Cost of Goods Sold"), Theme::danger());
    m_profit = new SummaryCard(QStringLiteral("profitCard"), Icon::ProfitMargins, tr("Gross Profit"),
                               QColor(0x15, 0x65, 0xC0));
    m_margin = new SummaryCard(QStringLiteral("marginCard"), Icon::Reports, tr("Profit Margin"),
                               QColor(0xEF, 0x6C, 0x00));
    m_chart = new AmountBarChart(QStringLiteral("itemMarginChart"), tr("Best item margins"),
                                 AmountBarChart::Direction::Horizontal);
    m_chart->setEmptyText(tr("No item margin data available."));
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(8);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(12);
    for (SummaryCard* card : {m_revenue, m_cost, m_profit, m_margin}) column->addWidget(card);
    column->addWidget(makeSectionHeading(tr("Item Breakdown"), QStringLiteral("itemBreakdownHeading")));
    column->addWidget(m_chart);
    column->addLayout(m_rows);
    column->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("profitScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);

    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("profitErrorText"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setTextFormat(Qt::PlainText);
    // The scroll page has to be added first, because _loadMarginData goes back to it by index 0
    // after an error.
    m_pages = new QStackedWidget;
    m_pages->addWidget(scroll);
    m_pages->addWidget(m_error);
    m_body = new LoadingView(m_pages, this);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 0);
    header->addWidget(title, 1);
    header->addWidget(refresh);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(header);
    layout->addWidget(m_body, 1);

    // These two calls come last because they use the cards, chart, pages and m_body made above;
    // the load already runs inside the constructor as far as its first wait.
    showData();
    _loadMarginData();
}

QCoro::Task<void> ProfitMarginScreen::_loadMarginData() {
    const std::optional<QString> businessId = m_auth.businessId();
    // Without a business there is nothing to ask for, and the figures on show stay. m_loading
    // starts out true, so it has to be cleared on this path too.
    if (!businessId) {
        m_loading = false;
        co_return;
    }
    m_loading = true;
    LoadingView::Loading loading(m_body);
    QPointer<ProfitMarginScreen> self(this);
    // Taken out of the members before the wait, so the block below reaches the service and the id
    // through this coroutine's own frame, not through a screen that may be gone by the second
    // read.
    PocketBaseService& service = m_service;
    const QString id = *businessId;
    const Outcome<Loaded> loaded = co_await attempt([&]() -> QCoro::Task<Loaded> {
        Loaded result;
        const QList<BackendRecord> items = co_await service.getItemNames(id);
        for (const BackendRecord& item : items)
            result.names.insert(item.id(), item.getString(QStringLiteral("name")));
        result.data = co_await service.getProfitMarginData(id);
        co_return result;
    });
    // The screen can be destroyed while the reads are under way, so no member may be touched
    // before this check.
    if (!self) co_return;
    m_loading = false;
    if (!loaded) {
        m_error->setText(tr("Error: ") + loaded.errorText());
        m_pages->setCurrentWidget(m_error);
        co_return;
    }
    m_data = loaded->data;
    // Emptied first, since a load appends the whole list anew. An id that is not among the names
    // read gets "Unknown Item".
    m_topMargins.clear();
    for (const ItemMargin& margin : m_data.topItemMargins)
        m_topMargins.append(
            {margin.itemId, loaded->names.value(margin.itemId, tr("Unknown Item")), margin.margin});
    showData();
    m_pages->setCurrentIndex(0);
}

// Can be called repeatedly: the card texts and bars are replaced, and the old rows are cleared
// before new ones are added.
void ProfitMarginScreen::showData() {
    m_revenue->setValue(m_auth.formatPrice(m_data.revenue));
    m_cost->setValue(m_auth.formatPrice(m_data.cost));
    m_profit->setValue(m_auth.formatPrice(m_data.profit));
    // marginPercent is taken as a percentage already and is not scaled here: 23.456 shows as
    // "23.46%".
    m_margin->setValue(twoDecimals(m_data.marginPercent) + QStringLiteral("%"));

    // Both lists are filled in step, so the same index means the same item. Margins held as 50,
    // 30, 10 go to the chart as 10, 30, 50, while the rows further down keep the order 50, 30, 10.
    QStringList names;
    QList<double> margins;
    // The best margin on top: a horizontal chart draws its first category at the bottom.
    for (auto shown = m_topMargins.crbegin(); shown != m_topMargins.crend(); ++shown) {
        names << shown->itemName;
        margins << shown->margin;
    }
    // The axis names the currency because an item's margin is an amount of money, unlike the
    // percentage on the margin card.
    m_chart->setAxisTitles(tr("Item"), tr("Margin (%1)").arg(currencyLabel(m_auth)));
    m_chart->setBars(names, margins);

    clearLayout(m_rows);
    // With no items one line of text stands in for the chart and the rows. The chart is only
    // hidden, so the show() below brings it back when a later load has items.
    if (m_topMargins.isEmpty()) {
        m_chart->hide();
        m_rows->addWidget(
            makeTextLabel(tr("No item margin data available."), QStringLiteral("noItemMarginsText")));
        return;
    }
    m_chart->show();
    for (const ShownMargin& shown : m_topMargins) {
        QString name = shown.itemName;
        // An item deleted since it was sold has no name left to show; its id would mean nothing.
        if (name.isEmpty()) name = tr("Unknown Item");
        ListRow row;
        row.leading = Icons::named(Icon::Inventory, Theme::primary()).pixmap(24, 24);
        row.title = {name, QStringLiteral("itemMarginRowName")};
        row.detail = {tr("Margin: ") + m_auth.formatPrice(shown.margin),
                      QStringLiteral("itemMarginRowMargin"),
                      {},
                      true};
        auto* widget = new RowWidget(QStringLiteral("itemMarginRow"), "itemId", &noButton);
        widget->setRow(shown.itemId, row);
        m_rows->addWidget(widget);
    }
}
