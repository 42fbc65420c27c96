/*
 * Reads today's recorded sales from the server, merges them with this device's queue and shows the
 * result as rows. Each completed load replaces m_sales and m_byReceipt together, then gives the
 * base list thin records holding only a receipt number and a state. present() and the button
 * actions find the full sale in m_byReceipt by that number, so the hash must be filled before the
 * records are set. Loads start from the constructor, the refresh and retry buttons and a timer
 * that follows the queue; two flags keep them from overlapping.
 */
#include "features/cart/recent_sales_screen.h"

#include "app/app_context.h"
#include "core/async/attempt.h"
#include "core/services/pocketbase_service.h"
#include "core/services/report_dates.h"
#include "providers/auth_provider.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace {

// How long after the queue's last change the list is read again.
constexpr int kQueueSettleMs = 300;
const QColor kWaitingInk(0xEF, 0x6C, 0x00);

// The switch has no default label, so a compiler that checks enum switches can point out a new
// state. Refused leaves the switch and gets its reason appended.
QString stateText(const TillSale& sale) {
    switch (sale.state) {
        case TillSale::State::Recorded:
            return QObject::tr("Recorded");
        case TillSale::State::Waiting:
            return QObject::tr("Waiting to be sent");
        case TillSale::State::Refused:
            break;
    }
    return QObject::tr("Refused: ") + sale.refusal;
}

QColor stateInk(TillSale::State state) {
    switch (state) {
        case TillSale::State::Recorded:
            return Theme::secondaryText();
        case TillSale::State::Waiting:
            return kWaitingInk;
        case TillSale::State::Refused:
            break;
    }
    return Theme::danger();
}

// The list's record of a sale: its receipt number (unique in the business) as its id, and its
// state, so that a waiting sale sent meanwhile is presented again as recorded.
BackendRecord rowRecord(const TillSale& sale) {
    QJsonObject row;
    row.insert(QStringLiteral("id"), sale.receiptNo);
    // A refusal's reason is part of this text, so a changed reason alters the record just as a
    // move from "Waiting to be sent" to "Recorded" does.
    row.insert(QStringLiteral("state"), stateText(sale));
    return BackendRecord::fromJson(row);
}

}  // namespace

// The presenter captures `this` while the base class is still being built, before m_context is
// bound. It must not run until the members exist; the first records are set by the load at the end
// of the constructor.
RecentSalesScreen::RecentSalesScreen(AppContext& context, QWidget* parent)
    : ListScreen(
          tr("Recent Sales"), names(), [this](const BackendRecord& row) { return present(row); }, parent),
      m_context(context) {
    setObjectName(QStringLiteral("recentSalesScreen"));
    setWindowTitle(tr("Recent Sales"));
    setEmptyText(tr("No sales on this till today"));
    setSearchField(tr("Search by receipt number"));

    auto* refresh = new QToolButton(this);
    refresh->setObjectName(QStringLiteral("recentSalesRefreshButton"));
    refresh->setIcon(Icons::named(Icon::Refresh, Theme::primary()));
    refresh->setToolTip(tr("Refresh (F5)"));
    refresh->setShortcut(QKeySequence::Refresh);
    refresh->setAutoRaise(true);
    connect(refresh, &QToolButton::clicked, this, [this] { _loadSales(); });
    addHeaderButton(refresh);

    // Waiting sales are on this device and show without the server; only the recorded ones are
    // missing when it cannot be read, and this says so.
    m_serverError = new QWidget(this);
    m_serverErrorText = new QLabel(m_serverError);
    m_serverErrorText->setObjectName(QStringLiteral("recentSalesErrorText"));
    // The error text is shown literally, so anything in it that looks like markup is not rendered.
    m_serverErrorText->setTextFormat(Qt::PlainText);
    m_serverErrorText->setWordWrap(true);
    m_serverErrorText->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::danger().name()));
    auto* retry = new QPushButton(tr("Retry"), m_serverError);
    retry->setObjectName(QStringLiteral("recentSalesRetryButton"));
    connect(retry, &QPushButton::clicked, this, [this] { _loadSales(); });
    auto* errorRow = new QHBoxLayout(m_serverError);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->addWidget(m_serverErrorText, 1);
    errorRow->addWidget(retry);
    m_serverError->hide();
    addAboveList(m_serverError);

    // row.id() is the receipt number that rowRecord() stored, and the key of m_byReceipt.
    onButton(QStringLiteral("reprintReceiptButton"),
             [this](const BackendRecord& row) { _printReceipt(row.id()); });
    onButton(QStringLiteral("reshareReceiptButton"),
             [this](const BackendRecord& row) { _shareReceipt(row.id()); });

    // Every start() begins the interval anew, so the load waits for a quiet spell. Changes at 0,
    // 100 and 200 ms give one load at 500 ms.
    m_queueChanged.setSingleShot(true);
    m_queueChanged.setInterval(kQueueSettleMs);
    connect(&m_queueChanged, &QTimer::timeout, this, [this] { _loadSales(); });
    // QTimer::start is overloaded; this picks the one without arguments, which keeps the interval
    // set above.
    connect(&m_context.service, &PocketBaseService::pendingSalesChanged, &m_queueChanged,
            qOverload<>(&QTimer::start));
    // The task is not awaited: it runs up to its first suspension now and goes on from the event
    // loop later, possibly after this screen is destroyed.
    _loadSales();
}

// Static because its result is an argument to the base class constructor, when no member of this
// class exists yet.
ListScreenNames RecentSalesScreen::names() {
    ListScreenNames names;
    names.row = QStringLiteral("tillSaleRow");
    names.rowIdProperty = "receiptNo";
    names.view = QStringLiteral("tillSalesList");
    names.search = QStringLiteral("tillSalesSearch");
    names.emptyText = QStringLiteral("noTillSalesText");
    return names;
}

QCoro::Task<void> RecentSalesScreen::_loadSales() {
    if (m_loadingSales) {
        // The running load sees this flag at the end of its pass and reads once more. However many
        // calls arrive during one pass, they cost one extra pass.
        m_loadAgain = true;
        co_return;
    }
    const std::optional<QString> signedInBusiness = m_context.auth.businessId();
    if (!signedInBusiness) {
        setRecords({});
        co_return;
    }
    const QString businessId = *signedInBusiness;
    m_loadingSales = true;
    // The screen can be closed while the server answers, so `this` has to be checked through a
    // QPointer after the wait.
    QPointer<RecentSalesScreen> self(this);
    PocketBaseService& service = m_context.service;
    do {
        // Cleared before the read, so a call that arrives during the wait sets it again and is not
        // lost.
        m_loadAgain = false;
        // The loading state is shown only when there are no sales yet; a refresh leaves the
        // present rows in view until the new ones arrive.
        if (m_sales.isEmpty()) setLoading(true);
        // Read anew in each pass, so a repeated read uses the till's current branch. Without a
        // branch an empty id is passed.
        const QString branchId = m_context.till.branchId().value_or(QString());
        const Outcome<QList<BackendRecord>> recorded =
            co_await attempt(service.getTillSalesOfToday(businessId, branchId));
        // Must come before any use of a member. The loading flag needs no reset here, since it
        // went away with the screen.
        if (!self) co_return;
        setLoading(false);
        // A failed read counts as an empty server list, so the merge below still yields the queued
        // sales. The queue is read after the wait and so includes changes made meanwhile.
        const QList<BackendRecord> onServer = recorded ? *recorded : QList<BackendRecord>();
        m_sales = TillSales::merge(onServer, service.queuedSales(businessId));
        m_byReceipt.clear();
        QList<BackendRecord> rows;
        for (const TillSale& sale : m_sales) {
            m_byReceipt.insert(sale.receiptNo, sale);
            rows.append(rowRecord(sale));
        }
        m_serverErrorText->setText(
            recorded ? QString() : tr("Recorded sales could not be read: ") + recorded.errorText());
        m_serverError->setVisible(!recorded);
        setRecords(rows);
    } while (m_loadAgain);
    // Nothing suspends between the loop's last check and this line, so no call can set m_loadAgain
    // in between and be forgotten.
    m_loadingSales = false;
}

ListRow RecentSalesScreen::present(const BackendRecord& row) const {
    // An unknown receipt number gives a default-constructed sale instead of failing, which is why
    // the hash has to be complete before the rows are presented.
    const TillSale sale = m_byReceipt.value(row.id());
    ListRow presented;
    presented.leading = Icons::named(Icon::Transactions, Theme::primary()).pixmap(28, 28);
    presented.title = {tr("Receipt: ") + sale.receiptNo, QStringLiteral("tillSaleRowReceipt")};
    presented.lines = {{stateText(sale), QStringLiteral("tillSaleRowState"), stateInk(sale.state), true},
                       {ReportDates::shortDateTime(sale.soldAt) + QStringLiteral(" • ") + sale.paymentMethod,
                        QStringLiteral("tillSaleRowWhen"), Theme::secondaryText()}};
    if (sale.paymentReference)
        presented.lines.append(RowText(tr("Ref: ") + *sale.paymentReference,
                                       QStringLiteral("tillSaleRowReference"), Theme::secondaryText()));
    presented.detail = {m_context.auth.formatPrice(sale.total), QStringLiteral("tillSaleRowTotal"), {}, true};
    presented.buttons = {{QStringLiteral("reprintReceiptButton"), Icons::named(Icon::Print, Theme::primary()),
                          tr("Print Receipt")},
                         {QStringLiteral("reshareReceiptButton"), Icons::named(Icon::Share, Theme::primary()),
                          tr("Share Receipt")}};
    // Search looks at the receipt number alone, as the search field's text says.
    presented.searchText = sale.receiptNo;
    return presented;
}

// Copies all it needs out of the sale, so the receipt stays whole when a later load replaces the
// lists. The seller is left unset for the signed-in user's sale or one without a seller e-mail,
// and receiptText() then fills in the session's seller.
SaleReceipt RecentSalesScreen::receiptOf(const TillSale& sale) const {
    SaleReceipt receipt;
    receipt.receiptNo = sale.receiptNo;
    receipt.lines = sale.lines;
    receipt.total = sale.total;
    receipt.paymentMethod = sale.paymentMethod;
    receipt.paymentReference = sale.paymentReference;
    receipt.kraInvoiceId = sale.kraInvoiceId;
    // Keeps the original time on a repeated receipt; without it receiptText() would use the
    // current time.
    receipt.soldAt = sale.soldAt;
    // Waiting and refused sales both count as not recorded, and receiptText() turns that into the
    // note that the tax invoice follows.
    receipt.recorded = sale.state == TillSale::State::Recorded;
    // Another user's sale keeps its own seller; the signed-in user's shows their name.
    if (!sale.sellerEmail.isEmpty() && sale.sellerEmail != m_context.service.currentUserEmail())
        receipt.seller = sale.sellerEmail;
    return receipt;
}

// The number is taken by value because the coroutine outlives the click that started it, and a
// load may replace the row meanwhile.
QCoro::Task<void> RecentSalesScreen::_printReceipt(QString receiptNo) {
    // A number that is no longer listed ends the action without a message.
    if (!m_byReceipt.contains(receiptNo)) co_return;
    const SaleReceipt receipt = receiptOf(m_byReceipt.value(receiptNo));
    co_await ReceiptActions::printReceipt(this, m_context, receipt);
}

QCoro::Task<void> RecentSalesScreen::_shareReceipt(QString receiptNo) {
    if (!m_byReceipt.contains(receiptNo)) co_return;
    const SaleReceipt receipt = receiptOf(m_byReceipt.value(receiptNo));
    // The text is fixed before the sheet opens, so all targets offered there send the same
    // receipt, whatever a load changes in the meantime.
    const QString text =
        ReceiptActions::receiptText(m_context, receipt, receipt.total, ReceiptPrinter::kSaleFooter);
    co_await ReceiptActions::showShareOptions(this, text, receiptNo);
}
