#pragma once

#include "ui/list_screen.h"

class AuthProvider;
class PocketBaseService;

// The business's purchase orders, newest first; a pending one can be received. The plus button
// opens the form for a new order; the list loads again when the form or the receiving screen
// closes.
//
// Object names: "purchaseOrderListScreen", "newPurchaseOrderButton", "refreshOrdersButton",
// "ordersErrorText", "noOrdersText"; per order an "orderRow" (property "orderId") holding
// "orderRowSupplier", "orderRowBranch", "orderRowStatus", "orderRowCreated" and, while pending,
// "receiveOrderButton".
class PurchaseOrderListScreen : public ListScreen {
    Q_OBJECT

public:
    PurchaseOrderListScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent = nullptr);

    QCoro::Task<void> _loadOrders();
    QCoro::Task<void> _openForm();
    QCoro::Task<void> _openReceive(BackendRecord order);

private:
    static ListScreenNames names();
    static ListRow present(const BackendRecord& order);

    PocketBaseService& m_service;
    AuthProvider& m_auth;
};
