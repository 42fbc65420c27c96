#pragma once

#include <QString>

// The backend's collections, by the names the server knows them under.
namespace Collections {

inline const QString businesses = QStringLiteral("businesses");
inline const QString user = QStringLiteral("user");
inline const QString branches = QStringLiteral("branches");
inline const QString items = QStringLiteral("items");
inline const QString stock = QStringLiteral("stock");
inline const QString stockLedger = QStringLiteral("stock_ledger");
inline const QString stockPeriods = QStringLiteral("stock_periods");
inline const QString stockTransfers = QStringLiteral("stock_transfers");
inline const QString sales = QStringLiteral("sales");
inline const QString transactions = QStringLiteral("transactions");
inline const QString auditLogs = QStringLiteral("audit_logs");
inline const QString purchaseOrders = QStringLiteral("purchase_orders");
inline const QString suppliers = QStringLiteral("suppliers");

}  // namespace Collections

// The action names of audit entries.
namespace AuditAction {

inline const QString saleCompleted = QStringLiteral("sale_completed");
inline const QString receiptShared = QStringLiteral("receipt_shared");
inline const QString removeFromCart = QStringLiteral("remove_from_cart");
inline const QString decreaseCartQuantity = QStringLiteral("decrease_cart_quantity");
inline const QString queuedSaleDiscarded = QStringLiteral("queued_sale_discarded");

}  // namespace AuditAction
