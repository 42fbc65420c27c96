#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>

class BusyButton;
class PocketBaseService;
class QLineEdit;

// Asks for a password-reset e-mail. Send with a blank address does nothing; otherwise it asks the
// backend, reports the outcome in a snack bar over the window that opened the dialog (without
// saying whether the address has an account), and closes.
//
// Object names: "passwordResetDialog", "resetEmailInput", "resetSendButton", "resetCancelButton".
class PasswordResetDialog : public QDialog {
    Q_OBJECT

public:
    PasswordResetDialog(PocketBaseService& service, QWidget* parent);

private:
    QCoro::Task<> send();

    PocketBaseService& m_service;
    QLineEdit* m_email;
    BusyButton* m_send;
};
