#pragma once

#include "core/backend/backend_record.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <optional>

class AuthProvider;
class BusyButton;
class LoadingView;
class PocketBaseService;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

// The business's branches: a form that adds one, and per branch a switch between active and
// inactive and a button that deletes it together with its stock records.
//
// Object names: "refreshBranchesButton", "branchNameInput", "branchAddressInput",
// "branchPhoneInput", "addBranchButton", "branchesErrorText", "noBranchesText"; per branch a
// "branchRow" holding "branchRowName", "branchRowAddress", "branchRowPhone", "branchRowStatus",
// "branchActiveSwitch" and "deleteBranchButton".
class BranchManagementScreen : public QWidget {
    Q_OBJECT

public:
    BranchManagementScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent = nullptr);

    const QList<BackendRecord>& branches() const { return m_branches; }
    bool isLoading() const;

    QCoro::Task<void> _loadBranches();
    QCoro::Task<void> _addBranch();
    QCoro::Task<void> _toggleBranchStatus(BackendRecord branch);
    QCoro::Task<void> _deleteBranch(BackendRecord branch);

private:
    QWidget* buildForm();
    void showBranches();
    void showError();
    QWidget* makeRow(const BackendRecord& branch);

    PocketBaseService& m_service;
    AuthProvider& m_auth;
    QList<BackendRecord> m_branches;
    std::optional<QString> m_error;

    LoadingView* m_body = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_errorText = nullptr;
    QWidget* m_listPage = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_phone = nullptr;
    BusyButton* m_add = nullptr;
};
