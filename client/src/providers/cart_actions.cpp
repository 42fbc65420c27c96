/*
 * Changes cart lines for the row buttons and reports reductions and removals to the service as
 * audit entries. Each action first looks the line up, which gives a pointer into the cart's own
 * list, so what the entry needs is taken before the cart changes or the coroutine suspends. Both
 * audited actions go through logCartAction, which catches a failed write so that the caller
 * carries on.
 */
#include "providers/cart_actions.h"

#include "core/errors/error_text.h"
#include "core/services/pocketbase_service.h"
#include "providers/auth_provider.h"
#include "providers/cart_provider.h"

#include <QDebug>

using namespace Qt::StringLiterals;

namespace {

// Built outside the coroutines: g++ 12 rejects string literals in braced initialisers inside one.
QJsonObject decreaseDetails(const CartItem& line, int oldQuantity) {
    return QJsonObject{{u"item_id"_s, line.itemId},
                       {u"item_name"_s, line.name},
                       {u"old_quantity"_s, oldQuantity},
                       {u"new_quantity"_s, oldQuantity - 1}};
}

QJsonObject removeDetails(const CartItem& line) {
    return QJsonObject{
        {u"item_id"_s, line.itemId}, {u"item_name"_s, line.name}, {u"quantity"_s, line.quantity}};
}

bool isSet(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}

}  // namespace

namespace CartActions {

bool increaseQuantity(CartProvider& cart, const QString& itemId) {
    const CartItem* line = cart.find(itemId);
    // A line of 5 with a stock of 5 stops here; updateQuantity would ignore the 6 but still notify
    // listeners.
    if (!line || line->quantity >= line->availableStock) return false;
    cart.updateQuantity(itemId, line->quantity + 1);
    return true;
}

QCoro::Task<void> decreaseQuantity(CartProvider& cart, const AuthProvider& session,
                                   PocketBaseService& service, QString itemId) {
    const CartItem* found = cart.find(itemId);
    if (!found) co_return;
    // A copy, because updateQuantity removes a line at 1 and the pointer would then dangle. The
    // entry for that case records 1 as the old quantity and 0 as the new.
    const CartItem line = *found;
    cart.updateQuantity(itemId, line.quantity - 1);
    co_await logCartAction(session, service, AuditAction::decreaseCartQuantity,
                           decreaseDetails(line, line.quantity));
}

QCoro::Task<void> removeLine(CartProvider& cart, const AuthProvider& session, PocketBaseService& service,
                             QString itemId) {
    const CartItem* found = cart.find(itemId);
    if (!found) co_return;
    // The details are built before the task suspends, so the pointer is not used after the wait,
    // when the cart may have changed. Removing by id afterwards does nothing to the lines if this
    // one has already gone.
    co_await logCartAction(session, service, AuditAction::removeFromCart, removeDetails(*found));
    cart.removeItem(itemId);
}

QCoro::Task<void> logCartAction(const AuthProvider& session, PocketBaseService& service, QString action,
                                QJsonObject details) {
    // An empty id counts as missing. The check also guarantees that userId holds a value when it
    // is dereferenced below.
    if (!isSet(session.businessId()) || !isSet(session.userId())) {
        qWarning().noquote() << QStringLiteral("⚠️ Skipping audit log: auth data not available");
        co_return;
    }
    try {
        co_await service.logAuditAction(
            action, details, session.userEmail().value_or(QStringLiteral("unknown")), *session.userId());
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Failed to log action: ") +
                                    errorText(std::current_exception());
    }
}

}  // namespace CartActions
