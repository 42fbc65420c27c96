#pragma once

#include "ui/list_screen.h"

class AuthProvider;
class BusyButton;
class PocketBaseService;
class QLineEdit;

// The administrator's staff tab: a form that adds a staff account (its password is shown once
// in a dialog), and the business's staff, each with a button to set a new password and one to
// delete the account.
//
// Object names: "staffNameInput", "staffEmailInput", "staffPasswordInput",
// "staffConfirmPasswordInput", "addStaffButton", "staffScroll", "staffErrorText", "noStaffText";
// per staff member a "staffRow" (property "staffId") holding "staffRowName", "staffRowEmail",
// "setStaffPasswordButton" and "deleteStaffButton".
class StaffListScreen : public ListScreen {
    Q_OBJECT

public:
    StaffListScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent = nullptr);

    const QList<BackendRecord>& staff() const { return records(); }

    QCoro::Task<void> _loadStaff();
    QCoro::Task<void> _addStaff();
    QCoro::Task<void> _setStaffPassword(BackendRecord staff);
    QCoro::Task<void> _deleteStaff(BackendRecord staff);

private:
    static ListScreenNames names();
    static ListRow present(const BackendRecord& staff);
    QWidget* buildForm();
    void clearForm();

    PocketBaseService& m_service;
    AuthProvider& m_auth;
    // The record id of the account being added; kept until it was added, so that a retry after a
    // lost answer finds the account instead of adding a second one.
    QString m_pendingStaffId;

    QLineEdit* m_name = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_confirmation = nullptr;
    BusyButton* m_add = nullptr;
};
