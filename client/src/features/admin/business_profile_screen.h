#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class AuthProvider;
class BusyButton;
class CopyableText;
class PocketBaseService;
class QLabel;
class QLineEdit;
class QPushButton;
class RemoteImage;

// Lets an administrator change the business's name, phone, address, e-mail and logo. Saving
// writes the business record, uploads a newly picked logo, reloads the session's business
// details and closes the screen. Country, currency, category and code are not editable here; the
// code is shown with a copy button.
//
// Object names: "businessCodeText" (with "businessCodeTextCopyButton"), "businessLogoImage",
// "changeLogoButton", "businessNameInput", "businessNameError", "businessPhoneInput", "businessAddressInput",
// "businessEmailInput", "saveProfileButton".
class BusinessProfileScreen : public QWidget {
    Q_OBJECT

public:
    BusinessProfileScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent = nullptr);

    // The logo file picked since the screen opened, if any.
    const std::optional<QString>& pickedLogoPath() const { return m_pickedLogoPath; }

    QCoro::Task<void> _pickLogo();
    QCoro::Task<void> _save();

private:
    void buildForm();
    void showCurrentLogo();
    bool validateForm();
    void updateLogoButton();

    PocketBaseService& m_service;
    AuthProvider& m_auth;
    std::optional<QString> m_pickedLogoPath;
    bool m_isSaving = false;

    RemoteImage* m_logo = nullptr;
    QPushButton* m_changeLogo = nullptr;
    CopyableText* m_businessCode = nullptr;
    QLineEdit* m_name = nullptr;
    QLabel* m_nameError = nullptr;
    QLineEdit* m_phone = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_email = nullptr;
    BusyButton* m_save = nullptr;
};
