/*
 * Lists a business's purchase orders and leads to the screens that create and receive them. A load
 * first joins supplier and branch names onto the order records, then present() turns each record
 * into a row, so the row code needs no lookups. The constructor wires the buttons and starts the
 * first load. Opening either of the other screens suspends a coroutine until that screen closes,
 * and the orders are then read again.
 */
#include "features/inventory/purchase_order_list_screen.h"

#include "core/format/key_in_words.h"
#include "core/format/moment_text.h"
#include "core/services/pocketbase_service.h"
#include "features/inventory/purchase_order_form_screen.h"
#include "features/inventory/purchase_order_receive_screen.h"
#include "providers/auth_provider.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/theme.h"

#include <QPointer>
#include <QPushButton>

namespace {

// The same name ties together the button factory, the click handler and the RowButton built in
// present(), so all three must agree.
const QString kReceiveButton = QStringLiteral("receiveOrderButton");
// Shown in place of the ids they name; not stored.
const QString kSupplierName = QStringLiteral("_supplier_name");
const QString kBranchName = QStringLiteral("_branch_name");

// The server sends every text field, an unset one as empty text: empty reads as missing.
QString textOr(const BackendRecord& order, const QString& field, const QString& fallback) {
    const QString text = order.getString(field);
    return text.isEmpty() ? fallback : text;
}

QPushButton* headerButton(QWidget* parent, Icon icon, const QString& objectName, const QString& toolTip) {
    auto* button = new QPushButton(Icons::named(icon, Theme::primary()), QString(), parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setToolTip(toolTip);
    button->setIconSize(QSize(22, 22));
    return button;
}

// The orders, each also carrying the names of its supplier and branch for display.
QCoro::Task<QList<BackendRecord>> ordersWithNames(PocketBaseService& service, QString businessId) {
    // The requests run one after another, and an exception from one of them ends the whole task,
    // so no half-joined list is returned.
    QList<BackendRecord> orders = co_await service.getPurchaseOrders(businessId);
    const QHash<QString, QString> suppliers = co_await service.getSupplierNames(businessId);
    const QList<BackendRecord> branches = co_await service.getBranches(businessId);
    QHash<QString, QString> branchNames;
    for (const BackendRecord& branch : branches)
        branchNames.insert(branch.id(), branch.getString(QStringLiteral("branch_name")));
    for (BackendRecord& order : orders) {
        const QString supplier = suppliers.value(order.getString(QStringLiteral("supplier_id")));
        // The key is set only when a name was found. An order with supplier_id "s1" and no such
        // supplier gets no name, and present() then shows "s1".
        if (!supplier.isEmpty()) order.set(kSupplierName, supplier);
        const QString branch = branchNames.value(order.getString(QStringLiteral("branch_id")));
        if (!branch.isEmpty()) order.set(kBranchName, branch);
    }
    co_return orders;
}

}  // namespace

// names() and present() go to the base class before this object's own members exist, so they are
// static and use no member.
PurchaseOrderListScreen::PurchaseOrderListScreen(PocketBaseService& service, AuthProvider& auth,
                                                 QWidget* parent)
    : ListScreen(tr("Purchase Orders"), names(), &PurchaseOrderListScreen::present, parent),
      m_service(service),
      m_auth(auth) {
    setObjectName(QStringLiteral("purchaseOrderListScreen"));
    auto* add =
        headerButton(this, Icon::Add, QStringLiteral("newPurchaseOrderButton"), tr("Create Purchase Order"));
    connect(add, &QPushButton::clicked, this, [this] { _openForm(); });
    addHeaderButton(add);
    auto* refresh = headerButton(this, Icon::Refresh, QStringLiteral("refreshOrdersButton"), tr("Refresh"));
    connect(refresh, &QPushButton::clicked, this, [this] { _loadOrders(); });
    addHeaderButton(refresh);

    setEmptyText(tr("No purchase orders yet."));
    setRetryable(true);
    connect(this, &ListScreen::retryRequested, this, [this] { _loadOrders(); });
    setButtonFactory(kReceiveButton, [](QWidget* parent) {
        auto* button = new QPushButton(parent);
        button->setMinimumHeight(32);
        return button;
    });
    onButton(kReceiveButton, [this](const BackendRecord& order) { _openReceive(order); });
    _loadOrders();
}

ListScreenNames PurchaseOrderListScreen::names() {
    ListScreenNames names;
    names.row = QStringLiteral("orderRow");
    names.rowIdProperty = "orderId";
    names.errorText = QStringLiteral("ordersErrorText");
    names.emptyText = QStringLiteral("noOrdersText");
    return names;
}

ListRow PurchaseOrderListScreen::present(const BackendRecord& order) {
    // An order without a status counts as pending, so it also gets the Receive button below.
    const QString status = textOr(order, QStringLiteral("status"), QStringLiteral("pending"));
    ListRow row;
    row.leading = Icons::named(Icon::Delivery, Theme::primary()).pixmap(28, 28);
    row.leadingName = QStringLiteral("orderRowIcon");
    // The fallbacks go from name to id to "Unknown": with no name and supplier_id "s7" the title
    // reads "Supplier: s7".
    row.title = {tr("Supplier: ") + textOr(order, kSupplierName,
                                           textOr(order, QStringLiteral("supplier_id"), tr("Unknown"))),
                 QStringLiteral("orderRowSupplier")};
    row.lines.append(
        {tr("Branch: ") + textOr(order, kBranchName, textOr(order, QStringLiteral("branch_id"), tr("Any"))),
         QStringLiteral("orderRowBranch"), Theme::secondaryText()});
    // This counts order lines, not units: two lines of five pieces each show as 2.
    row.lines.append({tr("Status: ") + keyInWords(status) + tr(" • Items: ") +
                          QString::number(order.getList(QStringLiteral("items")).size()),
                      QStringLiteral("orderRowStatus"), Theme::secondaryText()});
    // A creation time that MomentText can't format is shown as it was stored.
    row.lines.append({tr("Created: ") + MomentText::ofStored(order.created()).value_or(order.created()),
                      QStringLiteral("orderRowCreated"), Theme::secondaryText()});
    if (status == QLatin1String("pending")) {
        RowButton receive(kReceiveButton, QIcon(), tr("Receive"));
        receive.text = tr("Receive");
        row.buttons.append(receive);
    }
    return row;
}

QCoro::Task<void> PurchaseOrderListScreen::_loadOrders() {
    const std::optional<QString> businessId = m_auth.businessId();
    // Without a business no load follows, so the loading state is ended here by hand.
    if (!businessId) {
        setLoading(false);
        co_return;
    }
    co_await load(ordersWithNames(m_service, *businessId));
}

QCoro::Task<void> PurchaseOrderListScreen::_openForm() {
    Navigator* navigator = Navigator::of(this);
    if (!navigator) co_return;
    // The screen may be destroyed while the form is open. The guarded pointer is then null, and no
    // member may be touched.
    QPointer<PurchaseOrderListScreen> self(this);
    co_await navigator->pushForResult(new PurchaseOrderFormScreen(m_service, m_auth));
    if (!self) co_return;
    // The form's result is not looked at, so the list reloads after a cancelled form too.
    co_await _loadOrders();
}

// The order is taken by value, so the coroutine owns its copy while it is suspended. The names
// added by ordersWithNames() travel with it, and the receiving screen reads "_supplier_name" from
// there.
QCoro::Task<void> PurchaseOrderListScreen::_openReceive(BackendRecord order) {
    Navigator* navigator = Navigator::of(this);
    if (!navigator) co_return;
    QPointer<PurchaseOrderListScreen> self(this);
    co_await navigator->pushForResult(new PurchaseOrderReceiveScreen(m_service, m_auth, order));
    if (!self) co_return;
    co_await _loadOrders();
}
