#pragma once

#include "ui/list_screen.h"

class AuthProvider;
class BusyButton;
class PocketBaseService;
class QLineEdit;

// The business's branches: a form that adds one, and per branch a switch between active and
// inactive and a button that deletes it together with its stock records.
//
// Object names: "refreshBranchesButton", "branchNameInput", "branchAddressInput",
// "branchPhoneInput", "addBranchButton", "branchesScroll", "branchesErrorText", "noBranchesText";
// per branch a "branchRow" (property "branchId") holding "branchRowAvatar", "branchRowName",
// "branchRowAddress", "branchRowPhone", "branchRowStatus", "branchActiveSwitch" and
// "deleteBranchButton".
class BranchManagementScreen : public ListScreen {
    Q_OBJECT

public:
    BranchManagementScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent = nullptr);

    const QList<BackendRecord>& branches() const { return records(); }

    QCoro::Task<void> _loadBranches();
    QCoro::Task<void> _addBranch();
    QCoro::Task<void> _toggleBranchStatus(BackendRecord branch);
    QCoro::Task<void> _deleteBranch(BackendRecord branch);

private:
    static ListScreenNames names();
    static ListRow present(const BackendRecord& branch);
    QWidget* buildForm();

    PocketBaseService& m_service;
    AuthProvider& m_auth;
    // The record id of the branch being added; kept until it was added, so that a retry after a
    // lost answer finds the branch instead of adding a second one.
    QString m_pendingBranchId;

    QLineEdit* m_name = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_phone = nullptr;
    BusyButton* m_add = nullptr;
};
