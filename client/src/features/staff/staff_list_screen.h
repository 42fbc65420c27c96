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

// The administrator's staff tab: a form that adds a staff account (its password is shown once
// in a dialog), and the business's staff, each with a button to set a new password and one to
// delete the account.
//
// Object names: "staffNameInput", "staffEmailInput", "staffPasswordInput",
// "staffConfirmPasswordInput", "addStaffButton", "staffErrorText", "noStaffText"; per staff
// member a "staffRow" holding "staffRowName", "staffRowEmail", "setStaffPasswordButton" and
// "deleteStaffButton".
class StaffListScreen : public QWidget {
    Q_OBJECT

public:
    StaffListScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent = nullptr);

    const QList<BackendRecord>& staff() const { return m_staff; }
    bool isLoading() const;

    QCoro::Task<void> _loadStaff();
    QCoro::Task<void> _addStaff();
    QCoro::Task<void> _setStaffPassword(BackendRecord staff);
    QCoro::Task<void> _deleteStaff(BackendRecord staff);

private:
    QWidget* buildForm();
    void showStaff();
    void showError();
    QWidget* makeRow(const BackendRecord& staff);
    void clearForm();

    PocketBaseService& m_service;
    AuthProvider& m_auth;
    QList<BackendRecord> m_staff;
    std::optional<QString> m_error;

    LoadingView* m_body = nullptr;
    QStackedWidget* m_pages = nullptr;
    QLabel* m_errorText = nullptr;
    QWidget* m_listPage = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_confirmation = nullptr;
    BusyButton* m_add = nullptr;
};
