#pragma once

#include <QColor>
#include <QIcon>

// Every icon the application shows, named by what it stands for.
enum class Icon {
    Back,
    LogOut,
    Person,
    Store,
    // A branch that is switched off: the same shop front, shown paler by the caller.
    StoreInactive,
    ResetPassword,
    Delete,
    Refresh,
    Image,
    OpenFile,
    Calendar,
    // A password field's show/hide button: an open eye while the text is shown, a crossed-out eye
    // while it is hidden.
    PasswordShown,
    PasswordHidden,
    Dashboard,
    Reports,
    Staff,
    Manage,
    Copy,
    // Selling and the catalogue.
    Cart,
    AddToCart,
    // A new record.
    Add,
    // One more, one fewer (a cart line's quantity).
    Plus,
    Minus,
    // A row that opens to show more, and closes again.
    Expand,
    Collapse,
    // Saving a report as a file.
    Export,
    Search,
    Inventory,
    // A stock movement of no known kind (the ledger), a delivery from a supplier.
    Movement,
    Delivery,
    Chat,
    Email,
    Share,
    // A receipt printed again; the list of the till's recent sales.
    Print,
    RecentSales,
    // The shop owner's guide.
    Help,
    // The management tiles.
    BusinessProfile,
    AuditLog,
    Items,
    StockLedger,
    StockPeriods,
    PurchaseOrders,
    StockTransfers,
    Transactions,
    ProfitMargins,
    TaxSync,
    // The business categories.
    Boutique,
    Pharmacy,
    Hardware,
    Beauty,
    Liquor,
    Bookshop,
    Electronics,
    Furniture,
    Nursery,
    GeneralStore,
};

// The one place that decides how an icon is made, so that screens never draw or look up icons
// themselves. Icons come from the icon theme by their freedesktop names (Breeze names where the
// standard has none); Debian's Breeze resources are registered as the fallback theme, so the same
// icons show on every machine that has them. An icon is recoloured in `color` when one is given
// (white on the title bars, a category's colour on its tile); otherwise it keeps the theme's ink.
namespace Icons {

QIcon named(Icon icon, const QColor& color = QColor());

// The theme names tried for an icon, in order.
QStringList themeNames(Icon icon);

// Registers the Breeze resources as the fallback icon theme, once; later calls do nothing. False
// when the resources are not installed (the icons are then those of the system theme, if any).
bool registerFallbackTheme();

}  // namespace Icons
