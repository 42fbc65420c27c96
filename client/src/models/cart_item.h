#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class ItemModel;

// One line of the cart. Its values are those of the item when the line was first added; they are
// not refreshed afterwards.
struct CartItem {
    CartItem() = default;
    CartItem(QString itemId, QString name, double price, int quantity, qint64 availableStock,
             std::optional<QDateTime> expiryDate = std::nullopt);

    // A line of one unit of the item, bounded by the item's current stock quantity.
    static CartItem fromItem(const ItemModel& item);

    QString itemId;
    QString name;
    double price = 0;
    // At least 1 while the line is in the cart.
    int quantity = 1;
    // The upper bound for `quantity`.
    qint64 availableStock = 0;
    // Checked by checkout; none when the item has no expiry date.
    std::optional<QDateTime> expiryDate;

    friend bool operator==(const CartItem&, const CartItem&) = default;
};
