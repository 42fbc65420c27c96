#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

// Asks for a new password for a staff member, twice, in hidden text. "Set Password" closes it
// only when both texts are equal and at least eight characters long; the password is kept
// exactly as typed, blanks included.
//
// Object names: "setStaffPasswordDialog", "setPasswordStaffLabel", "newPasswordInput",
// "confirmNewPasswordInput", "setPasswordError" (the refusal, shown under the fields),
// "setPasswordCancelButton", "setPasswordConfirmButton".
class SetStaffPasswordDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kMinimumLength = 8;

    explicit SetStaffPasswordDialog(const QString& staffName, QWidget* parent = nullptr);

    QString password() const;

private:
    void tryAccept();

    QLineEdit* m_password;
    QLineEdit* m_confirmation;
    QLabel* m_problem;
};
