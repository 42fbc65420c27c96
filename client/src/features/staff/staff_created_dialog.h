#pragma once

#include <QDialog>

// Shows the credentials of a new staff account once: the business code and the e-mail the member
// signs in with (which differs from the one typed when another business already uses that one) and
// the password. Its only button "OK" closes it.
//
// Object names: "staffCreatedDialog", "staffCreatedText", "staffCreatedOkButton".
class StaffCreatedDialog : public QDialog {
    Q_OBJECT

public:
    StaffCreatedDialog(const QString& name, const QString& businessCode, const QString& typedEmail,
                       const QString& accountEmail, const QString& password, QWidget* parent = nullptr);

    static QString message(const QString& name, const QString& businessCode, const QString& typedEmail,
                           const QString& accountEmail, const QString& password);
};
