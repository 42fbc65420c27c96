#pragma once

#include <QDialog>

class QLineEdit;

// Asks for the customer's address to send a receipt to: an e-mail address or a phone number.
// "Send" stays disabled while the field holds only blanks.
//
// Object names: "customerContactDialog", "customerContactInput", "customerContactSendButton",
// "customerContactCancelButton".
class CustomerContactDialog : public QDialog {
    Q_OBJECT

public:
    enum class Kind { Email, Phone };

    CustomerContactDialog(Kind kind, QWidget* parent);

    // The typed text without surrounding blanks.
    QString contact() const;

private:
    QLineEdit* m_input;
};
