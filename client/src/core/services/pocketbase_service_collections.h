/*
 * Holds the strings shared by the service's source files: collection names that go into backend
 * requests, and action names that are stored in audit entries. They are data and not labels, so a
 * changed value has effects outside the program: a collection name must match the server, and
 * entries already stored keep the old action name. Being inline, each constant is one object
 * however many files include the header.
 */
#pragma once

#include <QString>

// The backend's collections, by the names the server knows them under.
namespace Collections {

inline const QString businesses = QStringLiteral("businesses");
// Singular, unlike "users", the name PocketBase gives its default auth collection.
inline const QString user = QStringLiteral("user");
inline const QString branches = QStringLiteral("branches");
inline const QString items = QStringLiteral("items");
inline const QString stock = QStringLiteral("stock");
// Values of several words use underscores while the constants use camel case, so a constant's own
// name won't work in a request.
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

// The action goes into AuditEntries::idFor together with the change id. A renamed action can
// therefore give a retried change a different entry id, and the earlier entry is no longer
// recognised.
inline const QString saleCompleted = QStringLiteral("sale_completed");
inline const QString receiptShared = QStringLiteral("receipt_shared");
inline const QString removeFromCart = QStringLiteral("remove_from_cart");
inline const QString decreaseCartQuantity = QStringLiteral("decrease_cart_quantity");
inline const QString queuedSaleDiscarded = QStringLiteral("queued_sale_discarded");

// Changes the owner (or whoever is signed in) makes to the business's records.
inline const QString itemCreated = QStringLiteral("item_created");
inline const QString itemEdited = QStringLiteral("item_edited");
inline const QString itemDeleted = QStringLiteral("item_deleted");
inline const QString staffAdded = QStringLiteral("staff_added");
inline const QString staffPasswordSet = QStringLiteral("staff_password_set");
inline const QString staffRemoved = QStringLiteral("staff_removed");
// Adding and deleting a branch both use the branch's id as change id, and the action keeps the two
// entries apart; branch_changed is recorded without one, since it can happen repeatedly.
inline const QString branchAdded = QStringLiteral("branch_added");
inline const QString branchChanged = QStringLiteral("branch_changed");
inline const QString branchDeleted = QStringLiteral("branch_deleted");
inline const QString stockPeriodOpened = QStringLiteral("stock_period_opened");
inline const QString stockPeriodClosed = QStringLiteral("stock_period_closed");
inline const QString stockPeriodForceClosed = QStringLiteral("stock_period_force_closed");
inline const QString stockConsolidated = QStringLiteral("stock_consolidated");
inline const QString stockTransferred = QStringLiteral("stock_transferred");
inline const QString purchaseOrderCreated = QStringLiteral("purchase_order_created");
inline const QString purchaseOrderReceived = QStringLiteral("purchase_order_received");
inline const QString stockTakeCompleted = QStringLiteral("stock_take_completed");
inline const QString transactionRecorded = QStringLiteral("transaction_recorded");
inline const QString businessProfileChanged = QStringLiteral("business_profile_changed");

}  // namespace AuditAction
