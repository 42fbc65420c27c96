/*
 * Builds the form that creates a business and runs the coroutines behind its two buttons. Picking
 * a logo only stores a local path and shows a preview; the file is uploaded after the business
 * exists, because the upload needs the new business id. Submitting runs in a fixed order:
 * validate, create, upload the logo, show the credentials, sign in, go to the home screen. Each
 * coroutine guards itself with a QPointer, since the screen can be destroyed while it is
 * suspended.
 */
#include "features/auth/business_registration_screen.h"

#include "app/app_context.h"
#include "core/data/business_categories.h"
#include "core/errors/error_text.h"
#include "core/platform/image_picker.h"
#include "core/services/pocketbase_service.h"
#include "features/auth/credentials_dialog.h"
#include "features/auth/form_field.h"
#include "providers/auth_provider.h"
#include "ui/busy_button.h"
#include "ui/dialog_async.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/platform/platform.h"
#include "ui/remote_image.h"
#include "ui/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

// A key absent from the arguments becomes an empty string and is not reported here. An empty
// category hides the category label and makes _register() return early, while an empty country or
// currency code leads to a message when the user submits.
BusinessRegistrationScreen::BusinessRegistrationScreen(AppContext& context, const QVariantMap& arguments,
                                                       QWidget* parent)
    : QWidget(parent),
      m_context(context),
      m_category(arguments.value(QStringLiteral("category")).toString()),
      m_country(arguments.value(QStringLiteral("country")).toString()),
      m_currencyCode(arguments.value(QStringLiteral("currencyCode")).toString()) {
    setObjectName(QStringLiteral("businessRegistrationScreen"));
    setWindowTitle(tr("Register Your Business"));

    // The form and the page are created without a parent. The layouts and the scroll area take
    // them over further down, which ties their lifetime to the screen.
    auto* form = new QWidget;
    form->setMinimumWidth(320);
    form->setMaximumWidth(520);
    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(12);

    if (!m_category.isEmpty()) {
        // A key that is not in the category table is shown as it stands, so the label is never
        // blank for a non-empty category.
        const std::optional<BusinessCategories::Category> known = BusinessCategories::findByKey(m_category);
        auto* category = new QLabel(tr("Category: ") + (known ? known->label : m_category), form);
        category->setObjectName(QStringLiteral("registrationCategory"));
        QFont bold = category->font();
        bold.setBold(true);
        category->setFont(bold);
        formLayout->addWidget(category);
    }

    m_businessName = new FormField(QStringLiteral("businessNameInput"), tr("Business Name"), form);
    m_businessName->setValidator(&FormField::required);
    m_adminEmail = new FormField(QStringLiteral("adminEmailInput"), tr("Admin Email"), form);
    m_adminEmail->setValidator(&FormField::validEmail);
    m_adminEmail->input()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_password =
        new FormField(QStringLiteral("adminPasswordInput"), tr("Admin Password (min 8 chars)"), form);
    m_password->setValidator(&FormField::minimumEightCharacters);
    m_password->makePassword();
    m_confirmPassword = new FormField(QStringLiteral("confirmPasswordInput"), tr("Confirm Password"), form);
    m_confirmPassword->setValidator(&FormField::minimumEightCharacters);
    m_confirmPassword->makePassword();
    m_phone = new FormField(QStringLiteral("phoneInput"), tr("Phone"), form);
    m_phone->setValidator(&FormField::required);
    m_phone->input()->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_address = new FormField(QStringLiteral("addressInput"), tr("Address"), form);
    m_address->setValidator(&FormField::required);

    m_pickLogo = new BusyButton(tr("Upload Business Logo"), form);
    m_pickLogo->setObjectName(QStringLiteral("pickLogoButton"));
    m_pickLogo->setIcon(Icons::named(Icon::Image, Qt::white));
    m_pickLogo->setAction([this] { return _pickLogo(); });
    m_logoPreview = new RemoteImage(form);
    m_logoPreview->setObjectName(QStringLiteral("logoPreview"));
    m_logoPreview->setTargetHeight(120);

    m_create = new BusyButton(tr("Create Business"), form);
    m_create->setObjectName(QStringLiteral("createBusinessButton"));
    m_create->setMinimumHeight(40);
    m_create->setAction([this] { return _register(); });

    // The order of this list is the order of the fields on the form. Return in each field submits
    // through the button rather than by calling _register() directly, so the button's enabled
    // state also governs the keyboard.
    const std::initializer_list<FormField*> fields = {m_businessName,    m_adminEmail, m_password,
                                                      m_confirmPassword, m_phone,      m_address};
    for (FormField* field : fields) {
        formLayout->addWidget(field);
        connect(field->input(), &QLineEdit::returnPressed, m_create, [this] {
            if (m_create->isEnabled()) m_create->click();
        });
    }
    formLayout->addWidget(m_pickLogo, 0, Qt::AlignLeft);
    formLayout->addWidget(m_logoPreview, 0, Qt::AlignLeft);
    formLayout->addSpacing(8);
    formLayout->addWidget(m_create);

    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(16, 16, 16, 16);
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    // The large stretch factor gives the form nearly all the width until it reaches its maximum,
    // and the side stretches share what is left. In a row 1000 pixels wide the form stops at 520
    // and each side gets 240.
    centred->addWidget(form, 100);
    centred->addStretch(1);
    pageLayout->addLayout(centred);
    pageLayout->addStretch();
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("registrationScroll"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    // Focus given to the screen as a whole lands in the first field, so typing can start at once.
    setFocusProxy(m_businessName->input());
}

QCoro::Task<> BusinessRegistrationScreen::_pickLogo() {
    QPointer<BusinessRegistrationScreen> self(this);
    const std::optional<QString> path = co_await Platform::imagePicker().pickImage(80);
    // The screen is tested first, because no member may be touched once it is gone. Without a
    // path, a logo picked earlier stays in place.
    if (!self || !path) co_return;
    m_logoPath = *path;
    m_pickLogo->setText(tr("Change Logo"));
    m_logoPreview->setSource(*path);
}

QCoro::Task<> BusinessRegistrationScreen::_register() {
    if (!validateAll({m_businessName, m_adminEmail, m_password, m_confirmPassword, m_phone, m_address}) ||
        m_category.isEmpty())
        co_return;
    // The trimmed text is what gets compared, measured and sent, so spaces around the password
    // never become part of it.
    const QString password = m_password->text().trimmed();
    if (password != m_confirmPassword->text().trimmed()) {
        SnackBar::show(this, tr("Passwords do not match"));
        co_return;
    }
    // The length is taken after trimming: "abc123" followed by two spaces has eight characters as
    // typed but counts as six and is refused.
    if (password.size() < 8) {
        SnackBar::show(this, tr("Password must be at least 8 characters"));
        co_return;
    }
    // This object lives in the coroutine's frame, so it spans every wait below and is released on
    // each way out, including the early return just after it and an exception.
    BusyButton::Busy registering(m_create);
    if (m_country.isEmpty() || m_currencyCode.isEmpty()) {
        SnackBar::show(this, tr("Country and currency selection required."));
        co_return;
    }

    // Once the business exists, its code is shown only by the credentials dialog of this screen:
    // the screen stays until the dialog was seen and the sign-in that follows it is done.
    const Navigator::BackBlocked staying(this);
    QPointer<BusinessRegistrationScreen> self(this);
    PocketBaseService& service = m_context.service;
    // The e-mail and the logo path are copied before the first wait. The steps after it then work
    // with the values submitted, whatever is picked or edited meanwhile, and do not read members
    // of a screen that may be gone.
    const QString typedEmail = m_adminEmail->text().trimmed();
    const std::optional<QString> logoPath = m_logoPath;
    try {
        const RegistrationResult result = co_await service.createBusinessAndAdmin(
            m_address->text().trimmed(), m_businessName->text().trimmed(), m_category, m_country,
            m_currencyCode, typedEmail, password, m_phone->text().trimmed());
        // The upload uses only locals, so a business that was created still gets its logo if the
        // screen has been destroyed. The screen is needed just for the message, and a failed
        // upload does not stop the credentials from being shown.
        if (logoPath) {
            const bool uploaded =
                co_await service.updateBusinessLogoWithRetries(result.businessId, *logoPath);
            if (!uploaded && self)
                SnackBar::show(this, tr("Business created but logo upload failed. You can upload it later."));
        }
        // From here on members and a parent for the dialog are needed, so the coroutine ends if
        // the screen is gone.
        if (!self) co_return;
        co_await showCredentials(result, typedEmail, password);
    } catch (...) {
        if (self) SnackBar::show(this, tr("Registration failed: ") + errorText(std::current_exception()));
    }
}

// The result may be passed by reference because _register() owns it and stays suspended until this
// coroutine finishes. A caller that did not await it would leave the reference dangling.
QCoro::Task<> BusinessRegistrationScreen::showCredentials(const RegistrationResult& result,
                                                          QString typedEmail, QString password) {
    QPointer<BusinessRegistrationScreen> self(this);
    // The address reported by the service wins over the typed one, and an empty one means the
    // typed address is used. If the two differ, the dialog adds its note about the replaced
    // e-mail, and the sign-in uses the address shown there.
    const QString adminEmail = result.adminEmail.isEmpty() ? typedEmail : result.adminEmail;
    // The dialog is a child of the screen and is deleted with it, possibly during the wait. The
    // QPointer then turns null, which prevents a second delete below.
    QPointer<CredentialsDialog> dialog =
        new CredentialsDialog(result.businessCode, adminEmail, password, adminEmail != typedEmail, this);
    co_await execAsync(dialog);
    if (dialog) dialog->deleteLater();
    if (!self) co_return;
    co_await _autoLogin(result.businessCode, adminEmail, password);
}

// The strings are taken by value, so the coroutine's frame holds its own copies for as long as the
// sign-in runs.
QCoro::Task<> BusinessRegistrationScreen::_autoLogin(QString businessCode, QString adminEmail,
                                                     QString password) {
    QPointer<BusinessRegistrationScreen> self(this);
    const bool signedIn = co_await m_context.auth.login(businessCode, adminEmail, password);
    // Navigation needs both a successful sign-in and a living screen. A sign-in that returns false
    // leaves the stack as it is.
    if (signedIn && self) Navigator::of(this)->replaceAllNamed(QStringLiteral("/home"));
}
