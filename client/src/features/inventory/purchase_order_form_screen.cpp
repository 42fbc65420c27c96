/*
 * Collects a purchase order in memory and sends it in one go. The constructor builds the form and
 * starts _loadData(), which fills the branch and item choices. _addItem() checks the entry row and
 * appends to m_lines, and renderLines() rebuilds the visible rows from that list, so a change to
 * the list must be followed by a call to it. _saveOrder() turns the list into JSON, has the
 * service look up the supplier and then create the order, and pops the screen on success.
 * m_pendingOrderId outlives a failed save, so the next try sends the same record id.
 */
#include "features/inventory/purchase_order_form_screen.h"

#include "core/async/attempt.h"
#include "core/services/pocketbase_service.h"
#include "providers/auth_provider.h"
#include "ui/busy_button.h"
#include "ui/form_helpers.h"
#include "ui/icons.h"
#include "ui/loading_view.h"
#include "ui/navigator.h"
#include "ui/searchable_drop_down.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QDateTime>
#include <QDebug>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Upper limit passed to the service when the item choices are requested.
constexpr int kItemChoices = 500;
// Days from ordering to the expected delivery; the form has no field for it.
constexpr qint64 kDeliveryDays = 7;

QLabel* plainLabel(QWidget* parent, const QString& text, const QString& objectName) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The shape in which a line is sent to the service. The mixed key styles are part of the stored
// format, so they must not be unified here alone. The item name is left out, as it serves only the
// display.
QJsonObject storedLine(const QString& itemId, qint64 quantity, double unitCost) {
    return QJsonObject{{QStringLiteral("item_id"), itemId},
                       {QStringLiteral("quantity"), quantity},
                       {QStringLiteral("unitCost"), unitCost}};
}

}  // namespace

PurchaseOrderFormScreen::PurchaseOrderFormScreen(PocketBaseService& service, AuthProvider& auth,
                                                 QWidget* parent)
    : QWidget(parent), m_service(service), m_auth(auth) {
    setObjectName(QStringLiteral("purchaseOrderFormScreen"));
    setWindowTitle(tr("Create Purchase Order"));

    QFrame* card = makeCard(nullptr, QStringLiteral("orderFormCard"));
    m_supplier = new QLineEdit(card);
    m_supplier->setObjectName(QStringLiteral("supplierNameInput"));
    m_supplier->setPlaceholderText(tr("Enter supplier name or ID"));
    m_supplierError = plainLabel(card, tr("Required"), QStringLiteral("supplierNameError"));
    m_supplierError->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::danger().name()));
    m_supplierError->hide();
    // The error goes away as soon as the field holds something other than spaces, the same trimmed
    // test that _saveOrder() uses to show it.
    connect(m_supplier, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!text.trimmed().isEmpty()) m_supplierError->hide();
    });
    auto* supplierColumn = new QVBoxLayout;
    supplierColumn->setSpacing(2);
    supplierColumn->addWidget(m_supplier);
    supplierColumn->addWidget(m_supplierError);

    m_branch = new QComboBox(card);
    m_branch->setObjectName(QStringLiteral("orderBranchInput"));
    // The empty id marks "no branch chosen", which _saveOrder() turns into an absent branch. Being
    // the first entry it is selected from the start, and it remains usable when loading the
    // branches fails.
    m_branch->addItem(tr("Default branch"), QString());

    m_item = new SearchableDropDown(card);
    m_item->setObjectName(QStringLiteral("orderItemInput"));
    m_item->setPlaceholderText(tr("Item *"));
    m_item->setSearchPlaceholderText(tr("Search items"));
    m_quantity = new QLineEdit(card);
    m_quantity->setObjectName(QStringLiteral("orderQuantityInput"));
    m_quantity->setPlaceholderText(tr("Qty *"));
    m_quantity->setInputMethodHints(Qt::ImhDigitsOnly);
    m_unitCost = new QLineEdit(card);
    m_unitCost->setObjectName(QStringLiteral("orderUnitCostInput"));
    m_unitCost->setPlaceholderText(tr("Unit Cost *"));
    m_unitCost->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    auto* add = new QPushButton(Icons::named(Icon::Add, Theme::primary()), QString(), card);
    add->setObjectName(QStringLiteral("addOrderLineButton"));
    add->setToolTip(tr("Add item"));
    add->setFlat(true);
    add->setIconSize(QSize(24, 24));
    connect(add, &QPushButton::clicked, this, &PurchaseOrderFormScreen::_addItem);
    auto* entry = new QHBoxLayout;
    entry->addWidget(m_item, 3);
    entry->addWidget(m_quantity, 1);
    entry->addWidget(m_unitCost, 1);
    entry->addWidget(add);
    // Return in these two fields adds a line, while Return in the supplier field submits the
    // order.
    for (QLineEdit* input : {m_quantity, m_unitCost})
        connect(input, &QLineEdit::returnPressed, this, &PurchaseOrderFormScreen::_addItem);

    auto* fields = new QFormLayout;
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    fields->addRow(tr("Supplier Name *"), supplierColumn);
    fields->addRow(tr("Branch (optional)"), m_branch);
    fields->addRow(tr("Item *"), entry);

    m_lineList = new QVBoxLayout;
    m_lineList->setSpacing(6);
    m_submit = new BusyButton(tr("Submit Purchase Order"), card);
    m_submit->setObjectName(QStringLiteral("submitOrderButton"));
    m_submit->setMinimumHeight(44);
    m_submit->setAction([this]() -> QCoro::Task<> { co_await _saveOrder(); });
    submitOnReturn({m_supplier}, m_submit);

    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    cardLayout->setSpacing(12);
    cardLayout->addLayout(fields);
    cardLayout->addLayout(m_lineList);
    cardLayout->addWidget(m_submit);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 8, 0);
    column->addWidget(card);
    column->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);
    m_body = new LoadingView(scroll, this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(m_body);
    // The list layout is already part of the card here, so the first rendering can place its hint.
    // The load then runs as a coroutine: the constructor returns while the requests are still
    // pending.
    renderLines();
    _loadData();
}

// For 3 units at 12.5 the total is 37.5. The quantity is converted to double before multiplying,
// and both amounts are formatted by the auth provider.
QString PurchaseOrderFormScreen::lineSummary(qint64 quantity, double unitCost) const {
    return tr("Qty: %1 × Unit Cost: %2 = %3")
        .arg(quantity)
        .arg(m_auth.formatPrice(unitCost), m_auth.formatPrice(double(quantity) * unitCost));
}

// Without a business there is nothing to ask for, and the form keeps just its default branch. The
// two requests run one after the other, each followed by a check that the screen still exists.
// They succeed or fail independently: if the branches fail, the items are still filled in, and the
// other way round.
QCoro::Task<void> PurchaseOrderFormScreen::_loadData() {
    const std::optional<QString> businessId = m_auth.businessId();
    if (!businessId) co_return;
    QPointer<PurchaseOrderFormScreen> self(this);
    LoadingView::Loading loading(m_body);
    const Outcome<QList<BackendRecord>> branches = co_await attempt(m_service.getBranches(*businessId));
    if (!self) co_return;
    const Outcome<QList<BackendRecord>> items =
        co_await attempt(m_service.getItemChoices(*businessId, kItemChoices));
    if (!self) co_return;
    // Failures are logged, not shown to the user. When both requests fail, the branch error is the
    // one written.
    if (!branches || !items)
        qWarning().noquote() << QStringLiteral("Failed to load data: ") +
                                    (branches ? items.errorText() : branches.errorText());
    if (branches)
        for (const BackendRecord& branch : *branches) {
            const QString name = branch.getString(QStringLiteral("branch_name"));
            m_branch->addItem(name.isEmpty() ? branch.id() : name, branch.id());
        }
    if (items) {
        // Kept beyond filling the drop-down, because _addItem() looks up the plain name here; the
        // drop-down's own text may carry a price.
        m_items = *items;
        // By name; two items of the same name are told apart by their price.
        QHash<QString, int> sameName;
        // Counting comes first, since the first of two equal names must already know about the
        // second. Names are trimmed, so "Milk" and "Milk " count as the same and both get their
        // price appended, while a single "Bread" stays as it is.
        for (const BackendRecord& item : m_items)
            ++sameName[item.getString(QStringLiteral("name")).trimmed()];
        for (const BackendRecord& item : m_items) {
            const QString name = item.getString(QStringLiteral("name")).trimmed();
            m_item->addItem(sameName.value(name) > 1
                                ? name + QStringLiteral(" — ") +
                                      m_auth.formatPrice(item.getDouble(QStringLiteral("price")))
                                : name,
                            item.id());
        }
        // Leaves no item selected, so that a line is not added for an item the user did not pick.
        m_item->setCurrentIndex(-1);
    }
}

void PurchaseOrderFormScreen::_addItem() {
    const QString itemId = m_item->currentIndex() < 0 ? QString() : m_item->currentData().toString();
    bool quantityOk = false;
    bool costOk = false;
    const qint64 quantity = m_quantity->text().trimmed().toLongLong(&quantityOk);
    const double unitCost = m_unitCost->text().trimmed().toDouble(&costOk);
    if (itemId.isEmpty() || !quantityOk || quantity <= 0 || !costOk || !(unitCost > 0)) {
        SnackBar::show(this, tr("Enter valid item, quantity and unit cost"));
        return;
    }
    // The id stands in when the item is not found in the loaded list.
    QString name = itemId;
    for (const BackendRecord& item : std::as_const(m_items))
        if (item.id() == itemId) name = item.getString(QStringLiteral("name"));
    m_lines.append(Line{itemId, name, quantity, unitCost});
    m_item->setCurrentIndex(-1);
    m_quantity->clear();
    m_unitCost->clear();
    renderLines();
}

// Rebuilds all rows from m_lines instead of patching single ones, which keeps each row's captured
// index equal to its place in the list.
void PurchaseOrderFormScreen::renderLines() {
    while (QLayoutItem* item = m_lineList->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // takeAt() detaches the layout item but leaves the widget on the card, so it is hidden
            // at once. Deletion is deferred because this can run from the click of a remove button
            // that sits inside the row being removed; deleting it directly would destroy the
            // sender during its own signal.
            widget->hide();
            widget->deleteLater();
        }
        // After takeAt() the layout item belongs to the caller. Deleting it does not delete its
        // widget.
        delete item;
    }
    if (m_lines.isEmpty()) {
        auto* empty =
            plainLabel(nullptr, tr("Add items to the purchase order"), QStringLiteral("noOrderLinesText"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("color: %1; padding: 16px;").arg(Theme::secondaryText().name()));
        m_lineList->addWidget(empty);
        return;
    }
    for (qsizetype index = 0; index < m_lines.size(); ++index) {
        const Line& line = m_lines.at(index);
        QFrame* row = makeCard(nullptr, QStringLiteral("orderLine"));
        auto* icon = new QLabel(row);
        icon->setPixmap(Icons::named(Icon::Inventory, Theme::primary()).pixmap(22, 22));
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        auto* name =
            plainLabel(row, line.name.isEmpty() ? line.itemId : line.name, QStringLiteral("orderLineName"));
        QFont bold = name->font();
        bold.setBold(true);
        name->setFont(bold);
        text->addWidget(name);
        text->addWidget(
            plainLabel(row, lineSummary(line.quantity, line.unitCost), QStringLiteral("orderLineSummary")));
        auto* remove = new QPushButton(Icons::named(Icon::Delete, Theme::danger()), QString(), row);
        remove->setObjectName(QStringLiteral("removeOrderLineButton"));
        remove->setToolTip(tr("Remove"));
        remove->setFlat(true);
        // The index is captured by value and holds until the next rendering. Removing row 1 of
        // rows 0 to 2 moves the last line to index 1, and its new row captures 1. The bounds check
        // covers a click from a row whose index is no longer in the list.
        connect(remove, &QPushButton::clicked, this, [this, index] {
            if (index < m_lines.size()) m_lines.removeAt(index);
            renderLines();
        });
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(12, 8, 8, 8);
        layout->addWidget(icon);
        layout->addLayout(text, 1);
        layout->addWidget(remove);
        m_lineList->addWidget(row);
    }
}

// Checks run before the button turns busy: a blank supplier shows the field error and takes focus,
// a missing business ends silently, and an empty list gives a notice. None of them uses up an
// order id.
QCoro::Task<void> PurchaseOrderFormScreen::_saveOrder() {
    const QString supplierName = m_supplier->text().trimmed();
    if (supplierName.isEmpty()) {
        m_supplierError->show();
        m_supplier->setFocus();
        co_return;
    }
    const std::optional<QString> businessId = m_auth.businessId();
    if (!businessId) co_return;
    if (m_lines.isEmpty()) {
        SnackBar::show(this, tr("Add at least one item"));
        co_return;
    }

    QPointer<PurchaseOrderFormScreen> self(this);
    BusyButton::Busy saving(m_submit);
    // Chosen on the client before anything is sent, and reused while a previous try is unresolved.
    if (m_pendingOrderId.isEmpty()) m_pendingOrderId = m_service.newRecordId();
    const QString branchId = m_branch->currentData().toString();
    QJsonArray lines;
    for (const Line& line : std::as_const(m_lines))
        lines.append(storedLine(line.itemId, line.quantity, line.unitCost));
    const QDateTime now = QDateTime::currentDateTime();
    // Adds 7 × 86,400 = 604,800 seconds to the moment of ordering. This is elapsed time, so the
    // local clock time can differ by an hour if daylight saving changes in between.
    const QDateTime expected = now.addSecs(kDeliveryDays * 24 * 60 * 60);
    std::optional<QString> branch;
    if (!branchId.isEmpty()) branch = branchId;
    // The steps reach the service only, never the screen, which may close meanwhile.
    PocketBaseService& service = m_service;
    const QString orderId = m_pendingOrderId;
    const QString business = *businessId;
    // The lambda captures by reference, but what it refers to are locals in this coroutine's frame
    // or the service itself. The frame lives on while the result is awaited, even if the screen is
    // destroyed. Wrapping both steps in one attempt() gives a single outcome to check.
    const Outcome<BackendRecord> created = co_await attempt([&]() -> QCoro::Task<BackendRecord> {
        // The supplier comes first because the order stores its id. If creating the order then
        // fails, this step runs again on the next try.
        const QString supplierId = co_await service.supplierIdFor(business, supplierName);
        BackendRecord order =
            co_await service.createPurchaseOrder(branch, business, expected, lines, now, supplierId, orderId);
        co_return order;
    });
    // Must come before any use of members or widgets, on failure as well as on success.
    if (!self) co_return;
    if (!created) {
        SnackBar::show(this, tr("Error creating order: ") + created.errorText());
        co_return;
    }
    // Cleared only after success, so that a further order gets an id of its own. The failure path
    // above returns earlier and keeps it, along with the entered lines.
    m_pendingOrderId.clear();
    SnackBar::show(this, tr("Purchase order created successfully"));
    if (Navigator* navigator = Navigator::of(this)) navigator->pop();
}
