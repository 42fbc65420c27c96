#pragma once

#include "core/backend/backend_record.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QWidget>

class AuthProvider;
class BusyButton;
class LoadingView;
class PocketBaseService;
class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class SearchableDropDown;

// A new purchase order: the supplier's name, an optional branch, and lines of item, quantity and
// unit cost added one by one. The supplier is created the first time an order names it. On
// success the screen closes.
//
// Object names: "purchaseOrderFormScreen", "supplierNameInput", "supplierNameError",
// "orderBranchInput", "orderItemInput", "orderQuantityInput", "orderUnitCostInput",
// "addOrderLineButton", "orderLine" (one per line, holding "orderLineName", "orderLineSummary"
// and "removeOrderLineButton"), "noOrderLinesText", "submitOrderButton".
class PurchaseOrderFormScreen : public QWidget {
    Q_OBJECT

public:
    PurchaseOrderFormScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent = nullptr);

    QCoro::Task<void> _loadData();
    void _addItem();
    QCoro::Task<void> _saveOrder();

    // "Qty: 3 × Unit Cost: 12.50 KSh = 37.50 KSh", in the business's currency.
    QString lineSummary(qint64 quantity, double unitCost) const;

private:
    struct Line {
        QString itemId;
        QString name;
        qint64 quantity = 0;
        double unitCost = 0;
    };

    void renderLines();

    PocketBaseService& m_service;
    AuthProvider& m_auth;
    QList<BackendRecord> m_items;
    QList<Line> m_lines;
    // The order being created; kept until it was created, so that a retry after a lost answer
    // finds the order instead of making a second one.
    QString m_pendingOrderId;

    LoadingView* m_body;
    QLineEdit* m_supplier;
    QLabel* m_supplierError;
    QComboBox* m_branch;
    SearchableDropDown* m_item;
    QLineEdit* m_quantity;
    QLineEdit* m_unitCost;
    QVBoxLayout* m_lineList;
    BusyButton* m_submit;
};
