/*
 * Keeps the cart's lines in a list and finds them by a linear search on the item id. Additions and
 * quantity changes go through indexOf first, which is what keeps an item to a single line. Totals
 * are computed from the lines on every call, so there is no stored sum to keep in step.
 */
#include "providers/cart_provider.h"

CartProvider::CartProvider(QObject* parent) : QObject(parent) {}

qsizetype CartProvider::indexOf(const QString& itemId) const {
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (m_items[i].itemId == itemId) return i;
    return -1;
}

const CartItem* CartProvider::find(const QString& itemId) const {
    const qsizetype index = indexOf(itemId);
    return index < 0 ? nullptr : &m_items[index];
}

bool CartProvider::addItem(const CartItem& line) {
    const qsizetype index = indexOf(line.itemId);
    bool added = false;
    if (index >= 0) {
        CartItem& existing = m_items[index];
        // The stock the new line was made with is the newer reading.
        existing.availableStock = line.availableStock;
        // Compared with the stock just taken over: at 3 units, a new stock of 3 adds nothing,
        // while a new stock of 4 makes the quantity 4.
        added = existing.quantity < existing.availableStock;
        if (added) ++existing.quantity;
    } else if (line.quantity > 0 && line.quantity <= line.availableStock) {
        m_items.append(line);
        added = true;
    }
    Q_EMIT changed();
    return added;
}

void CartProvider::updateQuantity(const QString& itemId, int quantity) {
    const qsizetype index = indexOf(itemId);
    if (index < 0) return;
    // With a stock of 5, a quantity of 5 is set and 0 removes the line; 6 or -1 leaves it as it
    // is, though listeners are still told.
    if (quantity > 0 && quantity <= m_items[index].availableStock)
        m_items[index].quantity = quantity;
    else if (quantity == 0)
        m_items.removeAt(index);
    Q_EMIT changed();
}

void CartProvider::removeItem(const QString& itemId) {
    m_items.removeIf([&](const CartItem& line) { return line.itemId == itemId; });
    Q_EMIT changed();
}

void CartProvider::clearCart() {
    m_items.clear();
    Q_EMIT changed();
}

double CartProvider::totalPrice() const {
    double total = 0.0;
    for (const CartItem& line : m_items) total += line.price * line.quantity;
    return total;
}

qint64 CartProvider::itemCount() const {
    qint64 count = 0;
    for (const CartItem& line : m_items) count += line.quantity;
    return count;
}
