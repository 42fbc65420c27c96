/*
 * Lists the items of the signed-in business, narrows them by search text and one category filter,
 * and lets them be sold, added, edited or deleted. start() waits for the session to name a
 * business, then builds the filter, the admin controls and the item feed, once. Each change from
 * the feed goes to showItems(), which replaces the records, refreshes the till and, for admins,
 * begins reading the stock per branch. Rows come from present() and are sifted by keeps(); both
 * read members that start() sets. The coroutines hold a QPointer to the screen and test it after
 * each wait, because the screen may be closed meanwhile.
 */
#include "features/items/item_list_screen.h"

#include "app/app_context.h"
#include "core/async/attempt.h"
#include "core/services/pocketbase_service.h"
#include "core/services/pocketbase_service_items_feed.h"
#include "features/items/item_form_screen.h"
#include "models/category_fields.h"
#include "models/item_barcode.h"
#include "models/item_model.h"
#include "providers/auth_provider.h"
#include "providers/cart_provider.h"
#include "ui/badge_button.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_async.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/record_list_model.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>

namespace {

constexpr int kAddButtonSize = 56;
constexpr int kAddButtonMargin = 16;
const QString kAll = QStringLiteral("All");
// The value behind the pharmacy choice that keeps everything. The other filters use an empty value
// for that, under the text kAll.
const QString kExpiryAll = QStringLiteral("all");

// One choice of a filter: the text is shown, the value is what m_filter holds and keeps()
// compares.
struct FilterOption {
    QString text;
    QString value;
};

struct CategoryFilter {
    QString label;
    QList<FilterOption> options;
};

// Puts "All" with an empty value ahead of the given values, each of which is both shown and
// compared. So {"New"} gives ("All", "") and ("New", "New"). The values stay untranslated because
// they must equal what the items store.
QList<FilterOption> shownAsStored(const QStringList& values) {
    QList<FilterOption> options{{kAll, QString()}};
    for (const QString& value : values) options.append({value, value});
    return options;
}

// The one filter of each business category that has one.
std::optional<CategoryFilter> filterOf(const QString& category) {
    // Names are matched exactly and in lower case, so the caller has to lower them first, as
    // start() does: "Liquor" would find no filter.
    if (category == QStringLiteral("liquor"))
        return CategoryFilter{QObject::tr("Filter by Drink Category"),
                              shownAsStored({QStringLiteral("Soft Drink"), QStringLiteral("Beer"),
                                             QStringLiteral("Hard Liquor")})};
    // These choices carry status values rather than stored ones: keeps() compares them with the
    // expiry status that the item model reports.
    if (category == QStringLiteral("pharmacy"))
        return CategoryFilter{QObject::tr("Filter by Expiry"),
                              {{QObject::tr("All Items"), kExpiryAll},
                               {QObject::tr("Expiring Soon (30 days)"), ItemModel::kExpiringSoon},
                               {QObject::tr("Expired"), ItemModel::kExpired}}};
    if (category == QStringLiteral("electronics"))
        return CategoryFilter{
            QObject::tr("Filter by Condition"),
            shownAsStored({QStringLiteral("New"), QStringLiteral("Refurbished"), QStringLiteral("Used")})};
    if (category == QStringLiteral("nursery"))
        return CategoryFilter{
            QObject::tr("Filter by Plant Type"),
            shownAsStored(QStringLiteral("Seedlings|Trees|Shrubs|Flowers|Fruit Trees|Vegetables|Herbs|Other")
                              .split(u'|'))};
    if (category == QStringLiteral("general"))
        return CategoryFilter{
            QObject::tr("Filter by Item Category"),
            shownAsStored(
                QStringLiteral("Groceries|Toiletries|Snacks|Drinks|Household|Stationery|Other").split(u'|'))};
    // Only the bar separates values, so "Timber/Wood" stays one choice.
    if (category == QStringLiteral("timber"))
        return CategoryFilter{
            QObject::tr("Filter by Product Type"),
            shownAsStored(
                QStringLiteral("Timber/Wood|Furniture|Doors|Windows|Flooring|Decking|Other").split(u'|'))};
    return std::nullopt;
}

// Turns a JSON value into text that doesn't depend on the user's locale: 12.50 becomes "12.5" with
// a point everywhere. Null, missing, array and object values give an empty string.
QString textForm(const QJsonValue& value) {
    if (value.isString()) return value.toString();
    if (value.isDouble()) return QLocale::c().toString(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return {};
}

// "Category: Beer | Type: BOTTLE", or the first two custom-data entries under their fields' labels.
QString detailText(const ItemModel& item, const QString& businessCategory) {
    // An item without either part falls through to its custom data. With only the type "shot" the
    // result is "Type: SHOT", without the separator.
    const QString drinkCategory = textForm(item.customData().value(QStringLiteral("drink_category")));
    const QString type = item.itemType().value_or(QString());
    QString detail;
    if (!drinkCategory.isEmpty()) detail = QStringLiteral("Category: ") + drinkCategory;
    if (!type.isEmpty())
        detail +=
            (detail.isEmpty() ? QStringLiteral("Type: ") : QStringLiteral(" | Type: ")) + type.toUpper();
    if (!detail.isEmpty() || item.customData().isEmpty()) return detail;
    // A QJsonObject runs through its keys in sorted order, so the two entries shown are the first
    // by key, not the first entered.
    QStringList entries;
    for (auto entry = item.customData().begin(); entry != item.customData().end() && entries.size() < 2;
         ++entry)
        entries << CategoryFields::labelOf(businessCategory, entry.key()) + QStringLiteral(": ") +
                       textForm(entry.value());
    return entries.join(QStringLiteral(", "));
}

// Made once: every row shows the same pictures, and a catalogue may hold many thousand rows.
const QPixmap& inventoryPicture() {
    // Built on the first call rather than at program start, since a QPixmap needs the application
    // object to exist. The theme colour of that moment is kept from then on.
    static const QPixmap picture = Icons::named(Icon::Inventory, Theme::primary()).pixmap(32, 32);
    return picture;
}

const QIcon& addToCartIcon() {
    static const QIcon icon = Icons::named(Icon::AddToCart, Theme::primary());
    return icon;
}

const QIcon& deleteIcon() {
    static const QIcon icon = Icons::named(Icon::Delete, Theme::danger());
    return icon;
}

}  // namespace

// The base class gets the row maker before this class's own members are constructed, so it may run
// only afterwards; the first records arrive through showItems().
ItemListScreen::ItemListScreen(AppContext& context, QWidget* parent)
    : ListScreen(
          tr("My Items"),
          [] {
              ListScreenNames names;
              names.row = QStringLiteral("itemRow");
              names.rowIdProperty = "itemId";
              names.view = QStringLiteral("itemListView");
              names.search = QStringLiteral("itemSearchInput");
              names.emptyText = QStringLiteral("itemListEmptyText");
              return names;
          }(),
          [this](const BackendRecord& record) { return present(record); }, parent),
      m_context(context) {
    setObjectName(QStringLiteral("itemListScreen"));
    setEmptyText(tr("No items yet."));
    setLazyRows(true);
    setSearchField(tr("Search items"));
    setRecordFilter([this](const BackendRecord& record) { return keeps(record); });
    connect(searchField(), &QLineEdit::textChanged, this, &ItemListScreen::updateNoMatchText);
    connect(searchField(), &QLineEdit::returnPressed, this, &ItemListScreen::addByBarcode);
    auto* find = new QShortcut(QKeySequence::Find, this);
    // Limits the Find shortcut to moments when the focus is inside this screen, so it doesn't
    // compete with the same keys elsewhere in the window.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        searchField()->setFocus(Qt::ShortcutFocusReason);
        searchField()->selectAll();
    });
    updateNoMatchText();

    m_cart = new BadgeButton(this);
    m_cart->setObjectName(QStringLiteral("cartButton"));
    m_cart->setIcon(Icons::named(Icon::Cart));
    m_cart->setToolTip(tr("Cart"));
    // Sets the count at once, because the connection below reports only later changes.
    m_cart->setCount(m_context.cart.itemCount());
    connect(&m_context.cart, &CartProvider::changed, m_cart,
            [this] { m_cart->setCount(m_context.cart.itemCount()); });
    connect(m_cart, &QToolButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this)) navigator->pushNamed(QStringLiteral("/cart"));
    });
    addHeaderButton(m_cart);

    onButton(QStringLiteral("addToCartButton"), [this](const BackendRecord& record) { addToCart(record); });
    // The returned task is dropped on purpose: a QCoro task starts when called and runs on without
    // its handle.
    onButton(QStringLiteral("deleteItemButton"),
             [this](const BackendRecord& record) { _deleteItem(record.id()); });

    // The session may be ready already or become so later, so start() is both connected and called
    // directly.
    connect(&m_context.auth, &AuthProvider::changed, this, &ItemListScreen::start);
    start();
}

ItemListScreen::~ItemListScreen() = default;

// Runs on every change of the session but does its work once: it returns while no business is
// known and again as soon as the feed exists. Role and category are therefore those of the first
// successful run.
void ItemListScreen::start() {
    if (m_feed) return;
    const std::optional<QString> businessId = m_context.auth.businessId();
    if (!businessId) return;
    m_businessId = *businessId;
    m_isAdmin = m_context.auth.role() == QStringLiteral("admin");
    m_category = m_context.auth.businessCategory().value_or(QString()).toLower();
    // Must come before buildCategoryFilter(), which selects the choice whose value equals
    // m_filter.
    if (m_category == QStringLiteral("pharmacy") && m_filter.isEmpty()) m_filter = kExpiryAll;
    buildCategoryFilter();

    if (m_isAdmin) {
        onRowActivated([this](const BackendRecord& record) { edit(record); });
        m_add = new QPushButton(Icons::named(Icon::Add, Qt::white), QString(), this);
        m_add->setObjectName(QStringLiteral("addItemButton"));
        m_add->setToolTip(tr("Add Item"));
        m_add->setAutoDefault(true);
        m_add->setIconSize(QSize(28, 28));
        m_add->setFixedSize(kAddButtonSize, kAddButtonSize);
        // Half the side as radius, 56 / 2 = 28, makes the square button a circle.
        m_add->setStyleSheet(
            QStringLiteral("QPushButton#addItemButton { background: %1; border-radius: %2px; }"
                           "QPushButton#addItemButton:hover { background: %3; }")
                .arg(Theme::primary().name())
                .arg(kAddButtonSize / 2)
                .arg(Theme::primaryDark().name()));
        connect(m_add, &QPushButton::clicked, this, [this] { _addItem(); });
        // A child added to a parent that is already visible stays hidden until shown. The button
        // is in no layout either, so it is placed by hand.
        m_add->show();
        placeAddButton();
    }

    m_feed = m_context.service.itemsStream(m_businessId, this);
    connect(m_feed, &ItemsFeed::itemsChanged, this, &ItemListScreen::showItems);
    setLoading(true);
}

// The only place that sets the records. Stock per branch is read afterwards and fills in its line
// later, so the rows don't wait for it.
void ItemListScreen::showItems(const QList<BackendRecord>& items) {
    setRecords(items);
    // The cart's bound is what the till's branch holds, which this change may have moved.
    m_context.till.refresh();
    if (m_isAdmin) _loadBranchStock();
    // A business without items sees only "No items yet.".
    searchField()->setVisible(!items.isEmpty());
    // Null for a category without a filter.
    if (m_filterRow) m_filterRow->setVisible(!items.isEmpty());
}

void ItemListScreen::buildCategoryFilter() {
    const std::optional<CategoryFilter> filter = filterOf(m_category);
    if (!filter) return;
    m_filterRow = new QWidget(this);
    auto* row = new QHBoxLayout(m_filterRow);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(filter->label, m_filterRow);
    m_categoryFilter = new QComboBox(m_filterRow);
    m_categoryFilter->setObjectName(QStringLiteral("categoryFilter"));
    label->setBuddy(m_categoryFilter);
    for (const FilterOption& option : filter->options) {
        m_categoryFilter->addItem(option.text, option.value);
        // The choice just added is the last one, hence count() - 1.
        if (option.value == m_filter) m_categoryFilter->setCurrentIndex(m_categoryFilter->count() - 1);
    }
    // Connected after the choices are filled in, so that adding them doesn't trigger a refilter.
    connect(m_categoryFilter, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_filter = m_categoryFilter->itemData(index).toString();
        refilter();
    });
    row->addWidget(label);
    row->addWidget(m_categoryFilter, 1);
    // Stays hidden until showItems() has items to filter.
    m_filterRow->hide();
    addAboveList(m_filterRow);
}

// Decides whether a record passes the category filter. An empty filter or "all" lets everything
// through before the record is parsed, which keeps the usual case cheap in a long list.
bool ItemListScreen::keeps(const BackendRecord& record) const {
    if (m_filter.isEmpty() || m_filter == kExpiryAll) return true;
    const ItemModel item = ItemModel::fromRecord(record.toJson());
    if (m_category == QStringLiteral("liquor"))
        return textForm(item.customData().value(QStringLiteral("drink_category"))) == m_filter;
    if (m_category == QStringLiteral("pharmacy")) {
        if (m_filter == ItemModel::kExpired || m_filter == ItemModel::kExpiringSoon)
            return item.expiryStatus() == m_filter;
        return true;
    }
    // Stays empty when the item lacks the field, and an empty optional never equals a filter
    // value. With "Used" chosen, an item without a condition is left out.
    std::optional<QString> value;
    if (m_category == QStringLiteral("electronics")) value = item.condition();
    if (m_category == QStringLiteral("nursery")) value = item.plantType();
    if (m_category == QStringLiteral("general")) value = item.categoryType();
    if (m_category == QStringLiteral("timber")) value = item.productType();
    return value == m_filter;
}

// Builds one row from the record and from the members holding category, role and branch stock.
// When those change, rows already made are out of date until they are presented again, as
// _loadBranchStock() does through representRows().
ListRow ItemListScreen::present(const BackendRecord& record) const {
    const ItemModel item = ItemModel::fromRecord(record.toJson());
    const AuthProvider& auth = m_context.auth;
    ListRow row;
    row.leading = inventoryPicture();
    row.leadingName = QStringLiteral("itemRowIcon");
    row.title = {item.name(), QStringLiteral("itemRowName")};
    // Only the name is given as search text; a barcode typed into the search field is handled by
    // addByBarcode().
    row.searchText = item.name();
    row.lines.append({QStringLiteral("Price: ") + auth.formatPrice(item.price()) +
                          QStringLiteral(" | Cost: ") + auth.formatPrice(item.costPrice()) +
                          QStringLiteral(" | Stock: ") + QString::number(item.stockQty()),
                      QStringLiteral("itemRowPrice"), Theme::secondaryText()});
    const QString perBranch = branchStockText(item.id());
    if (!perBranch.isEmpty())
        row.lines.append({perBranch, QStringLiteral("itemRowBranchStock"), Theme::secondaryText()});
    const QString barcode = item.barcode().value_or(QString());
    if (!barcode.isEmpty())
        row.lines.append({QStringLiteral("Barcode: ") + barcode, QStringLiteral("itemRowBarcode"),
                          Theme::secondaryText()});
    if (m_category == QStringLiteral("pharmacy")) {
        // Without an expiry date the whole line is left out, even if the item has a batch number.
        if (const std::optional<QDateTime> expiry = item.expiryDate())
            row.lines.append(
                {QStringLiteral("Exp: ") + expiry->date().toString(QStringLiteral("yyyy-MM-dd")) +
                     QStringLiteral(" | Batch: ") + item.batchNumber().value_or(QStringLiteral("-")),
                 QStringLiteral("itemRowExpiry"), Theme::secondaryText()});
    }
    const QString detail = detailText(item, m_category);
    if (!detail.isEmpty())
        row.lines.append({detail, QStringLiteral("itemRowDetail"), Theme::secondaryText()});
    row.buttons.append({QStringLiteral("addToCartButton"), addToCartIcon(), tr("Add to cart")});
    if (m_isAdmin) row.buttons.append({QStringLiteral("deleteItemButton"), deleteIcon(), tr("Delete Item")});
    return row;
}

// Gives for example "Main: 4 · Town: 0", in the order of the branch list. A branch with no entry
// for the item is skipped, while an entry of 0 is shown. The result is empty until the stock has
// been read.
QString ItemListScreen::branchStockText(const QString& itemId) const {
    const auto found = m_stockByBranch.constFind(itemId);
    if (found == m_stockByBranch.constEnd()) return {};
    QStringList parts;
    for (const auto& [branchId, branchName] : m_branchNames)
        if (found->contains(branchId))
            parts.append(branchName + QStringLiteral(": ") + QString::number(found->value(branchId)));
    return parts.join(QStringLiteral(" · "));
}

// Allows one read at a time. A call during a read only sets a flag, and the running read then goes
// round once more: three calls during one pass cause one extra pass, not three.
QCoro::Task<void> ItemListScreen::_loadBranchStock() {
    if (m_readingBranchStock) {
        m_readBranchStockAgain = true;
        co_return;
    }
    QPointer<ItemListScreen> self(this);
    m_readingBranchStock = true;
    do {
        // Cleared before the reads begin, so a change that arrives while they wait is noticed by
        // the loop's condition.
        m_readBranchStockAgain = false;
        const Outcome<QList<BackendRecord>> branches =
            co_await attempt(m_context.service.getBranches(m_businessId));
        if (!self) co_return;
        const Outcome<QHash<QString, QHash<QString, qint64>>> stock =
            co_await attempt(m_context.service.getStockByBranch(m_businessId));
        if (!self) co_return;
        if (!branches || !stock) {
            qWarning().noquote() << QStringLiteral("⚠️ Stock per branch could not be read: ") +
                                        (branches ? stock.errorText() : branches.errorText());
            // In a do-while loop this jumps to the condition, so a waiting request still gets its
            // pass. The figures from the last good read stay on show.
            continue;
        }
        // Names and figures are replaced together with no wait between them, so a row is never
        // built from a new list and old stock.
        m_branchNames.clear();
        for (const BackendRecord& branch : *branches)
            m_branchNames.append({branch.id(), branch.getString(QStringLiteral("branch_name"))});
        m_stockByBranch = *stock;
        representRows();
    } while (m_readBranchStockAgain);
    m_readingBranchStock = false;
}

void ItemListScreen::addToCart(const BackendRecord& record) {
    SnackBar::show(this, m_context.till.addToCart(m_context.cart, record));
}

// Return in the search field adds the item whose barcode was typed or scanned. The field is
// emptied for the next one; without a match the text stays as an ordinary search.
void ItemListScreen::addByBarcode() {
    const std::optional<BackendRecord> item = itemWithBarcode(records(), searchField()->text());
    if (!item) return;
    searchField()->clear();
    addToCart(*item);
}

void ItemListScreen::edit(const BackendRecord& record) {
    if (!m_isAdmin) return;
    if (Navigator* navigator = Navigator::of(this))
        navigator->push(
            new ItemFormScreen(m_context.service, m_context.auth, ItemModel::fromRecord(record.toJson())));
}

QCoro::Task<bool> ItemListScreen::_checkOnline() {
    co_return co_await m_context.service.isOnline();
}

// Asks for a connection first and opens an empty form only if there is one. The screen may be
// closed during the check, hence the test before it is used again.
QCoro::Task<void> ItemListScreen::_addItem() {
    QPointer<ItemListScreen> self(this);
    const bool online = co_await _checkOnline();
    if (!self) co_return;
    if (!online) {
        SnackBar::show(this, tr("You need internet to add items"));
        co_return;
    }
    if (Navigator* navigator = Navigator::of(this))
        navigator->push(new ItemFormScreen(m_context.service, m_context.auth));
}

// Takes the id by value, because the coroutine outlives the record that the button handler was
// given.
QCoro::Task<void> ItemListScreen::_deleteItem(QString itemId) {
    if (!m_isAdmin) co_return;
    QPointer<ItemListScreen> self(this);
    QPointer<ConfirmDialog> dialog =
        new ConfirmDialog(this, tr("Delete Item"), tr("Are you sure you want to delete this item?"),
                          tr("Delete"), tr("Cancel"));
    // A destructive question: Return on the dialog cancels unless Delete is chosen on purpose.
    dialog->confirmButton()->setDefault(false);
    dialog->cancelButton()->setDefault(true);
    dialog->confirmButton()->setStyleSheet(
        QStringLiteral("background: %1; color: white;").arg(Theme::danger().name()));
    dialog->cancelButton()->setFocus();
    const int answer = co_await execAsync(dialog);
    // If the screen has gone, the dialog went with it as its child, so it is deleted here only
    // while the screen lives.
    if (!self) co_return;
    delete dialog;
    if (answer != QDialog::Accepted) co_return;
    const bool deleted = co_await perform(m_context.service.deleteItem(itemId), tr("Delete failed: "));
    // The row isn't removed here; the list changes when the feed reports the items again.
    if (!self || !deleted) co_return;
    SnackBar::show(this, tr("Item deleted"));
}

void ItemListScreen::updateNoMatchText() {
    // A search that finds nothing says so; a category filter that leaves nothing leaves the area
    // under it empty.
    setNoMatchText(searchField()->text().isEmpty() ? QStringLiteral(" ") : tr("No items found"));
}

// The floating button is outside the layout, so it has to be moved whenever the size changes.
void ItemListScreen::resizeEvent(QResizeEvent* event) {
    ListScreen::resizeEvent(event);
    placeAddButton();
}

void ItemListScreen::placeAddButton() {
    // Resizing can happen before start() has made the button, and for users who aren't admins
    // there is none.
    if (!m_add) return;
    // Keeps the button 16 pixels from the right and bottom edges: at 800 by 600 its corner is at
    // 728, 528. Raising it keeps it above the list.
    m_add->move(width() - kAddButtonSize - kAddButtonMargin, height() - kAddButtonSize - kAddButtonMargin);
    m_add->raise();
}
