#pragma once

#include "core/backend/backend_record.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QWidget>

#include <optional>

class AuthProvider;
class LoadingView;
class PocketBaseService;
class QCheckBox;
class QComboBox;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

// Stock periods (shifts) of one branch at a time: the branch's open period or its absence, its
// current stock, its period history with what changed over each closed period, and the actions
// that open, close and force-close periods, synchronise stock records from the items and gather
// all stock into one branch.
//
// Object names: "shiftManagementScreen", "startNewPeriodButton", "refreshPeriodsButton",
// "shiftErrorText", "branchInput", "statusCard", "statusCardTitle", "activePeriodName",
// "activePeriodStarted", "stockTakeButton", "staffStockTakeSwitch", "startPeriodButton", "forceCloseButton",
// "syncStockButton", "consolidateButton", "closePeriodButton", "stockCard", "stockCardBranch",
// "stockCardCount", "stockEntry" (one per shown entry, holding "stockEntryName" and "stockEntryQuantity"),
// "periodHistory", "noPeriodsText"; the history's cards are PeriodCards.
class ShiftManagementScreen : public QWidget {
    Q_OBJECT

public:
    ShiftManagementScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent = nullptr);

    QCoro::Task<void> _loadData();
    QCoro::Task<void> _loadBranchDetails();
    QCoro::Task<void> _openStockPeriod();
    QCoro::Task<void> _closeStockPeriod();
    QCoro::Task<void> _forceClosePeriod();
    QCoro::Task<void> _syncStock();
    QCoro::Task<void> _showConsolidationDialog();
    // Opens the stock take of the active period; the branch reloads once it is closed.
    QCoro::Task<void> _openStockTake();
    // Whether staff may take stock counts, as the owner sets it here.
    QCoro::Task<void> _setStaffStockTake(bool allowed);
    QString _getBranchName(const QString& branchId) const;

    // "Sugar 2kg …": an item name of more than 10 characters cut to its first 10 and "...".
    static QString shortItemName(const QString& name);

    bool isLoading() const;
    const std::optional<BackendRecord>& activePeriod() const { return m_activePeriod; }

private:
    // The branch reload, failing instead of setting the error text.
    QCoro::Task<void> _readBranchDetails(QString businessId, QString branchId);
    void _selectBranch(int index);
    void render();
    QWidget* buildStatusCard();
    QWidget* buildStockCard();
    QWidget* buildHistory();
    QString _stockCardBranchName() const;
    QJsonArray heldSnapshot() const;
    void showError(const QString& text);

    PocketBaseService& m_service;
    AuthProvider& m_auth;

    QList<BackendRecord> m_branches;
    QString m_selectedBranchId;
    std::optional<BackendRecord> m_activePeriod;
    QList<BackendRecord> m_history;
    std::optional<QJsonObject> m_snapshot;
    std::optional<QString> m_error;
    // The id of the period being opened; kept until it opened, so that a retry after a lost
    // answer finds the period instead of being refused by it.
    QString m_pendingPeriodId;

    LoadingView* m_body;
    QStackedWidget* m_pages;
    QLabel* m_errorText;
    QComboBox* m_branchInput;
    QCheckBox* m_staffStockTake;
    // Branch ids and shown names, in turn, as the drop-down holds them.
    QStringList m_shownBranchEntries;
    QVBoxLayout* m_sections;
};
