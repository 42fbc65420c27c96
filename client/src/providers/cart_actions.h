#pragma once

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

class AuthProvider;
class CartProvider;
class PocketBaseService;

// What the cart's row buttons do, with the audit entries they leave. The cart, the session and
// the service live for the whole run, so these tasks may safely outlive the screen that started
// them. Audit failures are logged and never affect the cart.
namespace CartActions {

// The plus button: one unit more while the line stays within its available stock; false, with
// nothing changed, at the limit. No audit entry.
bool increaseQuantity(CartProvider& cart, const QString& itemId);

// The minus button: one unit less (a line at 1 goes), then the "decrease_cart_quantity" entry
// with item_id, item_name, old_quantity and new_quantity. Nothing happens for an item not in the cart.
QCoro::Task<void> decreaseQuantity(CartProvider& cart, const AuthProvider& session,
                                   PocketBaseService& service, QString itemId);

// The delete button: the "remove_from_cart" entry with item_id, item_name and quantity is written
// first, then the line goes. Nothing happens for an item not in the cart.
QCoro::Task<void> removeLine(CartProvider& cart, const AuthProvider& session, PocketBaseService& service,
                             QString itemId);

// Writes a cart audit entry for the signed-in user; skipped (and logged) without a session.
QCoro::Task<void> logCartAction(const AuthProvider& session, PocketBaseService& service, QString action,
                                QJsonObject details);

}  // namespace CartActions
