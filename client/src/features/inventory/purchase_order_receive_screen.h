#pragma once

#include "core/backend/backend_record.h"

#include <QCoro/QCoroTask>
#include <QLabel>
#include <QPointer>
#include <QWidget>

class AuthProvider;
class BusyButton;
class PocketBaseService;
class QComboBox;
class QLabel;

// Receives one purchase order into a branch: its lines are added to that branch's stock once and
// the order is marked received. On success the screen closes.
//
// Object names: "purchaseOrderReceiveScreen", "receiveSupplier", "receiveStatus",
// "receiveBranchInput", "receivedLine" (one per line, holding "receivedLineName" and
// "receivedLineQuantity"), "receiveErrorText", "receiveOrderButton".
class PurchaseOrderReceiveScreen : public QWidget {
    Q_OBJECT

public:
    PurchaseOrderReceiveScreen(PocketBaseService& service, AuthProvider& auth, BackendRecord order,
                               QWidget* parent = nullptr);

    QCoro::Task<void> _loadBranches();
    QCoro::Task<void> _receiveOrder();

private:
    QCoro::Task<void> _loadItemNames();

    struct UnnamedLine {
        QString itemId;
        QPointer<QLabel> label;
    };
    PocketBaseService& m_service;
    AuthProvider& m_auth;
    BackendRecord m_order;
    QList<UnnamedLine> m_unnamedLines;

    QComboBox* m_branch;
    QLabel* m_error;
    BusyButton* m_receive;
};
