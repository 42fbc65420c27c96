/*
 * Lists the sales whose KRA submission is pending or has failed and lets the user retry one or all
 * of them. _loadSales() reads both lists, stores them in members and calls showSales(), which
 * rebuilds the sections from those members. A retry asks the service to resubmit and then loads
 * again. m_retrying is shared by both kinds of retry, so that one cannot start while another runs,
 * and it also decides whether the retry buttons can be used.
 */
#include "features/reports/kra_sync_screen.h"

#include "core/async/attempt.h"
#include "core/format/moment_text.h"
#include "core/services/pocketbase_service.h"
#include "core/services/report_dates.h"
#include "core/services/sales_aggregation.h"
#include "core/time/clock.h"
#include "features/reports/report_widgets.h"
#include "providers/auth_provider.h"
#include "ui/form_helpers.h"
#include "ui/icons.h"
#include "ui/loading_view.h"
#include "ui/row_widget.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Handed to RowWidget in makeRow() as the function that creates a row's buttons. The object name
// set here is what setRetrying() searches for.
QAbstractButton* makeIconButton(const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    return button;
}

// Collects the results of one load, so that the members are replaced together and only after every
// read has succeeded.
struct KraLists {
    QList<BackendRecord> failed;
    QList<BackendRecord> pending;
    std::optional<QDateTime> lastSigning;
};

// True when nothing was signed within the limit and at least one waiting sale is older than it.
// With a limit of 30 minutes at 12:00, a signing at 11:45 gives false, while a last signing at
// 11:00 and a sale from 11:20 give true. A quiet period without waiting sales therefore raises no
// warning, and with no signing on record the age of the sales decides alone.
bool submitterSeemsStopped(const QList<BackendRecord>& waiting, const std::optional<QDateTime>& lastSigning) {
    const QDateTime limit = Clock::now().addSecs(-60 * KraSyncScreen::kStalledMinutes);
    if (lastSigning && *lastSigning > limit) return false;
    for (const BackendRecord& sale : waiting) {
        const QDateTime created = ReportDates::parseServerDate(sale.created());
        // A sale whose creation date cannot be read says nothing about the wait and is passed
        // over.
        if (created.isValid() && created < limit) return true;
    }
    return false;
}

QString statusText(const BackendRecord& sale) {
    const QString status = sale.getString(QStringLiteral("kra_status"));
    return status.isEmpty() ? QObject::tr("waiting") : status;
}

}  // namespace

KraSyncScreen::KraSyncScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent)
    : QWidget(parent), m_service(service), m_auth(auth) {
    setObjectName(QStringLiteral("kraSyncScreen"));
    setWindowTitle(tr("KRA Sync (eTIMS)"));

    auto* title = new QLabel(tr("KRA Sync (eTIMS)"), this);
    title->setObjectName(QStringLiteral("screenTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSize(16);
    titleFont.setBold(true);
    title->setFont(titleFont);
    m_retryAll = new QPushButton(Icons::named(Icon::TaxSync, Theme::primary()), tr("Retry All"), this);
    m_retryAll->setObjectName(QStringLiteral("retryAllButton"));
    m_retryAll->setFlat(true);
    connect(m_retryAll, &QPushButton::clicked, this, [this] { _retryAll(); });
    auto* refresh = new QToolButton(this);
    refresh->setObjectName(QStringLiteral("kraRefreshButton"));
    refresh->setIcon(Icons::named(Icon::Refresh, Theme::primary()));
    refresh->setToolTip(tr("Refresh"));
    refresh->setAutoRaise(true);
    connect(refresh, &QToolButton::clicked, this, [this] { _loadSales(); });

    m_submitterWarning = makeTextLabel(
        tr("Nothing has been signed by KRA for over %1 minutes while sales wait: check that zano-etims "
           "is running and can reach KRA.")
            .arg(kStalledMinutes),
        QStringLiteral("kraSubmitterWarning"), this);
    m_submitterWarning->setWordWrap(true);
    m_submitterWarning->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::danger().name()));
    m_submitterWarning->hide();
    auto* empty = makeTextLabel(tr("No pending or failed KRA submissions"), QStringLiteral("noKraSalesText"));
    empty->setAlignment(Qt::AlignCenter);
    auto* content = new QWidget;
    m_sections = new QVBoxLayout(content);
    m_sections->setContentsMargins(16, 12, 16, 16);
    m_sections->setSpacing(8);
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("kraScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    m_pages = new QStackedWidget;
    // The order fixes the page numbers that showSales() relies on: 0 is the empty message, 1 the
    // scrollable sections.
    m_pages->addWidget(empty);
    m_pages->addWidget(scroll);
    m_body = new LoadingView(m_pages, this);
    m_body->setErrorNames(QStringLiteral("kraErrorText"), QStringLiteral("kraLoadRetryButton"));
    connect(m_body, &LoadingView::retryRequested, this, [this] { _loadSales(); });

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 0);
    header->addWidget(title, 1);
    header->addWidget(m_retryAll);
    header->addWidget(refresh);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(header);
    auto* warningRow = new QHBoxLayout;
    warningRow->setContentsMargins(16, 0, 16, 0);
    warningRow->addWidget(m_submitterWarning);
    layout->addLayout(warningRow);
    layout->addWidget(m_body, 1);

    // Puts the widgets into a defined state before the first read finishes: with both lists empty,
    // Retry All and the warning are hidden and the empty page is selected.
    showSales();
    _loadSales();
}

QCoro::Task<void> KraSyncScreen::_loadSales() {
    const std::optional<QString> businessId = m_auth.businessId();
    if (!businessId) {
        m_loading = false;
        showSales();
        co_return;
    }
    m_loading = true;
    LoadingView::Loading loading(m_body);
    QPointer<KraSyncScreen> self(this);
    // The inner coroutine uses these locals and not the members, because the screen may be
    // destroyed between two reads. They live in the frame of this coroutine, which waits for the
    // reads to end.
    PocketBaseService& service = m_service;
    const QString id = *businessId;
    const Outcome<KraLists> lists = co_await attempt([&]() -> QCoro::Task<KraLists> {
        KraLists read;
        read.failed = co_await service.getKraFailedSales(id);
        read.pending = co_await service.getKraPendingSales(id);
        // The last signing matters only for the warning, which needs at least one pending sale, so
        // the request is skipped when there is none.
        if (!read.pending.isEmpty()) read.lastSigning = co_await service.getLastKraSigning(id);
        co_return read;
    });
    // Has to come before any member is touched, since the screen may have been closed during the
    // reads.
    if (!self) co_return;
    m_loading = false;
    if (!lists) {
        // An unread list is not an empty one: "No pending or failed KRA submissions" would be untrue.
        m_body->showError(tr("Error loading sales: ") + lists.errorText());
        // The warning rests on the lists of an earlier load, which this failed read could not
        // confirm. Those lists stay in the members and are not cleared.
        m_submitterWarning->hide();
        co_return;
    }
    m_body->clearError();
    m_failed = lists->failed;
    m_pending = lists->pending;
    m_lastSigning = lists->lastSigning;
    showSales();
}

// Takes the sale by value, so the coroutine keeps its own copy while the reload replaces the lists
// and the rows.
QCoro::Task<void> KraSyncScreen::_retrySale(BackendRecord sale) {
    if (m_retrying) co_return;
    QPointer<KraSyncScreen> self(this);
    setRetrying(true);
    const Outcome<void> retried = co_await attempt(m_service.retryKraSubmission(sale.id()));
    if (!self) co_return;
    if (retried) {
        SnackBar::show(this, tr("Retry triggered – check back in a moment"));
        // The reload runs while m_retrying is still set, so the new rows start with disabled
        // buttons and setRetrying(false) below enables them. After a failed retry the lists are
        // left as they are.
        co_await _loadSales();
        if (!self) co_return;
    } else {
        SnackBar::show(this, tr("Retry failed: ") + retried.errorText());
    }
    setRetrying(false);
}

QCoro::Task<void> KraSyncScreen::_retryAll() {
    if (m_retrying) co_return;
    QPointer<KraSyncScreen> self(this);
    setRetrying(true);
    // A joined copy, failed sales first. A refresh during the awaits below can replace both
    // members, and iterating over them directly would then be invalid.
    const QList<BackendRecord> sales = m_failed + m_pending;
    for (const BackendRecord& sale : sales) {
        const Outcome<void> retried = co_await attempt(m_service.retryKraSubmission(sale.id()));
        // A failure is logged and the loop goes on, so one sale that cannot be reset does not hold
        // back the others.
        if (!retried)
            qWarning().noquote() << QStringLiteral("Error resetting sale ") + sale.id() +
                                        QStringLiteral(": ") + retried.errorText();
    }
    if (!self) co_return;
    // The number covers the sales tried, including those whose reset failed and was logged.
    SnackBar::show(this, tr("Retrying ") + QString::number(sales.size()) + tr(" sale(s) – check logs"));
    co_await _loadSales();
    if (!self) co_return;
    setRetrying(false);
}

// Both retry paths call this with true before their first await and with false at the end. While
// it is set, Retry All is hidden and the row buttons are disabled.
void KraSyncScreen::setRetrying(bool retrying) {
    m_retrying = retrying;
    // Only the buttons change: the row whose button was pressed may still be delivering the click.
    m_retryAll->setVisible((!m_failed.isEmpty() || !m_pending.isEmpty()) && !m_retrying);
    for (QAbstractButton* button : findChildren<QAbstractButton*>(QStringLiteral("retryKraButton")))
        button->setEnabled(!m_retrying);
}

// Rebuilds everything from m_failed, m_pending and m_lastSigning, so the members must be up to
// date before the call. It can run during a retry, which is why Retry All also depends on
// m_retrying.
void KraSyncScreen::showSales() {
    const bool any = !m_failed.isEmpty() || !m_pending.isEmpty();
    m_retryAll->setVisible(any && !m_retrying);
    // Only the pending sales count here; failed ones do not raise the warning.
    m_submitterWarning->setVisible(submitterSeemsStopped(m_pending, m_lastSigning));
    // The old headings, rows and stretch must go first, or each load would add a second set below
    // them.
    clearLayout(m_sections);
    m_pages->setCurrentIndex(any ? 1 : 0);
    if (!m_pending.isEmpty()) {
        m_sections->addWidget(
            makeSectionHeading(tr("Pending Submissions"), QStringLiteral("pendingHeading")));
        for (const BackendRecord& sale : m_pending) m_sections->addWidget(makeRow(sale));
    }
    if (!m_failed.isEmpty()) {
        m_sections->addWidget(makeSectionHeading(tr("Failed Submissions"), QStringLiteral("failedHeading"),
                                                 nullptr, Theme::danger()));
        for (const BackendRecord& sale : m_failed) m_sections->addWidget(makeRow(sale));
    }
    // Takes up the spare height, so that a few rows stay at the top and are not spread over the
    // page.
    m_sections->addStretch();
}

QWidget* KraSyncScreen::makeRow(const BackendRecord& sale) {
    // The moment of sale: an offline sale sent hours later still shows when it was made.
    QDateTime soldAt = ReportDates::parseServerDate(
        ReportDates::saleMoment(sale.getString(QStringLiteral("sold_at")), sale.created()));
    // When neither stored moment can be parsed, the row shows the current time.
    if (!soldAt.isValid()) soldAt = Clock::now();
    ListRow row;
    row.title = {tr("Receipt: ") + sale.getString(QStringLiteral("receipt_no")),
                 QStringLiteral("kraSaleRowReceipt")};
    row.lines = {
        {tr("Date: ") + MomentText::of(soldAt), QStringLiteral("kraSaleRowDate"), Theme::secondaryText()},
        {tr("Total: ") + m_auth.formatPrice(SalesAggregation::amountOf(sale)),
         QStringLiteral("kraSaleRowTotal"), Theme::secondaryText()},
        {tr("Status: ") + statusText(sale) + tr(" (attempts: ") +
             QString::number(sale.getInt(QStringLiteral("kra_sync_attempts"))) + QStringLiteral(")"),
         QStringLiteral("kraSaleRowStatus"), Theme::secondaryText()},
    };
    row.buttons = {
        {QStringLiteral("retryKraButton"), Icons::named(Icon::TaxSync, Theme::primary()), tr("Retry")}};
    auto* widget = new RowWidget(QStringLiteral("kraSaleRow"), "saleId", &makeIconButton);
    widget->setRow(sale.id(), row);
    // Rows are also built by the reload within a retry, and their buttons must stay disabled until
    // that retry ends.
    for (QAbstractButton* button : widget->buttons()) button->setEnabled(!m_retrying);
    // The lambda holds its own copy of the sale, because the reference passed in points into a
    // list that a later load replaces.
    connect(widget, &RowWidget::buttonClicked, this, [this, sale] { _retrySale(sale); });
    return widget;
}
