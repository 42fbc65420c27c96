#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

struct AppContext;
class BusyButton;
class FormField;

// Signs a member of an existing business in with the business code, their e-mail and password,
// and offers the password-reset e-mail. A successful sign-in replaces the whole stack with the
// home screen.
//
// Object names: "businessLoginScreen", "businessCodeInput", "emailInput", "passwordInput" (with
// "passwordInputVisibility"), "forgotPasswordButton", "signInButton".
class BusinessLoginScreen : public QWidget {
    Q_OBJECT

public:
    explicit BusinessLoginScreen(AppContext& context, QWidget* parent = nullptr);

private:
    QCoro::Task<> signIn();
    void openPasswordReset();
    void followSessionLoading();

    AppContext& m_context;
    FormField* m_businessCode;
    FormField* m_email;
    FormField* m_password;
    BusyButton* m_signIn;
};
