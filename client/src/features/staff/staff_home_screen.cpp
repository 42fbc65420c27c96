/*
 * Shows staff the items for sale and puts the chosen ones into the cart. Item records flow from
 * the feed through showItems() into the list, whose rows present() builds with stock figures taken
 * from the till. A click on a row's button and a scanned barcode both end in addToCart(). Session,
 * cart and till each announce changes by signal, and the matching follow method then reads the
 * current state again. The constructor calls those methods once itself, after the widgets they
 * update have been built.
 */
#include "features/staff/staff_home_screen.h"

#include "app/app_context.h"
#include "app/help_button.h"
#include "app/offline_banner.h"
#include "app/pending_sales_button.h"
#include "app/recent_sales_button.h"
#include "core/services/pocketbase_service.h"
#include "core/services/pocketbase_service_items_feed.h"
#include "models/item_barcode.h"
#include "providers/auth_provider.h"
#include "providers/cart_provider.h"
#include "ui/badge_button.h"
#include "ui/icons.h"
#include "ui/list_screen.h"
#include "ui/navigator.h"
#include "ui/remote_image.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The constructor looks up the search field by the name given here, so the two spellings must stay
// the same.
ListScreenNames names() {
    ListScreenNames names;
    names.row = QStringLiteral("itemRow");
    names.rowIdProperty = "itemId";
    names.view = QStringLiteral("itemList");
    names.search = QStringLiteral("itemSearchInput");
    names.emptyText = QStringLiteral("itemsEmptyText");
    names.errorText = QStringLiteral("itemsErrorText");
    return names;
}

}  // namespace

StaffHomeScreen::StaffHomeScreen(AppContext& context, QWidget* parent) : QWidget(parent), m_context(context) {
    setObjectName(QStringLiteral("staffHome"));

    m_list = new ListScreen(
        QString(), names(), [this](const BackendRecord& item) { return present(item); }, this);
    m_list->setSearchField(tr("Search items"));
    m_list->setEmptyText(tr("No items found"));
    // A shop may sell from thousands of items: only the rows in sight are built.
    m_list->setLazyRows(true);
    // The name ties this handler to the button that present() puts in each row; if the two differ,
    // clicks no longer reach addToCart().
    m_list->onButton(QStringLiteral("addToCartButton"),
                     [this](const BackendRecord& item) { addToCart(item); });
    m_search = m_list->findChild<QLineEdit*>(QStringLiteral("itemSearchInput"));
    m_search->addAction(Icons::named(Icon::Search), QLineEdit::LeadingPosition);
    m_search->setAccessibleName(tr("Search items"));
    // Barcode scanners commonly act as a keyboard that types the code and then presses Return, so
    // a scan into this field arrives here.
    connect(m_search, &QLineEdit::returnPressed, this, &StaffHomeScreen::addScannedItem);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildTitleBar());
    layout->addWidget(m_list, 1);
    // Focus given to the screen goes on to the search field, so typing or scanning can start at
    // once.
    setFocusProxy(m_search);

    auto* find = new QShortcut(QKeySequence::Find, this);
    // Limits the shortcut to times when the focus is within this screen; by default it would work
    // in the whole window.
    find->setContext(Qt::WidgetWithChildrenShortcut);
    connect(find, &QShortcut::activated, this, [this] {
        m_search->setFocus(Qt::ShortcutFocusReason);
        // With the old text selected, the next thing typed replaces it.
        m_search->selectAll();
    });
    auto* cart = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), this);
    cart->setContext(Qt::WidgetWithChildrenShortcut);
    connect(cart, &QShortcut::activated, this, &StaffHomeScreen::openCart);

    connect(&m_context.auth, &AuthProvider::changed, this, &StaffHomeScreen::followSession);
    connect(&m_context.cart, &CartProvider::changed, this, &StaffHomeScreen::followCart);
    connect(&m_context.till, &TillStock::changed, this, &StaffHomeScreen::followTill);
    // The signals report only later changes, so the present state is read here. These calls use
    // m_logo, m_tillBranch, m_cart and m_list and must stay below the code that creates them.
    followSession();
    followTill();
    followCart();
}

// Creates m_logo, m_cart and m_tillBranch, which the follow methods use without a null check, so
// it has to run before the first of them.
QWidget* StaffHomeScreen::buildTitleBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("staffTitleBar"));
    // A plain child widget does not paint its own background; without this the palette's Window
    // colour set below would not show.
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, Theme::primary());
    barPalette.setColor(QPalette::WindowText, Qt::white);
    bar->setPalette(barPalette);

    m_logo = new RemoteImage(bar);
    m_logo->setObjectName(QStringLiteral("staffLogo"));
    m_logo->setTargetHeight(40);
    // Set while the bar is built, before followSession() gives the logo its first address.
    m_logo->setNetworkAccessManager(m_context.service.serverNetwork());
    auto* title = new QLabel(tr("ZANO POS - Staff"), bar);
    title->setObjectName(QStringLiteral("staffTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSize(16);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setStyleSheet(QStringLiteral("color: white;"));

    m_cart = new BadgeButton(bar);
    m_cart->setObjectName(QStringLiteral("cartButton"));
    m_cart->setIcon(Icons::named(Icon::Cart, Qt::white));
    m_cart->setIconSize({28, 28});
    m_cart->setMinimumSize(44, 40);
    m_cart->setAutoRaise(true);
    m_cart->setToolTip(tr("Cart (Ctrl+Shift+C)"));
    m_cart->setAccessibleName(tr("Cart"));
    connect(m_cart, &QToolButton::clicked, this, &StaffHomeScreen::openCart);

    auto* logout = new QToolButton(bar);
    logout->setObjectName(QStringLiteral("logoutButton"));
    logout->setIcon(Icons::named(Icon::LogOut, Qt::white));
    logout->setIconSize({24, 24});
    logout->setToolTip(tr("Log out"));
    logout->setAccessibleName(tr("Log out"));
    logout->setAutoRaise(true);
    connect(logout, &QToolButton::clicked, this, &StaffHomeScreen::logoutRequested);

    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 8, 8);
    row->setSpacing(0);
    row->addWidget(m_logo);
    row->addSpacing(8);
    row->addWidget(title);
    row->addSpacing(16);
    m_tillBranch = new QLabel(bar);
    m_tillBranch->setObjectName(QStringLiteral("tillBranchLabel"));
    m_tillBranch->setStyleSheet(QStringLiteral("color: white;"));
    row->addWidget(m_tillBranch);
    row->addStretch();
    row->addWidget(new OfflineBanner(m_context.auth, bar));
    row->addSpacing(8);
    row->addWidget(new PendingSalesButton(m_context, bar));
    row->addSpacing(4);
    row->addWidget(new RecentSalesButton(Qt::white, bar));
    row->addSpacing(4);
    row->addWidget(m_cart);
    row->addSpacing(4);
    row->addWidget(new HelpButton(Qt::white, bar));
    row->addSpacing(4);
    row->addWidget(logout);
    bar->setMinimumHeight(56);
    return bar;
}

// Runs on each change of the session, so it must be harmless to repeat: an unchanged logo address
// is not set again, and a feed that is already open is normally kept.
void StaffHomeScreen::followSession() {
    const QString logoUrl = m_context.auth.businessLogoUrl().value_or(QString());
    if (logoUrl != m_logo->source()) m_logo->setSource(logoUrl);
    m_logo->setVisible(!logoUrl.isEmpty());

    const std::optional<QString> businessId = m_context.auth.businessId();
    // A feed opened offline showed the cached list and could not subscribe to changes: once the
    // server has accepted the sign-in, the list is opened anew.
    if (m_feed && m_feedOpenedOffline && !m_context.auth.isOffline()) {
        // Deleting the feed also cuts its connection to showItems(). The pointer has to be nulled,
        // or the check below would take the old feed for an open one. For example, a feed opened
        // offline is dropped on the first change that reports being online, then opened again with
        // m_feedOpenedOffline false, so later changes leave it alone.
        delete m_feed;
        m_feed = nullptr;
    }
    // Without a business id no feed is opened; the next change of the session tries again.
    if (m_feed || !businessId) return;
    m_feedBusinessId = *businessId;
    // Remembers the state at the moment of opening, since isOffline() may answer differently by
    // the time the method runs again.
    m_feedOpenedOffline = m_context.auth.isOffline();
    m_feed = m_context.service.itemsStream(m_feedBusinessId, this);
    connect(m_feed, &ItemsFeed::itemsChanged, this, &StaffHomeScreen::showItems);
}

void StaffHomeScreen::followCart() {
    m_cart->setCount(m_context.cart.itemCount());
}

// The rows are presented anew because their stock figures come from the till and not from the item
// records, so they can change while the records stay the same. Without a branch name the label is
// blank.
void StaffHomeScreen::followTill() {
    const QString branch = m_context.till.branchName();
    m_tillBranch->setText(branch.isEmpty() ? QString() : tr("Selling from: ") + branch);
    m_list->representRows();
}

// Each message from the feed replaces the whole list. The rows first use the stock the till
// already knows; when the till then signals a change, followTill() presents them again.
void StaffHomeScreen::showItems(const QList<BackendRecord>& items) {
    m_list->setRecords(items);
    // A change to the items (a sale, a delivery, a transfer) is a change to some branch's stock.
    m_context.till.refresh();
}

// Uses the till's available quantity for the item, so a price followed by " | Stock: 7" means
// seven as the till counts them.
ListRow StaffHomeScreen::present(const BackendRecord& item) const {
    ListRow row;
    row.leading = Icons::named(Icon::Inventory, Theme::primary()).pixmap(28, 28);
    row.title = {item.getString(QStringLiteral("name")), QStringLiteral("itemRowName")};
    row.lines = {{m_context.auth.formatPrice(item.getDouble(QStringLiteral("price"))) + tr(" | Stock: ") +
                      QString::number(m_context.till.availableOf(item)),
                  QStringLiteral("itemRowDetails"), Theme::secondaryText()}};
    row.buttons = {{QStringLiteral("addToCartButton"), Icons::named(Icon::AddToCart, Theme::primary()),
                    tr("Add to cart")}};
    return row;
}

// The till carries out the addition and words the result; the text it returns is shown as it is.
void StaffHomeScreen::addToCart(const BackendRecord& item) {
    SnackBar::show(this, m_context.till.addToCart(m_context.cart, item));
}

// Return on text that matches no barcode does nothing and leaves the text in place, so an ordinary
// search by name is not disturbed. On a match the item is added once and the field is emptied;
// otherwise the next code would be appended to this one.
void StaffHomeScreen::addScannedItem() {
    const std::optional<BackendRecord> item = itemWithBarcode(m_list->records(), m_search->text());
    if (!item) return;
    addToCart(*item);
    // Ready for the next scan.
    m_search->clear();
}

// Does nothing if the screen is not inside a Navigator. Both the cart button and its shortcut come
// here.
void StaffHomeScreen::openCart() {
    if (Navigator* navigator = Navigator::of(this)) navigator->pushNamed(QStringLiteral("/cart"));
}
