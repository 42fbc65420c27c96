#pragma once

#include <QDialog>

// Shows the credentials of a new staff account once; its only button "OK" closes it.
//
// Object names: "staffCreatedDialog", "staffCreatedText", "staffCreatedOkButton".
class StaffCreatedDialog : public QDialog {
    Q_OBJECT

public:
    StaffCreatedDialog(const QString& name, const QString& email, const QString& password,
                       QWidget* parent = nullptr);

    static QString message(const QString& name, const QString& email, const QString& password);
};
