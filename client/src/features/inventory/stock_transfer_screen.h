#pragma once

#include "core/backend/backend_record.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class AuthProvider;
class BusyButton;
class LoadingView;
class PocketBaseService;
class QComboBox;
class QLabel;
class QLineEdit;
class SearchableDropDown;

// Moves a quantity of one item from one branch to another. On success the screen closes.
//
// Object names: "stockTransferScreen", "fromBranchInput", "toBranchInput", "transferItemInput",
// "transferQuantityInput", "transferErrorText", "transferStockButton".
class StockTransferScreen : public QWidget {
    Q_OBJECT

public:
    StockTransferScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent = nullptr);

    QCoro::Task<void> _loadData();
    QCoro::Task<void> _transfer();

    bool isLoading() const;

private:
    PocketBaseService& m_service;
    AuthProvider& m_auth;
    // The transfer being made and what it was asked to move: a retry of the same request reuses
    // the id, so that it finishes the transfer instead of making a second one.
    QString m_pendingTransferId;
    QString m_pendingRequest;

    LoadingView* m_body;
    QComboBox* m_from;
    QComboBox* m_to;
    SearchableDropDown* m_item;
    QLineEdit* m_quantity;
    QLabel* m_error;
    BusyButton* m_submit;
};
