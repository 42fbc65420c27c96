#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

struct AppContext;
class BusyButton;
class QCheckBox;
class FormField;

// Signs a member of an existing business in with the business code, their e-mail and password,
// and offers the password-reset e-mail. A successful sign-in replaces the whole stack with the
// home screen. Leaving the screen while a sign-in runs gives that sign-in up: nothing of it is
// saved, and the session stays as it was.
//
// Object names: "businessLoginScreen", "businessCodeInput", "emailInput", "passwordInput" (with
// "passwordInputVisibility"), "forgotPasswordButton", "signInButton".
class BusinessLoginScreen : public QWidget {
    Q_OBJECT

public:
    explicit BusinessLoginScreen(AppContext& context, QWidget* parent = nullptr);
    ~BusinessLoginScreen() override;

private:
    QCoro::Task<> signIn();
    void openPasswordReset();
    void followSessionLoading();
    void onScreenClosed(QWidget* screen);

    AppContext& m_context;
    FormField* m_businessCode;
    FormField* m_email;
    FormField* m_password;
    QCheckBox* m_rememberCode;
    BusyButton* m_signIn;
    bool m_signingIn = false;
};
