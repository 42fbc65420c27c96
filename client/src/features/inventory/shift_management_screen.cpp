/*
 * Runs the stock periods of a branch: opening, closing, counting, forced closing, syncing and
 * consolidating stock. The state is held in a few members, namely the branches, the selected
 * branch, its active period, its history and its snapshot, and render() rebuilds the sections from
 * them. An action checks its conditions, holds a loading guard during its requests, and on success
 * reads the branch again through _loadBranchDetails() so that the cards show the server's state.
 * Since the screen can be destroyed during a wait, the coroutines test a guarded pointer before
 * they touch members again.
 */
#include "features/inventory/shift_management_screen.h"

#include "core/async/attempt.h"
#include "core/format/moment_text.h"
#include "core/services/pocketbase_service.h"
#include "core/time/clock.h"
#include "features/inventory/consolidation_dialog.h"
#include "features/inventory/force_close_period_dialog.h"
#include "features/inventory/period_card.h"
#include "features/inventory/stock_take_screen.h"
#include "providers/auth_provider.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_async.h"
#include "ui/form_helpers.h"
#include "ui/icons.h"
#include "ui/loading_view.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDebug>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The size asked of getStockPeriods(), so the history shows no further back than this page.
constexpr int kHistoryPageSize = 50;
constexpr int kShownStockEntries = 10;
constexpr int kShortNameLength = 20;
constexpr int kHistoryHeight = 300;

// What the branch reload reads.
struct BranchDetails {
    // Empty while the branch has no open period; the status card and the closing actions depend on
    // this.
    std::optional<BackendRecord> activePeriod;
    QList<BackendRecord> history;
    QJsonObject snapshot;
};

// Collects everything into a local value and throws on a failure, so a caller never sees a partly
// filled result. The ids are taken by value because the coroutine still needs them after it was
// suspended.
QCoro::Task<BranchDetails> readBranchDetails(PocketBaseService& service, QString businessId,
                                             QString branchId) {
    BranchDetails details;
    details.activePeriod = co_await service.getOpenStockPeriod(businessId, branchId);
    details.history = co_await service.getStockPeriods(businessId, kHistoryPageSize, branchId);
    details.snapshot = co_await service.getStockSnapshot(businessId, branchId);
    // A missing "snapshot" field also reads as an empty array and leads to the sync. The snapshot
    // is read once more afterwards and not tested again, so a business without items doesn't loop
    // here.
    if (details.snapshot.value(QStringLiteral("snapshot")).toArray().isEmpty()) {
        // A branch without stock records: every item gets its record first.
        qInfo().noquote() << QStringLiteral("🔄 Syncing stock from items table to branch: ") + branchId;
        const Outcome<void> synced = co_await attempt(service.syncStockFromItems(businessId));
        if (!synced) {
            qWarning().noquote() << QStringLiteral("❌ Sync failed: ") + synced.errorText();
            // The error is logged and then thrown on, so that attempt() in _loadBranchDetails()
            // catches it and the screen shows it.
            synced.rethrow();
        }
        qInfo().noquote() << QStringLiteral("✅ Stock sync completed");
        details.snapshot = co_await service.getStockSnapshot(businessId, branchId);
    }
    co_return details;
}

// Plain text keeps QLabel from interpreting markup in names that come from the server.
QLabel* label(QWidget* parent, const QString& text, const QString& objectName, bool bold = false) {
    auto* result = new QLabel(text, parent);
    result->setObjectName(objectName);
    result->setTextFormat(Qt::PlainText);
    if (bold) {
        QFont font = result->font();
        font.setBold(true);
        result->setFont(font);
    }
    return result;
}

QPushButton* actionButton(QWidget* parent, const QString& text, const QString& objectName,
                          const QColor& color) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(34);
    // The rule names the button's object name, so it applies to this button alone. Theme picks the
    // shade against white because the text on it is white.
    button->setStyleSheet(
        QStringLiteral("QPushButton#%1 { background: %2; color: white; padding: 4px 14px; }")
            .arg(objectName, Theme::readableOn(color, Qt::white).name()));
    return button;
}

// A button of less weight: the colour on its border and text only. For the repairs and the forced
// close, kept apart from the everyday action so that nobody presses one by mistake.
QPushButton* outlinedButton(QWidget* parent, const QString& text, const QString& objectName,
                            const QColor& color) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(30);
    // The second argument fills both places marked %2, so border and text share one colour.
    button->setStyleSheet(
        QStringLiteral(
            "QPushButton#%1 { background: white; color: %2; border: 1px solid %2; border-radius: 4px; "
            "padding: 3px 10px; }")
            .arg(objectName, Theme::readableOn(color, Qt::white).name()));
    return button;
}

// The selector includes the object name because QLabel is itself a QFrame: with plain "QFrame" the
// labels inside would get a border too. The card has no parent until a layout takes it in.
QFrame* tintedCard(const QString& objectName, const QColor& background, const QColor& border) {
    auto* card = new QFrame;
    card->setObjectName(objectName);
    card->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
            .arg(objectName, background.name(), border.name()));
    return card;
}

// The button carries only an icon, so the tool tip is where its action is put into words.
QPushButton* headerButton(QWidget* parent, Icon icon, const QString& objectName, const QString& toolTip) {
    auto* button = new QPushButton(Icons::named(icon, Theme::primary()), QString(), parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setToolTip(toolTip);
    button->setIconSize(QSize(22, 22));
    return button;
}

}  // namespace

// Builds the fixed frame once: header, branch drop-down, switch and two pages. The cards below the
// drop-down are not made here but by render(), which fills m_sections.
ShiftManagementScreen::ShiftManagementScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent)
    : QWidget(parent), m_service(service), m_auth(auth) {
    setObjectName(QStringLiteral("shiftManagementScreen"));
    setWindowTitle(tr("Stock Period Management"));

    auto* title = label(this, tr("Stock Period Management"), QStringLiteral("screenTitle"), true);
    QFont titleFont = title->font();
    titleFont.setPointSize(18);
    title->setFont(titleFont);
    auto* start =
        headerButton(this, Icon::Add, QStringLiteral("startNewPeriodButton"), tr("Start New Period"));
    connect(start, &QPushButton::clicked, this, [this] { _openStockPeriod(); });
    auto* refresh = headerButton(this, Icon::Refresh, QStringLiteral("refreshPeriodsButton"), tr("Refresh"));
    connect(refresh, &QPushButton::clicked, this, [this] { _loadData(); });
    // The header lies outside the loading view and the pages, so Refresh stays within reach when
    // the error page is shown.
    auto* header = new QHBoxLayout;
    header->addWidget(title);
    header->addStretch();
    header->addWidget(start);
    header->addWidget(refresh);

    m_branchInput = new QComboBox;
    m_branchInput->setObjectName(QStringLiteral("branchInput"));
    // This also fires when code changes the index, which is why render() blocks the signals while
    // it refills the list.
    connect(m_branchInput, &QComboBox::currentIndexChanged, this, &ShiftManagementScreen::_selectBranch);
    auto* branchRow = new QFormLayout;
    branchRow->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    branchRow->addRow(tr("Branch"), m_branchInput);
    m_staffStockTake = new QCheckBox(tr("Staff may take stock counts"));
    m_staffStockTake->setObjectName(QStringLiteral("staffStockTakeSwitch"));
    // The switch can't be used until _loadData() has read the stored setting, so it never offers a
    // state that was merely assumed.
    m_staffStockTake->setEnabled(false);
    // clicked is sent for the user's action but not for setChecked(), so showing the stored value
    // doesn't save it again.
    connect(m_staffStockTake, &QCheckBox::clicked, this,
            [this](bool allowed) { _setStaffStockTake(allowed); });
    branchRow->addRow(QString(), m_staffStockTake);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 8, 16);
    column->setSpacing(12);
    column->addLayout(branchRow);
    m_sections = new QVBoxLayout;
    m_sections->setSpacing(12);
    column->addLayout(m_sections);
    column->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("shiftScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);

    m_errorText = new QLabel;
    m_errorText->setObjectName(QStringLiteral("shiftErrorText"));
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    m_errorText->setTextFormat(Qt::PlainText);
    m_pages = new QStackedWidget;
    // The order matters: render() picks page 0 for the content and page 1 for the error text.
    m_pages->addWidget(scroll);
    m_pages->addWidget(m_errorText);
    m_body = new LoadingView(m_pages, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 0);
    layout->setSpacing(12);
    layout->addLayout(header);
    layout->addWidget(m_body, 1);

    // Draws the empty state before any data is there. It has to follow the creation of the widgets
    // above, because render() uses the drop-down, the pages and the sections.
    render();
    _loadData();
}

// The actions ask this before they start, so a second click during a running request does nothing.
bool ShiftManagementScreen::isLoading() const {
    return m_body->isLoading();
}

// A name of 20 characters stays whole; one of 21 is cut to its first 20 plus three dots, 23 in
// all.
QString ShiftManagementScreen::shortItemName(const QString& name) {
    return name.size() > kShortNameLength ? name.left(kShortNameLength) + QStringLiteral("...") : name;
}

// An id that is not among the loaded branches is returned as it is, so the caller still has
// something to show.
QString ShiftManagementScreen::_getBranchName(const QString& branchId) const {
    if (branchId.isEmpty() || m_branches.isEmpty()) return tr("Unknown Branch");
    for (const BackendRecord& branch : m_branches)
        if (branch.id() == branchId) return branch.getString(QStringLiteral("branch_name"));
    return branchId;
}

// Differs from _getBranchName() in its fallbacks: an id that is not found shows the first branch,
// and a branch without a name shows its id.
QString ShiftManagementScreen::_stockCardBranchName() const {
    if (m_selectedBranchId.isEmpty() || m_branches.isEmpty()) return tr("Unknown");
    const BackendRecord* shown = &m_branches.first();
    for (const BackendRecord& branch : m_branches)
        if (branch.id() == m_selectedBranchId) shown = &branch;
    const QString name = shown->getString(QStringLiteral("branch_name"));
    return name.isEmpty() ? shown->id() : name;
}

// The stock as last loaded, or an empty array when no snapshot is held, for instance just after a
// change of branch.
QJsonArray ShiftManagementScreen::heldSnapshot() const {
    return m_snapshot ? m_snapshot->value(QStringLiteral("snapshot")).toArray() : QJsonArray();
}

// Reads in order of dependence: the branches first, since the details need a selected one. A
// failure there ends the load with the error page, while a failure to read the staff setting is
// only logged and the load goes on.
QCoro::Task<void> ShiftManagementScreen::_loadData() {
    const std::optional<QString> businessId = m_auth.businessId();
    if (!businessId) co_return;
    QPointer<ShiftManagementScreen> self(this);
    // The guard sits in the coroutine's frame, so it also covers the wait for
    // _loadBranchDetails(), which sets none of its own.
    LoadingView::Loading loading(m_body);
    m_error.reset();

    const Outcome<QList<BackendRecord>> branches = co_await attempt(m_service.getBranches(*businessId));
    if (!self) co_return;
    if (!branches) {
        m_error = branches.errorText();
        render();
        co_return;
    }
    m_branches = *branches;
    // A choice made earlier survives a refresh; the first branch is taken only when none is
    // selected yet.
    if (!m_branches.isEmpty() && m_selectedBranchId.isEmpty()) m_selectedBranchId = m_branches.first().id();
    const Outcome<bool> staffCount = co_await attempt(m_service.staffMayTakeStock(*businessId));
    if (!self) co_return;
    if (staffCount) {
        m_staffStockTake->setChecked(*staffCount);
        m_staffStockTake->setEnabled(true);
    } else {
        qWarning().noquote() << QStringLiteral("Could not read the stock take setting: ") +
                                    staffCount.errorText();
    }
    co_await _loadBranchDetails();
}

// The box has already flipped when this runs. It is locked while the value is being saved, so two
// saves can't overlap, and is set back if the save fails.
QCoro::Task<void> ShiftManagementScreen::_setStaffStockTake(bool allowed) {
    const std::optional<QString> businessId = m_auth.businessId();
    if (!businessId) co_return;
    QPointer<ShiftManagementScreen> self(this);
    m_staffStockTake->setEnabled(false);
    const Outcome<void> saved = co_await attempt(m_service.setStaffMayTakeStock(*businessId, allowed));
    if (!self) co_return;
    m_staffStockTake->setEnabled(true);
    if (!saved) {
        // Undoes the click. setChecked() sends no clicked signal, so this doesn't start another
        // save.
        m_staffStockTake->setChecked(!allowed);
        SnackBar::show(this, tr("Error: ") + saved.errorText());
        co_return;
    }
    SnackBar::show(
        this, allowed ? tr("Staff may now take stock counts") : tr("Only the owner takes stock counts now"));
}

// The count belongs to the open period, so without one nothing opens. The branch name is looked up
// from the period's own branch_id rather than from the drop-down.
QCoro::Task<void> ShiftManagementScreen::_openStockTake() {
    Navigator* navigator = Navigator::of(this);
    if (!navigator || !m_activePeriod || isLoading()) co_return;
    QPointer<ShiftManagementScreen> self(this);
    const QString branchName = _getBranchName(m_activePeriod->getString(QStringLiteral("branch_id")));
    const QVariant saved = co_await navigator->pushForResult(
        new StockTakeScreen(m_service, m_auth, *m_activePeriod, branchName));
    // A screen left without a saved count returns a value that reads as false, and then there is
    // nothing new to load.
    if (!self || !saved.toBool()) co_return;
    LoadingView::Loading loading(m_body);
    co_await _loadBranchDetails();
}

// Replaces the three members together once all reads have succeeded. If one throws, they keep
// their former values.
QCoro::Task<void> ShiftManagementScreen::_readBranchDetails(QString businessId, QString branchId) {
    QPointer<ShiftManagementScreen> self(this);
    const BranchDetails details = co_await readBranchDetails(m_service, businessId, branchId);
    // Drops an answer that comes too late. If branch A is chosen and then B before A's reads
    // finish, m_selectedBranchId is B by then and A's details are not stored.
    if (!self || branchId != m_selectedBranchId) co_return;
    m_activePeriod = details.activePeriod;
    m_history = details.history;
    m_snapshot = details.snapshot;
}

// Ends in render() with or without a branch and after a failed read too, so callers don't have to
// redraw. They show the loading state themselves if they want it.
QCoro::Task<void> ShiftManagementScreen::_loadBranchDetails() {
    const std::optional<QString> businessId = m_auth.businessId();
    if (!businessId || m_selectedBranchId.isEmpty()) {
        render();
        co_return;
    }
    QPointer<ShiftManagementScreen> self(this);
    // The selected id is copied into the call, which lets _readBranchDetails() compare it later
    // with a selection that may have changed.
    const Outcome<void> read = co_await attempt(_readBranchDetails(*businessId, m_selectedBranchId));
    if (!self) co_return;
    if (!read) m_error = read.errorText();
    render();
}

void ShiftManagementScreen::_selectBranch(int index) {
    const QString branchId = m_branchInput->itemData(index).toString();
    // An index of -1 has no data and gives an empty id, so clearing the list doesn't count as a
    // choice.
    if (branchId.isEmpty() || branchId == m_selectedBranchId) return;
    m_selectedBranchId = branchId;
    // The period and the snapshot belong to the branch just left. They go before the new read
    // starts, so that no action can close the old period or send the old stock under the new
    // branch.
    m_activePeriod.reset();
    m_snapshot.reset();
    render();
    if (m_auth.businessId()) _loadBranchDetails();
}

// The opening stock is the snapshot the screen holds, not a fresh read; closing a period does it
// the other way.
QCoro::Task<void> ShiftManagementScreen::_openStockPeriod() {
    const std::optional<QString> businessId = m_auth.businessId();
    const std::optional<QString> userId = m_auth.userId();
    if (!businessId || !userId || m_selectedBranchId.isEmpty() || isLoading()) co_return;
    QPointer<ShiftManagementScreen> self(this);
    LoadingView::Loading loading(m_body);
    m_error.reset();
    // The id is chosen here and kept if the request fails, so another try sends the same id again.
    // That matters when the server stored the period but its answer was lost: a new id would ask
    // for a second one. Success clears it for the next period.
    if (m_pendingPeriodId.isEmpty()) m_pendingPeriodId = m_service.newRecordId();
    const QString name = QStringLiteral("Period - ") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const Outcome<BackendRecord> opened = co_await attempt(m_service.createStockPeriod(
        m_selectedBranchId, *businessId, *userId, name, heldSnapshot(), m_pendingPeriodId));
    if (!self) co_return;
    if (!opened) {
        showError(opened.errorText());
        SnackBar::show(this, tr("Error opening period: ") + opened.errorText());
        co_return;
    }
    m_pendingPeriodId.clear();
    // The message waits for this reload, so the card already shows the new period when it appears.
    co_await _loadBranchDetails();
    if (!self) co_return;
    SnackBar::show(this, tr("Stock period opened successfully"));
}

// The confirmation comes before the loading guard, so the screen isn't shown as busy while the
// question is open.
QCoro::Task<void> ShiftManagementScreen::_closeStockPeriod() {
    const std::optional<QString> businessId = m_auth.businessId();
    const std::optional<QString> userId = m_auth.userId();
    if (!businessId || !userId || !m_activePeriod || isLoading()) co_return;
    QPointer<ShiftManagementScreen> self(this);
    const bool confirmed = co_await ConfirmDialog::askAsync(
        this, tr("Close Stock Period"),
        tr("Are you sure you want to close this stock period? This will record the final stock counts."),
        tr("Close"));
    // The period is tested again because events run while the question is open, and a reload in
    // that time may have removed it.
    if (!self || !confirmed || !m_activePeriod) co_return;

    LoadingView::Loading loading(m_body);
    m_error.reset();
    // The ending snapshot is the stock as it is now, not as it was when the screen last loaded.
    const QString periodId = m_activePeriod->id();
    QString branchId = m_activePeriod->getString(QStringLiteral("branch_id"));
    // The stock to record is that of the period's own branch; the selected one stands in only when
    // the period names none.
    if (branchId.isEmpty()) branchId = m_selectedBranchId;
    // A reference to the service itself, so the lambda doesn't have to go through this screen
    // between its two requests.
    PocketBaseService& service = m_service;
    // Both requests form one attempt. If the snapshot can't be read, closeStockPeriod() is not
    // called, and either failure ends in the same error branch below.
    const Outcome<BackendRecord> closed = co_await attempt([&]() -> QCoro::Task<BackendRecord> {
        const QJsonObject now = co_await service.getStockSnapshot(*businessId, branchId);
        const QJsonArray entries = now.value(QStringLiteral("snapshot")).toArray();
        co_return co_await service.closeStockPeriod(*userId, entries, periodId);
    });
    if (!self) co_return;
    if (!closed) {
        showError(closed.errorText());
        SnackBar::show(this, tr("Error closing period: ") + closed.errorText());
        co_return;
    }
    co_await _loadBranchDetails();
    if (!self) co_return;
    SnackBar::show(this, tr("Stock period closed successfully"));
}

// Works on the selected branch and needs no active period in m_activePeriod. A failure appears as
// a message only and leaves the cards in place, unlike opening and closing, which switch to the
// error page.
QCoro::Task<void> ShiftManagementScreen::_forceClosePeriod() {
    const std::optional<QString> businessId = m_auth.businessId();
    if (!businessId || m_selectedBranchId.isEmpty() || isLoading()) co_return;
    QPointer<ShiftManagementScreen> self(this);
    // The dialog is a child of this screen and goes with it, so the pointer is guarded and tested
    // before the dialog is released.
    QPointer<ForceClosePeriodDialog> dialog = new ForceClosePeriodDialog(this);
    const int answer = co_await execAsync(dialog);
    if (dialog) dialog->deleteLater();
    if (!self || answer != QDialog::Accepted) co_return;

    LoadingView::Loading loading(m_body);
    const Outcome<int> closed = co_await attempt(m_service.forceCloseStockPeriods(
        *businessId, m_selectedBranchId, m_auth.userId().value_or(QString()), heldSnapshot()));
    if (!self) co_return;
    if (!closed) {
        SnackBar::show(this, tr("Error: ") + closed.errorText());
        co_return;
    }
    co_await _loadBranchDetails();
    if (!self) co_return;
    // The server's count goes into the text, so 0 is a possible outcome and not an error.
    SnackBar::show(this, tr("Closed %1 open period(s)").arg(*closed));
}

// The sync takes only the business, so it isn't limited to the selected branch, though only that
// branch is read again afterwards.
QCoro::Task<void> ShiftManagementScreen::_syncStock() {
    const std::optional<QString> businessId = m_auth.businessId();
    if (!businessId || isLoading()) co_return;
    QPointer<ShiftManagementScreen> self(this);
    LoadingView::Loading loading(m_body);
    const Outcome<void> synced = co_await attempt(m_service.syncStockFromItems(*businessId));
    if (!self) co_return;
    if (!synced) {
        // The screen keeps what it holds, and says that nothing was synced.
        qWarning().noquote() << QStringLiteral("❌ Sync failed: ") + synced.errorText();
        SnackBar::show(this, tr("Stock sync failed: ") + synced.errorText());
        co_return;
    }
    co_await _loadBranchDetails();
}

// Runs in three stages: read the totals over all stock, let the dialog choose a target and carry
// out the move, then reload and report. The dialog gets the move as a callback and keeps the
// server's answer.
QCoro::Task<void> ShiftManagementScreen::_showConsolidationDialog() {
    const std::optional<QString> businessId = m_auth.businessId();
    if (!businessId || !m_auth.userId() || isLoading()) co_return;
    QPointer<ShiftManagementScreen> self(this);
    // Declared outside the block so the answer outlives it, and optional because it is filled only
    // inside. The block's end lifts the loading state before the dialog opens.
    std::optional<Outcome<QJsonObject>> totals;
    {
        LoadingView::Loading loading(m_body);
        totals = co_await attempt(m_service.getTotalStockSnapshot(*businessId));
        if (!self) co_return;
    }
    // One star reaches the outcome, which tests false on failure; the two stars further down reach
    // the totals themselves.
    if (!*totals) {
        SnackBar::show(this, tr("Error loading stock data: ") + totals->errorText());
        co_return;
    }

    const QString userId = *m_auth.userId();
    PocketBaseService& service = m_service;
    const QString business = *businessId;
    // Captures copies of the ids and a reference to the service, but not this screen, so the
    // callback doesn't depend on the screen's members.
    ConsolidationDialog::Consolidate consolidate = [&service, business, userId](QString target) {
        return service.consolidateStockToBranch(business, target, userId);
    };
    QPointer<ConsolidationDialog> dialog =
        new ConsolidationDialog(**totals, m_branches, std::move(consolidate), this);
    const int answer = co_await execAsync(dialog);
    // Target and result are read before the dialog is released, with empty values standing in if
    // it is already gone.
    const QString target = dialog ? dialog->targetBranchId() : QString();
    const std::optional<QJsonObject> result = dialog ? dialog->consolidation() : std::nullopt;
    if (dialog) dialog->deleteLater();
    // Accepting alone is not enough: without a stored result there are no figures to report.
    if (!self || answer != QDialog::Accepted || !result) co_return;

    {
        LoadingView::Loading loading(m_body);
        co_await _loadBranchDetails();
        if (!self) co_return;
    }
    // The branch name is filled in last. Each arg() call searches the text as it stands, so a name
    // containing a percent marker would otherwise be altered by the calls after it.
    SnackBar::show(this, tr("✅ Consolidated %1 items (%2 units) to %3")
                             .arg(result->value(QStringLiteral("items_consolidated")).toInteger())
                             .arg(result->value(QStringLiteral("total_units")).toInteger())
                             .arg(_getBranchName(target)));
}

// The text stays until _loadData(), _openStockPeriod() or _closeStockPeriod() clears it; a redraw
// alone keeps the error page up.
void ShiftManagementScreen::showError(const QString& text) {
    m_error = text;
    render();
}

// Brings the widgets in line with the members: page, drop-down, then all sections from scratch. It
// makes no requests, so it can be called after any change of state.
void ShiftManagementScreen::render() {
    m_errorText->setText(m_error ? tr("Error: ") + *m_error : QString());
    m_pages->setCurrentIndex(m_error ? 1 : 0);

    // Lasts to the end of the function. Without it, refilling the list and setting the index would
    // call _selectBranch(), which calls render() again.
    const QSignalBlocker blocker(m_branchInput);
    QStringList entries;
    for (const BackendRecord& branch : m_branches) {
        const QString name = branch.getString(QStringLiteral("branch_name"));
        // Id and shown text alternate in one flat list, which makes the comparison below a single
        // test. Two branches give four strings, and the refill loop stops at 0 and 2.
        entries << branch.id() << (name.isEmpty() ? branch.id() : name);
    }
    // The drop-down is filled again only when the branches changed: render() also runs while it
    // reports a choice.
    if (entries != m_shownBranchEntries) {
        m_shownBranchEntries = entries;
        m_branchInput->clear();
        for (qsizetype index = 0; index + 1 < entries.size(); index += 2)
            m_branchInput->addItem(entries.at(index + 1), entries.at(index));
    }
    // Set on each render, even when the list was not refilled. An id that isn't found gives -1,
    // which leaves the drop-down without a selection.
    m_branchInput->setCurrentIndex(m_branchInput->findData(m_selectedBranchId));

    // The old sections go later: one of their buttons may be what started this render.
    while (QLayoutItem* item = m_sections->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // deleteLater() acts only when control is back in the event loop, so the widget is
            // hidden now or it would still be seen beside its successor.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt() hands the layout item over to the caller. Deleting it doesn't delete the widget
        // it held.
        delete item;
    }
    m_sections->addWidget(buildStatusCard());
    m_sections->addWidget(buildStockCard());
    m_sections->addWidget(label(nullptr, tr("Period History"), QStringLiteral("periodHistoryHeading"), true));
    m_sections->addWidget(buildHistory());
}

// The active period decides everything here: tint, texts and buttons. With one, the card offers
// counting and closing; without one, it offers starting and the repairs. The title has the same
// object name in both states.
QWidget* ShiftManagementScreen::buildStatusCard() {
    QFrame* card =
        m_activePeriod
            ? tintedCard(QStringLiteral("statusCard"), QColor(0xFF, 0xF3, 0xE0), QColor(0xFF, 0xCC, 0x80))
            : tintedCard(QStringLiteral("statusCard"), QColor(0xE8, 0xF5, 0xE9), QColor(0xA5, 0xD6, 0xA7));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(6);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    if (m_activePeriod) {
        layout->addWidget(label(card, tr("🟡 Active Period"), QStringLiteral("statusCardTitle"), true));
        layout->addWidget(label(card, m_activePeriod->getString(QStringLiteral("period_name")),
                                QStringLiteral("activePeriodName")));
        layout->addWidget(label(
            card,
            tr("Started: ") + MomentText::ofStored(m_activePeriod->getString(QStringLiteral("start_date")))
                                  .value_or(MomentText::of(Clock::now())),
            QStringLiteral("activePeriodStarted")));
        auto* close =
            actionButton(card, tr("Close Period"), QStringLiteral("closePeriodButton"), Theme::danger());
        // The lambda lets go of the returned task, so the click handler comes back at the first
        // wait and the coroutine goes on by itself.
        connect(close, &QPushButton::clicked, this, [this] { _closeStockPeriod(); });
        auto* count =
            actionButton(card, tr("Stock Take"), QStringLiteral("stockTakeButton"), Theme::primaryDark());
        count->setToolTip(tr("Count the stock by hand and close the period with the count"));
        connect(count, &QPushButton::clicked, this, [this] { _openStockTake(); });
        buttons->addWidget(count);
        buttons->addWidget(close);
    } else {
        layout->addWidget(label(card, tr("✅ No Active Period"), QStringLiteral("statusCardTitle"), true));
        layout->addWidget(
            label(card, tr("Start a new period to track changes."), QStringLiteral("statusCardHint")));
        auto* start =
            actionButton(card, tr("Start Period"), QStringLiteral("startPeriodButton"), Theme::success());
        connect(start, &QPushButton::clicked, this, [this] { _openStockPeriod(); });
        auto* force =
            outlinedButton(card, tr("Force Close"), QStringLiteral("forceCloseButton"), Theme::danger());
        connect(force, &QPushButton::clicked, this, [this] { _forceClosePeriod(); });
        auto* sync =
            outlinedButton(card, tr("Sync Stock"), QStringLiteral("syncStockButton"), Theme::primaryDark());
        connect(sync, &QPushButton::clicked, this, [this] { _syncStock(); });
        auto* consolidate = outlinedButton(card, tr("Consolidate"), QStringLiteral("consolidateButton"),
                                           QColor(0x7B, 0x1F, 0xA2));
        connect(consolidate, &QPushButton::clicked, this, [this] { _showConsolidationDialog(); });
        // The everyday action on the left; the repairs and the forced close apart on the right.
        buttons->addWidget(start);
        buttons->addStretch();
        for (QPushButton* button : {sync, consolidate, force}) buttons->addWidget(button);
    }
    buttons->addStretch();
    layout->addSpacing(4);
    layout->addLayout(buttons);
    return card;
}

// Shows the held snapshot as a count and a strip of the first entries. The count covers all of
// them: with 25 entries it reads 25 while the strip holds 10 boxes.
QWidget* ShiftManagementScreen::buildStockCard() {
    QFrame* card = makeCard(nullptr, QStringLiteral("stockCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(6);
    auto* icon = new QLabel(card);
    icon->setPixmap(Icons::named(Icon::Inventory, Theme::primary()).pixmap(22, 22));
    auto* heading = new QHBoxLayout;
    heading->addWidget(icon);
    heading->addWidget(label(card, tr("Current Stock Snapshot"), QStringLiteral("stockCardTitle"), true), 1);
    layout->addLayout(heading);
    layout->addWidget(
        label(card, tr("Branch: ") + _stockCardBranchName(), QStringLiteral("stockCardBranch")));
    const QJsonArray entries = heldSnapshot();
    layout->addWidget(label(card, tr("Items: %1").arg(entries.size()), QStringLiteral("stockCardCount")));
    // Without entries the card ends at the count, and no empty strip is added.
    if (entries.isEmpty()) return card;

    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    for (qsizetype index = 0; index < entries.size() && index < kShownStockEntries; ++index) {
        const QJsonObject entry = entries.at(index).toObject();
        QString name = entry.value(QStringLiteral("item_name")).toString();
        // An entry that lacks the name field is shown by its item id.
        if (!entry.contains(QStringLiteral("item_name")))
            name = entry.value(QStringLiteral("item_id")).toString();
        auto* box = new QFrame(strip);
        box->setObjectName(QStringLiteral("stockEntry"));
        box->setStyleSheet(
            QStringLiteral("QFrame#stockEntry { border: 1px solid #BDBDBD; border-radius: 6px; }"));
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(10, 6, 10, 6);
        boxLayout->addWidget(label(box, shortItemName(name), QStringLiteral("stockEntryName")));
        boxLayout->addWidget(
            label(box, QString::number(entry.value(QStringLiteral("quantity_on_hand")).toInteger(0)),
                  QStringLiteral("stockEntryQuantity"), true));
        row->addWidget(box);
    }
    row->addStretch();
    auto* scroll = new QScrollArea(card);
    scroll->setObjectName(QStringLiteral("stockStrip"));
    scroll->setWidget(strip);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The strip lies on the card: no background of its own.
    scroll->viewport()->setAutoFillBackground(false);
    strip->setAutoFillBackground(false);
    strip->setStyleSheet(QStringLiteral("background: transparent;"));
    // The height is taken once the boxes are in, since the hint depends on them. The vertical bar
    // is off and a horizontal one takes its space from the view, hence the 18 pixels on top.
    scroll->setFixedHeight(strip->sizeHint().height() + 18);
    layout->addWidget(scroll);
    return card;
}

// Gives back a plain label when there are no periods, otherwise a scroll area of fixed height, so
// a long history scrolls in its own box instead of stretching the page.
QWidget* ShiftManagementScreen::buildHistory() {
    if (m_history.isEmpty())
        return label(nullptr, tr("No periods found for this branch."), QStringLiteral("noPeriodsText"));
    auto* list = new QWidget;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    for (const BackendRecord& period : m_history) {
        auto* card =
            new PeriodCard(period, _getBranchName(period.getString(QStringLiteral("branch_id"))), list);
        // Closing from a card takes the same path as the button above, with its question and its
        // fresh snapshot.
        connect(card, &PeriodCard::closeRequested, this, [this] { _closeStockPeriod(); });
        column->addWidget(card);
    }
    // The stretch takes up spare height, so a few cards keep their size and stay at the top.
    column->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("periodHistory"));
    scroll->setWidget(list);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedHeight(kHistoryHeight);
    return scroll;
}
