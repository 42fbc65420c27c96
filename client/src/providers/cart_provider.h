#pragma once

#include "models/cart_item.h"

#include <QList>
#include <QObject>
#include <QString>

// The cart of the sale being put together on this device: lines in the order they were first
// added, at most one per item id. It lives in memory only and notifies its listeners through
// changed() after every change (and after every add, even one that changed nothing).
class CartProvider : public QObject {
    Q_OBJECT

public:
    explicit CartProvider(QObject* parent = nullptr);

    const QList<CartItem>& items() const { return m_items; }
    // The line of that item, or null. Valid until the cart next changes.
    const CartItem* find(const QString& itemId) const;

    // One more unit of the line's item: a new line when the item is not in the cart yet and its
    // quantity (at least 1) fits its available stock; a unit more on the existing line while that stays
    // within its available stock (the given line's other values are then ignored; its available
    // stock replaces the line's). Whether a unit was added.
    bool addItem(const CartItem& line);
    // Sets the quantity when it lies in 1..availableStock, removes the line at 0, ignores anything
    // else. An item not in the cart is ignored without notifying.
    void updateQuantity(const QString& itemId, int quantity);
    void removeItem(const QString& itemId);
    void clearCart();

    // The sum of price × quantity over the lines; 0 for an empty cart.
    double totalPrice() const;
    // Units, not lines.
    qint64 itemCount() const;

Q_SIGNALS:
    void changed();

private:
    qsizetype indexOf(const QString& itemId) const;

    QList<CartItem> m_items;
};
