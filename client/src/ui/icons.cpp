/*
 * Maps each Icon to a list of theme names and returns the first one the icon theme has, repainted
 * in one colour if asked. named() is the main path: it registers the Breeze resources, walks
 * themeNames() and hands the result to tinted() when the colour is valid. The only state kept here
 * is whether that registration worked, together with the theme names it sets in QIcon for the
 * whole application.
 */
#include "ui/icons.h"

#include <QDebug>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QResource>

namespace Icons {
namespace {

// Debian's breeze-icon-theme-rcc installs the whole theme as one resource file.
const QString kBreezeResource = QStringLiteral("/usr/share/icons/breeze/breeze-icons.rcc");
// Mounted where QIcon looks for themes by default (":/icons").
const QString kBreezeRoot = QStringLiteral("/icons/breeze");
// Must equal the last part of kBreezeRoot, because QIcon looks for a theme in a directory of that
// name under its search paths.
const QString kBreezeTheme = QStringLiteral("breeze");

// Turns the literals of themeNames() into a list in the same order, which is the order in which
// named() tries them.
QStringList names(std::initializer_list<const char*> list) {
    QStringList result;
    for (const char* name : list) result << QString::fromLatin1(name);
    return result;
}

// The icon painted again in one colour, at the sizes the screens use: the theme's monochrome
// action icons keep their shape and take the colour of the bar or tile they sit on.
QIcon tinted(const QIcon& icon, const QColor& color) {
    QIcon result;
    // Each size is rendered and tinted separately, so a small icon uses the theme's own drawing
    // for that size where it has one, instead of a scaled-down large one.
    for (const int size : {16, 20, 22, 24, 32, 40, 48, 64, 96}) {
        QPixmap pixmap = icon.pixmap(size, size);
        // A size the icon cannot supply is left out; if none can be supplied, the result is a null
        // icon.
        if (pixmap.isNull()) continue;
        QPainter painter(&pixmap);
        // SourceIn replaces the colour but keeps the pixmap's transparency: a half-transparent
        // edge pixel becomes half-transparent `color`, and an empty pixel stays empty. A
        // multi-coloured icon would turn into a flat silhouette.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), color);
        // Painting has to end before the pixmap is handed to the icon, since the painter still
        // holds it until then.
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

}  // namespace

bool registerFallbackTheme() {
    // The static's initialiser runs once, on the first call, and its result is kept. A failure is
    // kept too: the resources are not looked for again while the program runs, and the warning
    // appears once.
    static const bool registered = [] {
        if (!QFileInfo::exists(kBreezeResource) ||
            !QResource::registerResource(kBreezeResource, kBreezeRoot)) {
            qWarning().noquote() << QStringLiteral("⚠️ Icon theme resources missing: ") + kBreezeResource;
            return false;
        }
        // Covers names that the desktop's own theme lacks, without replacing that theme.
        QIcon::setFallbackThemeName(kBreezeTheme);
        // Without a desktop theme (Windows, or no desktop at all) Breeze is the theme itself.
        if (QIcon::themeName().isEmpty()) QIcon::setThemeName(kBreezeTheme);
        return true;
    }();
    return registered;
}

// The first name is the preferred one, and the later ones stand in for it where a theme lacks it.
// Several icons share a name on purpose or by fallback: AddToCart falls back to "list-add", the
// sign that Add and Plus use. The switch has no default, so a compiler that checks enum switches
// can point out a new Icon without a case.
QStringList themeNames(Icon icon) {
    switch (icon) {
        case Icon::Back:
            return names({"go-previous"});
        case Icon::LogOut:
            return names({"system-log-out"});
        case Icon::Person:
            return names({"user-identity", "im-user"});
        case Icon::Store:
        case Icon::StoreInactive:
            return names({"go-home"});
        case Icon::ResetPassword:
            return names({"dialog-password", "object-locked"});
        case Icon::Delete:
            return names({"edit-delete"});
        case Icon::Refresh:
            return names({"view-refresh"});
        case Icon::Image:
            return names({"insert-image", "image-x-generic"});
        case Icon::OpenFile:
            return names({"document-open"});
        case Icon::Calendar:
            return names({"view-calendar-day", "x-office-calendar"});
        case Icon::PasswordShown:
            return names({"view-visible"});
        case Icon::PasswordHidden:
            return names({"view-hidden"});
        case Icon::Dashboard:
            return names({"view-grid"});
        case Icon::Reports:
            return names({"view-statistics", "office-chart-bar"});
        case Icon::Staff:
            return names({"system-users"});
        case Icon::Manage:
            return names({"view-list-details"});
        case Icon::Copy:
            return names({"edit-copy"});
        case Icon::Cart:
            return names({"amarok_cart_view"});
        case Icon::AddToCart:
            return names({"amarok_cart_add", "list-add"});
        case Icon::Add:
        case Icon::Plus:
            return names({"list-add"});
        case Icon::Minus:
            return names({"list-remove", "list-remove-symbolic"});
        case Icon::Expand:
            return names({"go-down", "arrow-down"});
        case Icon::Collapse:
            return names({"go-up", "arrow-up"});
        case Icon::Export:
            return names({"document-export", "document-save-as"});
        case Icon::Search:
            return names({"edit-find"});
        case Icon::Inventory:
            return names({"package"});
        case Icon::Movement:
            return names({"view-list-tree", "view-process-tree"});
        case Icon::Delivery:
            return names({"delivery", "document-import"});
        case Icon::Chat:
            return names({"dialog-messages"});
        case Icon::Email:
            return names({"mail-message-new", "mail-send"});
        case Icon::Share:
            return names({"document-share"});
        case Icon::Print:
            return names({"document-print"});
        case Icon::RecentSales:
            return names({"document-open-recent", "view-history"});
        case Icon::Help:
            return names({"help-contents", "help-browser"});
        case Icon::BusinessProfile:
            return names({"documentinfo", "help-about"});
        case Icon::AuditLog:
            return names({"view-history"});
        case Icon::Items:
            return names({"package"});
        case Icon::StockLedger:
            return names({"view-financial-list"});
        case Icon::StockPeriods:
            return names({"chronometer", "clock"});
        case Icon::PurchaseOrders:
            return names({"document-edit"});
        case Icon::StockTransfers:
            return names({"exchange-positions", "transform-move-horizontal"});
        case Icon::Transactions:
            return names({"view-financial-account-cash"});
        case Icon::ProfitMargins:
            return names({"office-chart-line"});
        case Icon::TaxSync:
            return names({"folder-sync", "view-refresh"});
        case Icon::Boutique:
            return names({"amarok_cart_view"});
        case Icon::Pharmacy:
            return names({"cross-shape"});
        case Icon::Hardware:
            return names({"tools"});
        case Icon::Beauty:
            return names({"draw-brush"});
        case Icon::Liquor:
            return names({"drink-martini", "drink-beer"});
        case Icon::Bookshop:
            return names({"documentation", "help-contents"});
        case Icon::Electronics:
            return names({"cpu", "battery"});
        case Icon::Furniture:
            return names({"table"});
        case Icon::Nursery:
            return names({"flower-shape"});
        case Icon::GeneralStore:
            return names({"tag"});
    }
    // Every enumerator returns above, so this is reached only with a value outside the enum;
    // named() then gives a null icon.
    return {};
}

// For Icon::Person it tries "user-identity", then "im-user", and stops at the first one present.
// The result is a null icon when no name is found, so callers must cope with that.
QIcon named(Icon icon, const QColor& color) {
    // Has to come before the lookup, which would otherwise miss the fallback theme. Later calls
    // cost only the check of a static.
    registerFallbackTheme();
    QIcon themed;
    for (const QString& name : themeNames(icon)) {
        if (!QIcon::hasThemeIcon(name)) continue;
        themed = QIcon::fromTheme(name);
        break;
    }
    // The default colour is invalid and means no tinting, which leaves the theme's own icon
    // untouched.
    if (themed.isNull() || !color.isValid()) return themed;
    return tinted(themed, color);
}

}  // namespace Icons
