/*
 * Shows one order with its lines and books it into a chosen branch. The constructor builds the
 * whole card from the order it was given and notes the lines that carry only an item id. It then
 * starts a chain of reads: first the branches for the drop-down, then the missing item names,
 * which are written into labels already on screen. Receiving sends the chosen branch, the order's
 * id and the user to the server, and either shows the error in the card or leaves the screen.
 */
#include "features/inventory/purchase_order_receive_screen.h"

#include "core/async/attempt.h"
#include "core/errors/app_exception.h"
#include "core/format/key_in_words.h"
#include "core/services/pocketbase_service.h"
#include "providers/auth_provider.h"
#include "ui/busy_button.h"
#include "ui/form_helpers.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QDebug>
#include <QFormLayout>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Plain text is set explicitly because QLabel otherwise guesses the format, and a name containing
// markup would be rendered instead of shown as written.
QLabel* plainLabel(QWidget* parent, const QString& text, const QString& objectName, bool bold = false) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    if (bold) {
        QFont font = label->font();
        font.setBold(true);
        label->setFont(font);
    }
    return label;
}

// A missing field or one that is not a string converts to empty text, so both end in the fallback.
QString textOr(const QJsonObject& line, const QString& field, const QString& fallback) {
    const QString text = line.value(field).toString();
    return text.isEmpty() ? fallback : text;
}

// The check for a user sits inside the coroutine so that its exception reaches attempt() in
// _receiveOrder() and is shown like a failed request. The arguments are taken by value because
// they must outlive the suspension.
QCoro::Task<BackendRecord> receive(PocketBaseService& service, QString branchId, QString orderId,
                                   std::optional<QString> userId) {
    if (!userId) throw AppException(QStringLiteral("User not authenticated"));
    co_return co_await service.receivePurchaseOrder(branchId, orderId, *userId);
}

}  // namespace

PurchaseOrderReceiveScreen::PurchaseOrderReceiveScreen(PocketBaseService& service, AuthProvider& auth,
                                                       BackendRecord order, QWidget* parent)
    : QWidget(parent), m_service(service), m_auth(auth), m_order(std::move(order)) {
    setObjectName(QStringLiteral("purchaseOrderReceiveScreen"));
    setWindowTitle(tr("Receive Purchase Order"));

    QFrame* card = makeCard(nullptr, QStringLiteral("receiveCard"));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    cardLayout->setSpacing(8);
    // The list hands the supplier's name over with the order; the id stands in without it.
    QString supplier = tr("Unknown supplier");
    if (m_order.has(QStringLiteral("supplier_id")))
        supplier = m_order.getString(QStringLiteral("supplier_id"));
    if (m_order.has(QStringLiteral("_supplier_name")))
        supplier = m_order.getString(QStringLiteral("_supplier_name"));
    const QString status = m_order.has(QStringLiteral("status")) ? m_order.getString(QStringLiteral("status"))
                                                                 : QStringLiteral("pending");
    cardLayout->addWidget(
        plainLabel(card, tr("Supplier: ") + supplier, QStringLiteral("receiveSupplier"), true));
    cardLayout->addWidget(
        plainLabel(card, tr("Status: ") + keyInWords(status), QStringLiteral("receiveStatus")));
    // The drop-down stays empty until _loadBranches() has its answer. Until then nothing is
    // selected and _receiveOrder() asks for a branch.
    m_branch = new QComboBox(card);
    m_branch->setObjectName(QStringLiteral("receiveBranchInput"));
    m_branch->setPlaceholderText(tr("Choose a branch"));
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(tr("Receive to Branch"), m_branch);
    cardLayout->addLayout(form);
    cardLayout->addSpacing(8);
    cardLayout->addWidget(plainLabel(card, tr("Ordered Items"), QStringLiteral("orderedItemsHeading"), true));

    const QJsonArray lines = m_order.getList(QStringLiteral("items"));
    // An entry that is not an object becomes an empty one and still gets a row, reading "Item"
    // with quantity 0.
    for (const QJsonValue& value : lines) {
        const QJsonObject line = value.toObject();
        QFrame* row = makeCard(card, QStringLiteral("receivedLine"));
        auto* rowLayout = new QVBoxLayout(row);
        rowLayout->setContentsMargins(12, 6, 12, 6);
        rowLayout->setSpacing(2);
        QLabel* name = plainLabel(
            row, textOr(line, QStringLiteral("name"), textOr(line, QStringLiteral("item_id"), tr("Item"))),
            QStringLiteral("receivedLineName"), true);
        rowLayout->addWidget(name);
        // These rows show the item id for now. The label is remembered with the id so that
        // _loadItemNames() can replace the text later.
        if (!line.contains(QStringLiteral("name")) &&
            !line.value(QStringLiteral("item_id")).toString().isEmpty())
            m_unnamedLines.append({line.value(QStringLiteral("item_id")).toString(), name});
        rowLayout->addWidget(
            plainLabel(row, tr("Qty: %1").arg(line.value(QStringLiteral("quantity")).toInteger(0)),
                       QStringLiteral("receivedLineQuantity")));
        cardLayout->addWidget(row);
    }

    m_error = plainLabel(card, QString(), QStringLiteral("receiveErrorText"));
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::danger().name()));
    m_error->hide();
    cardLayout->addWidget(m_error);
    m_receive = new BusyButton(tr("Receive Order"), card);
    m_receive->setObjectName(QStringLiteral("receiveOrderButton"));
    m_receive->setMinimumHeight(44);
    m_receive->setAction([this]() -> QCoro::Task<> { co_await _receiveOrder(); });
    cardLayout->addWidget(m_receive);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 8, 0);
    column->addWidget(card);
    column->addStretch();
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(scroll);
    // This comes last because the coroutine works on the drop-down and the list of unnamed lines,
    // which have to be complete by then.
    _loadBranches();
}

QCoro::Task<void> PurchaseOrderReceiveScreen::_loadBranches() {
    QPointer<PurchaseOrderReceiveScreen> self(this);
    const Outcome<QList<BackendRecord>> branches =
        co_await attempt(m_service.getBranches(m_auth.businessId().value_or(QString())));
    if (!self) co_return;
    // A failure here is only logged. The drop-down stays empty and the item names are not read,
    // but the order itself remains readable.
    if (!branches) {
        qWarning().noquote() << QStringLiteral("Failed to load branches: ") + branches.errorText();
        co_return;
    }
    for (const BackendRecord& branch : *branches) {
        const QString name = branch.getString(QStringLiteral("branch_name"));
        m_branch->addItem(name.isEmpty() ? branch.id() : name, branch.id());
    }
    // The order's own branch is preselected. If it sits at index 2, 2 is chosen; if findData()
    // returns -1, the first branch is taken, or no entry at all when the list is empty.
    const int ordered = m_branch->findData(m_order.getString(QStringLiteral("branch_id")));
    m_branch->setCurrentIndex(ordered >= 0 ? ordered : (m_branch->count() > 0 ? 0 : -1));
    co_await _loadItemNames();
}

QCoro::Task<void> PurchaseOrderReceiveScreen::_loadItemNames() {
    // Orders keep item ids only; the rows show the items' names where they can be read.
    QStringList ids;
    // The same item on two lines puts its id in twice. The loop below goes over the lines rather
    // than the answer, so both labels get the name.
    for (const UnnamedLine& line : std::as_const(m_unnamedLines)) ids << line.itemId;
    if (ids.isEmpty()) co_return;
    QPointer<PurchaseOrderReceiveScreen> self(this);
    const Outcome<QHash<QString, QString>> names = co_await attempt(m_service.getItemNames(ids));
    // Names are an extra: if they can't be read, the rows keep showing the ids.
    if (!self || !names) co_return;
    for (const UnnamedLine& line : std::as_const(m_unnamedLines)) {
        const QString name = names->value(line.itemId);
        if (!name.isEmpty() && line.label) line.label->setText(name);
    }
}

QCoro::Task<void> PurchaseOrderReceiveScreen::_receiveOrder() {
    const QString branchId = m_branch->currentIndex() < 0 ? QString() : m_branch->currentData().toString();
    if (branchId.isEmpty()) {
        SnackBar::show(this, tr("Select a branch to receive into"));
        co_return;
    }
    QPointer<PurchaseOrderReceiveScreen> self(this);
    // The guard lives until the coroutine returns, so the button is busy during the request and is
    // released on the error path as well, where another try is possible.
    BusyButton::Busy receiving(m_receive);
    m_error->hide();
    const Outcome<BackendRecord> received =
        co_await attempt(receive(m_service, branchId, m_order.id(), m_auth.userId()));
    if (!self) co_return;
    if (!received) {
        m_error->setText(tr("Error: ") + received.errorText());
        m_error->show();
        co_return;
    }
    // The message is shown while this screen is still in place. Popping it then resumes the
    // coroutine that pushed it, which is how the order list comes to reload.
    SnackBar::show(this, tr("Purchase order received"));
    if (Navigator* navigator = Navigator::of(this)) navigator->pop();
}
