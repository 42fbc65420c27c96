#pragma once

#include <QDialog>

// Shows a new business's credentials once, right after registration. It closes only through its
// one button, so that the credentials are not lost by a stray key press or click.
//
// Object names: "credentialsDialog", "credentialsBusinessCode", "credentialsAdminEmail",
// "credentialsAdminPassword", "credentialsEmailNote" (only when the e-mail was replaced),
// "credentialsLoginButton".
class CredentialsDialog : public QDialog {
    Q_OBJECT

public:
    CredentialsDialog(const QString& businessCode, const QString& adminEmail, const QString& password,
                      bool emailWasReplaced, QWidget* parent);

    void reject() override;
};
