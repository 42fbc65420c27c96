/*
 * Offers the management screens as a two-column grid of tiles. A fixed table gives each tile its
 * label, icon and opener, and rebuildTiles turns the table into widgets, with or without the last
 * entry depending on the business's country. It runs at construction and on every session change,
 * but rebuilds only when that answer differs. A screen is created when its tile is clicked and is
 * then pushed on the Navigator.
 */
#include "features/home/admin_management_tab.h"

#include "app/app_context.h"
#include "app/screens.h"
#include "features/home/nav_tile.h"
#include "providers/auth_provider.h"
#include "ui/icons.h"
#include "ui/navigator.h"

#include <QGridLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

const QString kKenya = QStringLiteral("Kenya");

// Opens a tile's screen.
using TileOpener = std::function<QWidget*(AppContext& context, const QString& label)>;

// Screens pushed from the tiles sit under the shell's title bar, which already shows their title
// with a Back button; their own heading would repeat it.
QWidget* withoutOwnHeading(QWidget* screen) {
    // The search covers all descendants, and a screen without such a child passes through
    // unchanged. The heading is hidden, not deleted, so pointers the screen may hold to it stay
    // valid.
    if (auto* heading = screen->findChild<QWidget*>(QStringLiteral("screenTitle"))) heading->hide();
    return screen;
}

QWidget* openBranches(AppContext& context, const QString&) {
    return withoutOwnHeading(Screens::branchManagement(context));
}

QWidget* openBusinessProfile(AppContext& context, const QString&) {
    return withoutOwnHeading(Screens::businessProfile(context));
}

QWidget* openItemList(AppContext& context, const QString&) {
    return withoutOwnHeading(Screens::itemList(context));
}

QWidget* openAuditLog(AppContext& context, const QString&) {
    return withoutOwnHeading(Screens::auditLog(context));
}

QWidget* openTransactions(AppContext& context, const QString&) {
    return withoutOwnHeading(Screens::transactions(context));
}

QWidget* openProfitMargins(AppContext& context, const QString&) {
    return withoutOwnHeading(Screens::profitMargins(context));
}

QWidget* openKraSync(AppContext& context, const QString&) {
    return withoutOwnHeading(Screens::kraSync(context));
}

QWidget* openStockLedger(AppContext& context, const QString&) {
    return withoutOwnHeading(Screens::stockLedger(context));
}

QWidget* openStockPeriods(AppContext& context, const QString&) {
    // The screen behind the "Stock Periods" tile goes by the name shiftManagement in Screens.
    return withoutOwnHeading(Screens::shiftManagement(context));
}

QWidget* openStockTransfers(AppContext& context, const QString&) {
    return withoutOwnHeading(Screens::stockTransfer(context));
}

QWidget* openPurchaseOrders(AppContext& context, const QString&) {
    return withoutOwnHeading(Screens::purchaseOrderList(context));
}

struct TileEntry {
    QString label;
    Icon icon;
    TileOpener open;
};

// Every tile in order; the last one is the Kenyan tax-authority tile.
const QList<TileEntry>& tileEntries() {
    // Built on the first call and kept, so the labels are translated once, with the translator
    // installed by then. A new entry belongs before the last one, which rebuildTiles drops by
    // position; it also shifts the navTile_ numbers of the entries after it.
    static const QList<TileEntry> entries = {
        {QObject::tr("Branches"), Icon::Store, openBranches},
        {QObject::tr("Business Profile"), Icon::BusinessProfile, openBusinessProfile},
        {QObject::tr("Audit Logs"), Icon::AuditLog, openAuditLog},
        {QObject::tr("Manage Items"), Icon::Items, openItemList},
        {QObject::tr("Stock Ledger"), Icon::StockLedger, openStockLedger},
        {QObject::tr("Stock Periods"), Icon::StockPeriods, openStockPeriods},
        {QObject::tr("Purchase Orders"), Icon::PurchaseOrders, openPurchaseOrders},
        {QObject::tr("Stock Transfers"), Icon::StockTransfers, openStockTransfers},
        {QObject::tr("Transactions (Expenses & Misc)"), Icon::Transactions, openTransactions},
        {QObject::tr("Profit Margins"), Icon::ProfitMargins, openProfitMargins},
        {QObject::tr("KRA Sync (eTIMS)"), Icon::TaxSync, openKraSync},
    };
    return entries;
}

}  // namespace

AdminManagementTab::AdminManagementTab(AppContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    setObjectName(QStringLiteral("adminManagementTab"));

    auto* heading = new QLabel(tr("Management"), this);
    heading->setObjectName(QStringLiteral("managementHeading"));
    QFont headingFont = heading->font();
    headingFont.setPointSize(18);
    headingFont.setBold(true);
    heading->setFont(headingFont);

    // Two columns of compact tiles: every tile shows on a 1024×600 screen without scrolling.
    auto* list = new QWidget;
    m_tiles = new QGridLayout(list);
    m_tiles->setContentsMargins(0, 0, 0, 0);
    m_tiles->setSpacing(8);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("managementScroll"));
    // Lets the list follow the width of the view, so that the two columns fill it.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the list, which has no parent until now. Its layout has
    // to be in place before this call.
    scroll->setWidget(list);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 0);
    layout->setSpacing(0);
    layout->addWidget(heading);
    layout->addSpacing(12);
    layout->addWidget(scroll);

    connect(&m_context.auth, &AuthProvider::changed, this, &AdminManagementTab::rebuildTiles);
    rebuildTiles();
}

void AdminManagementTab::rebuildTiles() {
    const bool showKra = m_context.auth.businessCountry() == kKenya;
    // m_built lets the first call through: m_showsKraTile starts false, so for a business outside
    // Kenya the comparison alone would end here with an empty grid.
    if (m_built && showKra == m_showsKraTile) return;
    m_built = true;
    m_showsKraTile = showKra;

    // takeAt hands the item to the caller, and deleting an item does not delete its widget, so
    // both are freed, the widget first because it is reached through the item.
    while (m_tiles->count() > 0) {
        QLayoutItem* item = m_tiles->takeAt(0);
        delete item->widget();
        delete item;
    }
    const QList<TileEntry>& entries = tileEntries();
    // Of the 11 entries, 11 are shown for Kenya and 10 otherwise.
    const int shown = showKra ? int(entries.size()) : int(entries.size()) - 1;
    constexpr int kColumns = 2;
    for (int index = 0; index < shown; ++index) {
        const TileEntry& entry = entries.at(index);
        // Index 3 becomes navTile_4 in row 1, column 1. The lambda captures a copy of the entry,
        // so it does not depend on the loop's reference.
        m_tiles->addWidget(_buildNavTile(index + 1, entry.label, entry.icon,
                                         [this, entry] { return entry.open(m_context, entry.label); }),
                           index / kColumns, index % kColumns);
    }
    // Rounds up to the number of rows used: 10 tiles give 5 and 11 give 6. Rows count from 0, so
    // the stretch goes to the first row below the tiles.
    m_tiles->setRowStretch((shown + kColumns - 1) / kColumns, 1);
}

QWidget* AdminManagementTab::_buildNavTile(int number, const QString& label, Icon icon, ScreenFactory open) {
    auto* tile = new NavTile(label, icon);
    tile->setObjectName(QStringLiteral("navTile_%1").arg(number));
    // The factory runs at each click, so every visit gets a newly made screen. The Navigator too
    // is looked up only then.
    connect(tile, &NavTile::clicked, this,
            [this, open = std::move(open)] { Navigator::of(this)->push(open()); });
    return tile;
}

// Reads the grid itself rather than the table, so a tile that was left out is not listed.
QStringList AdminManagementTab::tileLabels() const {
    QStringList labels;
    for (int index = 0; index < m_tiles->count(); ++index)
        if (auto* tile = qobject_cast<NavTile*>(m_tiles->itemAt(index)->widget())) labels << tile->text();
    return labels;
}
