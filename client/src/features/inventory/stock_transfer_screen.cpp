/*
 * Builds a form for moving stock between two branches, fills its choices and sends the request.
 * The constructor lays out the inputs inside a LoadingView and starts _loadData(), which fills
 * both branch boxes and the item box with names that carry record ids. Pressing the button runs
 * _transfer(), which checks the inputs one after another, sends the transfer and closes the screen
 * on success. Both are coroutines that can outlive the widget, so each looks at a QPointer after
 * waiting before it touches a member. The pending id and request text live across attempts and tie
 * a retry to the attempt before it.
 */
#include "features/inventory/stock_transfer_screen.h"

#include "core/async/attempt.h"
#include "core/services/pocketbase_service.h"
#include "providers/auth_provider.h"
#include "ui/busy_button.h"
#include "ui/form_helpers.h"
#include "ui/loading_view.h"
#include "ui/navigator.h"
#include "ui/searchable_drop_down.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QDebug>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {

constexpr int kItemChoices = 500;

// The record id stored as the entry's data, not its visible name. An empty string means nothing is
// chosen, which is what _transfer() tests for.
QString chosenId(const QComboBox* input) {
    return input->currentIndex() < 0 ? QString() : input->currentData().toString();
}

}  // namespace

// _loadData() has to come last: a QCoro task starts running at the call, and without a business id
// it reaches m_body before the constructor has returned.
StockTransferScreen::StockTransferScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent)
    : QWidget(parent), m_service(service), m_auth(auth) {
    setObjectName(QStringLiteral("stockTransferScreen"));
    setWindowTitle(tr("Stock Transfer"));

    auto* title = new QLabel(tr("Stock Transfer"), this);
    title->setObjectName(QStringLiteral("screenTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSize(18);
    titleFont.setBold(true);
    title->setFont(titleFont);

    // Made without a parent; adding it to the content column below gives it one.
    QFrame* card = makeCard(nullptr, QStringLiteral("transferFormCard"));
    m_from = new QComboBox(card);
    m_from->setObjectName(QStringLiteral("fromBranchInput"));
    m_to = new QComboBox(card);
    m_to->setObjectName(QStringLiteral("toBranchInput"));
    m_item = new SearchableDropDown(card);
    m_item->setObjectName(QStringLiteral("transferItemInput"));
    m_item->setSearchPlaceholderText(tr("Search items"));
    for (QComboBox* input : {m_from, m_to, static_cast<QComboBox*>(m_item)})
        input->setPlaceholderText(tr("Choose"));
    m_quantity = new QLineEdit(card);
    m_quantity->setObjectName(QStringLiteral("transferQuantityInput"));
    m_quantity->setInputMethodHints(Qt::ImhDigitsOnly);
    m_error = new QLabel(card);
    m_error->setObjectName(QStringLiteral("transferErrorText"));
    m_error->setWordWrap(true);
    // The text can contain a message from the service; plain text keeps any markup in it from
    // being interpreted.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::danger().name()));
    m_error->hide();
    m_submit = new BusyButton(tr("Transfer Stock"), card);
    m_submit->setObjectName(QStringLiteral("transferStockButton"));
    m_submit->setMinimumHeight(50);
    m_submit->setAction([this]() -> QCoro::Task<> { co_await _transfer(); });

    auto* fields = new QFormLayout;
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    fields->addRow(tr("From Branch *"), m_from);
    fields->addRow(tr("To Branch *"), m_to);
    fields->addRow(tr("Select Item *"), m_item);
    fields->addRow(tr("Quantity *"), m_quantity);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    cardLayout->setSpacing(12);
    cardLayout->addLayout(fields);
    cardLayout->addWidget(m_error);
    cardLayout->addWidget(m_submit);
    submitOnReturn({m_quantity}, m_submit);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(card);
    column->addStretch();
    m_body = new LoadingView(content, this);
    m_body->setLoading(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(title);
    layout->addWidget(m_body, 1);
    _loadData();
}

bool StockTransferScreen::isLoading() const {
    return m_body->isLoading();
}

// Fills the three choice boxes. With no business id there is nothing to ask for, so the form
// appears with empty boxes.
QCoro::Task<void> StockTransferScreen::_loadData() {
    const std::optional<QString> businessId = m_auth.businessId();
    if (!businessId) {
        m_body->setLoading(false);
        co_return;
    }
    QPointer<StockTransferScreen> self(this);
    // The lambda below goes on after its first wait, when the screen may be gone. It therefore
    // uses this local reference and businessId, which live in the coroutine's frame, and not the
    // member.
    PocketBaseService& service = m_service;
    const Outcome<std::pair<QList<BackendRecord>, QList<BackendRecord>>> loaded =
        co_await attempt([&]() -> QCoro::Task<std::pair<QList<BackendRecord>, QList<BackendRecord>>> {
            // Both reads share one Outcome: if either fails, none of the boxes is filled.
            QList<BackendRecord> branches = co_await service.getBranches(*businessId);
            QList<BackendRecord> items = co_await service.getItemChoices(*businessId, kItemChoices);
            co_return std::make_pair(std::move(branches), std::move(items));
        });
    if (!self) co_return;
    m_body->setLoading(false);
    if (!loaded) {
        qWarning().noquote() << QStringLiteral("Failed to load data: ") + loaded.errorText();
        co_return;
    }
    // Both boxes get the same branches; _transfer() is what rejects choosing one branch twice.
    for (const BackendRecord& branch : loaded->first) {
        m_from->addItem(branch.getString(QStringLiteral("branch_name")), branch.id());
        m_to->addItem(branch.getString(QStringLiteral("branch_name")), branch.id());
    }
    for (const BackendRecord& item : loaded->second)
        m_item->addItem(item.getString(QStringLiteral("name")), item.id());
    // Index -1 shows the "Choose" placeholder and makes chosenId() return an empty string, so the
    // user has to pick each value.
    for (QComboBox* input : {m_from, m_to, static_cast<QComboBox*>(m_item)}) input->setCurrentIndex(-1);
}

// Each failed check shows its own message and ends the attempt before anything is sent.
QCoro::Task<void> StockTransferScreen::_transfer() {
    const QString itemId = chosenId(m_item);
    if (itemId.isEmpty()) {
        SnackBar::show(this, tr("Please select an item"));
        co_return;
    }
    bool isNumber = false;
    // Text that is empty, has a fraction or exceeds 64 bits clears isNumber: " 12 " gives 12,
    // "1.5" is refused, and "0" or "-3" fails the test for a positive quantity.
    const qint64 quantity = m_quantity->text().trimmed().toLongLong(&isNumber);
    if (!isNumber || quantity <= 0) {
        SnackBar::show(this, tr("Enter a valid quantity"));
        co_return;
    }
    const QString from = chosenId(m_from);
    const QString to = chosenId(m_to);
    if (from.isEmpty() || to.isEmpty()) {
        SnackBar::show(this, tr("Select both from and to branches"));
        co_return;
    }
    if (from == to) {
        SnackBar::show(this, tr("From and To branches must be different"));
        co_return;
    }
    const std::optional<QString> businessId = m_auth.businessId();
    const std::optional<QString> userId = m_auth.userId();
    if (!businessId || !userId) co_return;

    // Everything the user can vary, in a fixed order. After a failed attempt to move 5, pressing
    // the button again builds the same text and keeps the id; changing 5 to 6 builds another text
    // and draws a new id.
    const QString request = QStringList{itemId, QString::number(quantity), from, to}.join(QLatin1Char('|'));
    if (m_pendingTransferId.isEmpty() || request != m_pendingRequest) {
        m_pendingTransferId = m_service.newRecordId();
        m_pendingRequest = request;
    }
    QPointer<StockTransferScreen> self(this);
    // Lives until the coroutine ends, so it covers the whole request and each way out of it.
    BusyButton::Busy submitting(m_submit);
    m_error->hide();
    const Outcome<BackendRecord> transferred = co_await attempt(
        m_service.createStockTransfer(*businessId, from, itemId, quantity, to, *userId, m_pendingTransferId));
    // Nothing below may run once the screen is deleted, since all of it uses members.
    if (!self) co_return;
    if (!transferred) {
        m_error->setText(tr("Error: ") + transferred.errorText());
        m_error->show();
        co_return;
    }
    // Cleared only after success. Otherwise an equal transfer made later would be sent under the
    // id of this one.
    m_pendingTransferId.clear();
    SnackBar::show(this, tr("Stock transferred successfully"));
    if (Navigator* navigator = Navigator::of(this)) navigator->pop();
}
