#pragma once

#include "core/services/registration_result.h"

#include <QCoro/QCoroTask>
#include <QVariantMap>
#include <QWidget>

#include <optional>

struct AppContext;
class BusyButton;
class FormField;
class QLabel;
class QPushButton;
class RemoteImage;

// The last step of registration: the business's details, the first administrator's e-mail and
// password, and an optional logo. It creates the business, shows the credentials once and signs
// the administrator in.
//
// Takes the map {category, country, currencyCode} from the country step.
//
// Object names: "businessRegistrationScreen", "businessNameInput", "adminEmailInput",
// "adminPasswordInput", "confirmPasswordInput" (each password with "…Visibility"), "phoneInput",
// "addressInput", "pickLogoButton", "logoPreview", "createBusinessButton".
class BusinessRegistrationScreen : public QWidget {
    Q_OBJECT

public:
    BusinessRegistrationScreen(AppContext& context, const QVariantMap& arguments, QWidget* parent = nullptr);

private:
    QCoro::Task<> _register();
    QCoro::Task<> _pickLogo();
    // Signs in with the shown credentials; on failure the user signs in from the login screen.
    QCoro::Task<> _autoLogin(QString businessCode, QString adminEmail, QString password);
    QCoro::Task<> showCredentials(const RegistrationResult& result, QString typedEmail, QString password);

    AppContext& m_context;
    QString m_category;
    QString m_country;
    QString m_currencyCode;
    std::optional<QString> m_logoPath;

    FormField* m_businessName;
    FormField* m_adminEmail;
    FormField* m_password;
    FormField* m_confirmPassword;
    FormField* m_phone;
    FormField* m_address;
    BusyButton* m_pickLogo;
    RemoteImage* m_logoPreview;
    BusyButton* m_create;
};
