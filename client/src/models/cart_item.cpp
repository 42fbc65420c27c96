/*
 * Builds a cart line from separate values or by copying them out of an item, so that the line
 * keeps no reference to the item model.
 */
#include "models/cart_item.h"

#include "models/item_model.h"

#include <utility>

CartItem::CartItem(QString itemId, QString name, double price, int quantity, qint64 availableStock,
                   std::optional<QDateTime> expiryDate)
    : itemId(std::move(itemId)),
      name(std::move(name)),
      price(price),
      quantity(quantity),
      availableStock(availableStock),
      expiryDate(std::move(expiryDate)) {}

CartItem CartItem::fromItem(const ItemModel& item) {
    return CartItem(item.id(), item.name(), item.price(), 1, item.stockQty(), item.expiryDate());
}
