/*
 * Shows the shared cart as a list with a total, and turns presses on the row buttons into cart
 * actions. The handlers never touch the rows: the cart's changed signal leads to showCart(), which
 * rebuilds the records, the total and the footer from the cart, and present() turns a record into
 * a row. Prices are formatted by the auth provider, so its changes redraw the screen as well. A
 * delete is asynchronous and may outlast the screen, so it is tracked by item id and finishes
 * through a guarded pointer.
 */
#include "features/cart/cart_screen.h"

#include "app/app_context.h"
#include "features/cart/cart_line_record.h"
#include "features/cart/checkout_screen.h"
#include "providers/auth_provider.h"
#include "providers/cart_actions.h"
#include "providers/cart_provider.h"
#include "ui/icons.h"
#include "ui/list_screen.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Must match the key that cartLineRecord() writes, as present() reads the quantity back under this
// name.
const QString kQuantityField = QStringLiteral("quantity");

// The row's leading circle with the line's quantity in it.
QPixmap quantityCircle(qint64 quantity) {
    const qreal ratio = 2.0;
    // 72 by 72 device pixels (36 times 2). Once the ratio is set, painting uses logical units, so
    // the circle below is still 36 wide yet stays sharp on a dense display.
    QPixmap pixmap(QSize(36, 36) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::primaryLight());
    painter.drawEllipse(QRectF(0, 0, 36, 36));
    QFont font = painter.font();
    // Four digits need smaller type to fit the circle: 999 is drawn at 14 pixels, 1000 at 10.
    font.setPixelSize(quantity > 999 ? 10 : 14);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Theme::primaryDark());
    painter.drawText(QRectF(0, 0, 36, 36), Qt::AlignCenter, QString::number(quantity));
    return pixmap;
}

ListScreenNames names() {
    ListScreenNames names;
    names.row = QStringLiteral("cartRow");
    names.rowIdProperty = "itemId";
    names.view = QStringLiteral("cartList");
    names.emptyText = QStringLiteral("cartEmptyText");
    return names;
}

}  // namespace

CartScreen::CartScreen(AppContext& context, QWidget* parent) : QWidget(parent), m_context(context) {
    setObjectName(QStringLiteral("cartScreen"));
    setWindowTitle(tr("My Cart"));

    m_list = new ListScreen(
        QString(), names(), [this](const BackendRecord& line) { return present(line); }, this);
    m_list->setEmptyText(tr("Cart is empty"));
    // The name ties this factory to the RowButton called "cartQuantity" in present(); the handlers
    // below are tied to their buttons by name in the same way, so a name has to change in both
    // places.
    m_list->setButtonFactory(QStringLiteral("cartQuantity"), [](QWidget* parent) {
        auto* count = new QToolButton(parent);
        count->setToolButtonStyle(Qt::ToolButtonTextOnly);
        count->setAutoRaise(true);
        count->setMinimumWidth(32);
        // A count between two buttons, not a button of its own.
        count->setAttribute(Qt::WA_TransparentForMouseEvents);
        return count;
    });
    m_list->onButton(QStringLiteral("decreaseQuantityButton"),
                     [this](const BackendRecord& line) { decrease(line.id()); });
    m_list->onButton(QStringLiteral("increaseQuantityButton"), [this](const BackendRecord& line) {
        // A refused increase is explained by the stock limit. The line is looked up again for its
        // available stock, and find() may answer null, in which case no message is shown.
        if (!CartActions::increaseQuantity(m_context.cart, line.id()))
            if (const CartItem* full = m_context.cart.find(line.id()))
                SnackBar::show(this, m_context.till.limitText(full->availableStock));
    });
    m_list->onButton(QStringLiteral("removeFromCartButton"),
                     [this](const BackendRecord& line) { remove(line.id()); });

    m_footer = new QWidget(this);
    m_footer->setObjectName(QStringLiteral("cartFooter"));
    auto* totalLabel = new QLabel(tr("Total:"), m_footer);
    m_total = new QLabel(m_footer);
    m_total->setObjectName(QStringLiteral("cartTotal"));
    for (QLabel* label : {totalLabel, m_total}) {
        QFont font = label->font();
        font.setPointSize(14);
        font.setBold(label == m_total);
        label->setFont(font);
    }
    m_checkout = new QPushButton(tr("Proceed to Checkout"), m_footer);
    m_checkout->setObjectName(QStringLiteral("proceedToCheckoutButton"));
    m_checkout->setMinimumHeight(50);
    connect(m_checkout, &QPushButton::clicked, this, &CartScreen::proceedToCheckout);

    auto* totalRow = new QHBoxLayout;
    totalRow->addWidget(totalLabel);
    totalRow->addStretch();
    totalRow->addWidget(m_total);
    auto* footerLayout = new QVBoxLayout(m_footer);
    footerLayout->setContentsMargins(16, 12, 16, 16);
    footerLayout->setSpacing(12);
    footerLayout->addLayout(totalRow);
    footerLayout->addWidget(m_checkout);
    // A plain child widget does not paint its own background by default; without this the palette
    // colour set below would not show.
    m_footer->setAutoFillBackground(true);
    QPalette band = m_footer->palette();
    band.setColor(QPalette::Window, Theme::primaryLight());
    m_footer->setPalette(band);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch factor gives the list all the spare height, while the footer keeps to what it
    // needs.
    layout->addWidget(m_list, 1);
    layout->addWidget(m_footer);

    connect(&m_context.cart, &CartProvider::changed, this, &CartScreen::showCart);
    connect(&m_context.auth, &AuthProvider::changed, this, &CartScreen::showCart);
    // The signals report only later changes, so the first fill is made by hand, once the widgets
    // it writes to exist.
    showCart();
}

void CartScreen::showCart() {
    QList<BackendRecord> lines;
    for (const CartItem& line : m_context.cart.items()) lines.append(cartLineRecord(line));
    // The list gets the whole cart on each change, not the difference; the records' ids tell it
    // which line is which.
    m_list->setRecords(lines);
    const bool empty = lines.isEmpty();
    m_footer->setVisible(!empty);
    m_checkout->setEnabled(!empty);
    m_total->setText(m_context.auth.formatPrice(m_context.cart.totalPrice()));
}

ListRow CartScreen::present(const BackendRecord& line) const {
    const qint64 quantity = line.getInt(kQuantityField);
    ListRow row;
    row.leading = quantityCircle(quantity);
    row.leadingName = QStringLiteral("cartRowQuantityCircle");
    row.title = {line.getString(QStringLiteral("name")), QStringLiteral("cartRowName")};
    // The price of one piece, not of the line: two at 50 show 50 here, and only the footer's total
    // counts both.
    row.lines = {{m_context.auth.formatPrice(line.getDouble(QStringLiteral("price"))) + tr(" each"),
                  QStringLiteral("cartRowPrice"), Theme::secondaryText()}};
    // Built apart from the others because it carries text instead of an icon.
    RowButton count(QStringLiteral("cartQuantity"), QIcon(), tr("Quantity"));
    count.text = QString::number(quantity);
    row.buttons = {{QStringLiteral("decreaseQuantityButton"), Icons::named(Icon::Minus, Theme::primary()),
                    tr("One less")},
                   count,
                   {QStringLiteral("increaseQuantityButton"), Icons::named(Icon::Plus, Theme::primary()),
                    tr("One more")},
                   {QStringLiteral("removeFromCartButton"), Icons::named(Icon::Delete, Theme::danger()),
                    tr("Remove from cart")}};
    return row;
}

void CartScreen::decrease(const QString& itemId) {
    CartActions::decreaseQuantity(m_context.cart, m_context.auth, m_context.service, itemId);
}

void CartScreen::remove(const QString& itemId) {
    // A second press on the same line ends here until its first delete is through; other lines can
    // be deleted meanwhile.
    if (m_removing.contains(itemId)) return;
    m_removing.insert(itemId);
    QPointer<CartScreen> self(this);
    // The lambda captures nothing on purpose: the lambda object is gone at the end of this
    // statement, while the coroutine may still be waiting, and captures would go with it.
    // Parameters are kept in the coroutine's frame, so the guarded pointer and the id are passed
    // by value. The context is a reference and must outlive the wait.
    [](QPointer<CartScreen> screen, AppContext& context, QString id) -> QCoro::Task<void> {
        co_await CartActions::removeLine(context.cart, context.auth, context.service, id);
        // Frees the id, so that the same item can be deleted again if it is put back in the cart.
        if (screen) screen->m_removing.remove(id);
    }(self, m_context, itemId);
}

void CartScreen::proceedToCheckout() {
    // showCart() already disables the button for an empty cart; the check here keeps the rule for
    // any other call.
    if (m_context.cart.items().isEmpty()) return;
    // The checkout screen is created without a parent, so it is made only once there is a
    // navigator to hand it to.
    if (Navigator* navigator = Navigator::of(this)) navigator->push(new CheckoutScreen(m_context));
}

void CartScreen::showEvent(QShowEvent* event) {
    // The selling screen's "… added to cart" is about the screen below, and would sit over
    // "Proceed to Checkout". Only when the cart opens: coming back to it, a message is its own.
    if (!m_opened) SnackBar::dismiss(this);
    // Stays true for the life of the screen, so showing it again after checkout skips the
    // dismissal.
    m_opened = true;
    QWidget::showEvent(event);
}
