/*
 * Lets a user enter counted quantities for one stock period and closes the period with them. The
 * constructor builds the widgets and starts _loadSheet, which checks that the user may count,
 * fills the model and then enables the save button. Edits in the table go into the model, whose
 * countsChanged signal refreshes the summary line. _saveCount takes the counts from the model,
 * asks for confirmation, sends them to the service and pops the screen on success. Both coroutines
 * check that the screen still exists after each wait.
 */
#include "features/inventory/stock_take_screen.h"

#include "core/async/attempt.h"
#include "core/services/pocketbase_service.h"
#include "features/inventory/stock_count_model.h"
#include "providers/auth_provider.h"
#include "ui/busy_button.h"
#include "ui/confirm_dialog.h"
#include "ui/loading_view.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QLabel* plainLabel(QWidget* parent, const QString& text, const QString& objectName) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    // Names come from stored data; as plain text, a name such as "<b>Tea</b>" is shown letter by
    // letter rather than being read as formatting.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The owner counts; staff count when the business allows it.
QCoro::Task<bool> mayCount(PocketBaseService& service, QString businessId, std::optional<QString> role) {
    // An admin is cleared without a request. Any other role, and a missing one, depends on the
    // business's setting.
    if (role && *role == QLatin1String("admin")) co_return true;
    co_return co_await service.staffMayTakeStock(businessId);
}

}  // namespace

StockTakeScreen::StockTakeScreen(PocketBaseService& service, AuthProvider& auth, BackendRecord period,
                                 QString branchName, QWidget* parent)
    : QWidget(parent), m_service(service), m_auth(auth), m_period(std::move(period)) {
    setObjectName(QStringLiteral("stockTakeScreen"));
    setWindowTitle(tr("Stock Take"));

    auto* heading = plainLabel(this, tr("Stock Take"), QStringLiteral("screenTitle"));
    QFont headingFont = heading->font();
    headingFont.setPointSize(18);
    headingFont.setBold(true);
    heading->setFont(headingFont);
    auto* branch = plainLabel(this, tr("Branch: ") + branchName, QStringLiteral("stockTakeBranch"));
    auto* periodName = plainLabel(this, tr("Period: ") + m_period.getString(QStringLiteral("period_name")),
                                  QStringLiteral("stockTakePeriod"));
    auto* hint = plainLabel(this,
                            tr("Enter the quantity counted on the shelves for each item you counted. Items "
                               "left blank keep their quantity."),
                            QStringLiteral("stockTakeHint"));
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::secondaryText().name()));

    m_model = new StockCountModel(this);
    m_table = new QTableView;
    m_table->setObjectName(QStringLiteral("stockCountTable"));
    m_table->setModel(m_model);
    m_table->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    m_table->verticalHeader()->hide();
    m_table->horizontalHeader()->setSectionResizeMode(StockCountModel::ItemColumn, QHeaderView::Stretch);
    // Covers the three number columns, which follow ItemColumn in the enum; a column added before
    // ColumnCount is sized here as well.
    for (int column = StockCountModel::ExpectedColumn; column < StockCountModel::ColumnCount; ++column)
        m_table->horizontalHeader()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    m_body = new LoadingView(m_table, this);

    m_summary = plainLabel(this, QString(), QStringLiteral("stockTakeSummary"));
    m_error = plainLabel(this, QString(), QStringLiteral("stockTakeErrorText"));
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::danger().name()));
    m_error->hide();
    m_save = new BusyButton(tr("Save Count and Close Period"), this);
    m_save->setObjectName(QStringLiteral("saveStockCountButton"));
    m_save->setMinimumHeight(44);
    // Stays off until _loadSheet has both the permission and the sheet, so a refused user or a
    // failed load leaves nothing to save.
    m_save->setEnabled(false);
    m_save->setAction([this]() -> QCoro::Task<> { co_await _saveCount(); });
    // Connected before the sheet is loaded, because setSheet emits countsChanged and the summary
    // needs it to show the new number of items.
    connect(m_model, &StockCountModel::countsChanged, this, &StockTakeScreen::showSummary);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    layout->addWidget(heading);
    layout->addWidget(branch);
    layout->addWidget(periodName);
    layout->addWidget(hint);
    layout->addWidget(m_body, 1);
    layout->addWidget(m_summary);
    layout->addWidget(m_error);
    layout->addWidget(m_save);
    showSummary();
    // Comes after the widgets are built: the task starts running at the call and uses m_body
    // before its first wait.
    _loadSheet();
}

bool StockTakeScreen::isLoading() const {
    return m_body->isLoading();
}

// Sums up the counted rows only: with 2 of 5 items counted and differences of +4 and -1 it reads
// "Counted 2 of 5 items • Variance: +3 units".
void StockTakeScreen::showSummary() {
    const qint64 variance = m_model->totalVariance();
    m_summary->setText(
        tr("Counted %1 of %2 items • Variance: %3 units")
            .arg(m_model->countedRows())
            .arg(m_model->rowCount())
            .arg(variance > 0 ? QStringLiteral("+%1").arg(variance) : QString::number(variance)));
}

// An empty text hides the label, which is how _saveCount clears an earlier error.
void StockTakeScreen::showError(const QString& text) {
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

QCoro::Task<void> StockTakeScreen::_loadSheet() {
    const QString businessId = m_period.getString(QStringLiteral("business_id"));
    const QString branchId = m_period.getString(QStringLiteral("branch_id"));
    // The screen can be destroyed while a request is under way. This pointer then turns null, and
    // the coroutine has to leave before it touches a member again.
    QPointer<StockTakeScreen> self(this);
    // Lives until the coroutine ends, so the early exits below need no clean-up of their own.
    LoadingView::Loading loading(m_body);
    PocketBaseService& service = m_service;
    const std::optional<QString> role = m_auth.role();
    const Outcome<bool> allowed = co_await attempt(mayCount(service, businessId, role));
    if (!self) co_return;
    // Two different tests: this one asks whether the check itself failed, the next one whether its
    // answer was no.
    if (!allowed) {
        showError(tr("Error: ") + allowed.errorText());
        co_return;
    }
    if (!*allowed) {
        showError(tr("Only the owner can take stock counts at this business."));
        co_return;
    }
    const Outcome<QList<QJsonObject>> sheet =
        co_await attempt(service.getStockTakeSheet(businessId, branchId));
    if (!self) co_return;
    if (!sheet) {
        showError(tr("Error: ") + sheet.errorText());
        co_return;
    }
    m_model->setSheet(*sheet);
    m_save->setEnabled(true);
}

QCoro::Task<void> StockTakeScreen::_saveCount() {
    const std::optional<QString> userId = m_auth.userId();
    if (!userId) co_return;
    // The counts are copied before the dialog opens, so what is sent is what stood in the table
    // when the button was pressed.
    const QHash<QString, qint64> counts = m_model->counts();
    // A sheet left wholly blank stops here, before the user is asked anything; a single count of 0
    // is enough to go on.
    if (counts.isEmpty()) {
        SnackBar::show(this, tr("Enter the counted quantity of at least one item"));
        co_return;
    }
    QPointer<StockTakeScreen> self(this);
    const bool confirmed = co_await ConfirmDialog::askAsync(
        this, tr("Close Stock Period"),
        tr("Close this period with the count? Each difference is written to the stock ledger as an "
           "adjustment."),
        tr("Save Count"));
    if (!self || !confirmed) co_return;

    // Both guards are taken after the user has agreed and last until the coroutine ends, on
    // failure as on success. Cancelling the dialog leaves without them.
    BusyButton::Busy saving(m_save);
    Navigator::BackBlocked stay(this);
    showError(QString());
    // Sends the counted quantities by item id, not the differences, and leaves out the blank
    // items.
    const Outcome<BackendRecord> closed =
        co_await attempt(m_service.closePeriodWithStockCount(m_period.id(), *userId, counts));
    if (!self) co_return;
    // The model is not touched on failure, so the entered counts stay in the table for another
    // try.
    if (!closed) {
        showError(tr("Error: ") + closed.errorText());
        co_return;
    }
    SnackBar::show(this, tr("Stock count saved; the period is closed"));
    // Popping with true reports a closed period to whoever opened the screen; the cancelled and
    // failed paths return without popping. Outside a navigator the screen simply stays open.
    if (Navigator* navigator = Navigator::of(this)) navigator->pop(true);
}
