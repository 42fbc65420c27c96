/*
 * Packs a cart line's id, name, unit price and quantity into JSON and makes a backend record of
 * it.
 */
#include "features/cart/cart_line_record.h"

#include <QJsonObject>

BackendRecord cartLineRecord(const CartItem& line) {
    QJsonObject json;
    json.insert(QStringLiteral("id"), line.itemId);
    json.insert(QStringLiteral("name"), line.name);
    json.insert(QStringLiteral("price"), line.price);
    json.insert(QStringLiteral("quantity"), line.quantity);
    return BackendRecord::fromJson(json);
}
