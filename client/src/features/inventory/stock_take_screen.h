#pragma once

#include "core/backend/backend_record.h"

#include <QCoro/QCoroTask>
#include <QWidget>

class AuthProvider;
class BusyButton;
class LoadingView;
class PocketBaseService;
class QLabel;
class QTableView;
class StockCountModel;

// A stock take at one branch: every item with what the branch should hold, the quantity counted
// by hand and the difference. Saving closes the branch's open period with the count; each
// difference goes to the stock ledger as an adjustment. The owner may always count; staff only
// when the owner allows it. Pops itself with true once the count is saved.
//
// Object names: "stockTakeScreen", "stockTakeBranch", "stockTakePeriod", "stockCountTable",
// "stockTakeSummary", "stockTakeErrorText", "saveStockCountButton".
class StockTakeScreen : public QWidget {
    Q_OBJECT

public:
    // `period` is the branch's open period; `branchName` names its branch.
    StockTakeScreen(PocketBaseService& service, AuthProvider& auth, BackendRecord period, QString branchName,
                    QWidget* parent = nullptr);

    QCoro::Task<void> _loadSheet();
    QCoro::Task<void> _saveCount();

    bool isLoading() const;

private:
    void showSummary();
    void showError(const QString& text);

    PocketBaseService& m_service;
    AuthProvider& m_auth;
    BackendRecord m_period;

    StockCountModel* m_model;
    LoadingView* m_body;
    QTableView* m_table;
    QLabel* m_summary;
    QLabel* m_error;
    BusyButton* m_save;
};
