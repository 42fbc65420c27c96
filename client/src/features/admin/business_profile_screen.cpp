/*
 * Shows the business details held by the session in an editable form and writes them back. The
 * constructor builds the form from the session's values and then follows the session's change
 * signal for the logo alone. Picking a logo just remembers a path; nothing is uploaded until
 * saving. Saving checks the name, copies the input, and runs the profile update, the optional logo
 * upload and the session refresh one after another. Success closes the screen, while an error
 * leaves it open with the input intact for another try.
 */
#include "features/admin/business_profile_screen.h"

#include "core/async/attempt.h"
#include "core/platform/image_picker.h"
#include "core/services/pocketbase_service.h"
#include "providers/auth_provider.h"
#include "ui/busy_button.h"
#include "ui/copyable_text.h"
#include "ui/form_helpers.h"
#include "ui/icons.h"
#include "ui/navigator.h"
#include "ui/platform/platform.h"
#include "ui/remote_image.h"
#include "ui/snack_bar.h"

#include <QFormLayout>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kLogoHeight = 100;
constexpr int kPickQuality = 80;

QLineEdit* makeInput(QWidget* parent, const QString& objectName, const QString& text) {
    auto* input = new QLineEdit(text, parent);
    input->setObjectName(objectName);
    return input;
}

// Built outside the coroutine: g++ 12 mishandles braced QJsonObject literals inside coroutines.
QJsonObject profileFields(const QString& name, const QString& phone, const QString& address,
                          const QString& email) {
    // All four keys are sent each time, so clearing a field is saved too: an emptied phone goes
    // out as an empty string and not as an absent key.
    return QJsonObject{{QStringLiteral("business_name"), name},
                       {QStringLiteral("phone"), phone},
                       {QStringLiteral("address"), address},
                       {QStringLiteral("email"), email}};
}

}  // namespace

// buildForm() must come first, because showCurrentLogo() uses the image widget it creates. The
// direct call shows the logo the session has already; the connection covers later changes.
BusinessProfileScreen::BusinessProfileScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent)
    : QWidget(parent), m_service(service), m_auth(auth) {
    setObjectName(QStringLiteral("businessProfileScreen"));
    setWindowTitle(tr("Business Profile"));
    buildForm();
    showCurrentLogo();
    // Only the logo follows the session. The text fields are filled once, so a session change
    // while the user is typing does not overwrite the edits.
    connect(&m_auth, &AuthProvider::changed, this, &BusinessProfileScreen::showCurrentLogo);
}

void BusinessProfileScreen::buildForm() {
    auto* title = new QLabel(tr("Business Profile"), this);
    title->setObjectName(QStringLiteral("screenTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSize(16);
    titleFont.setBold(true);
    title->setFont(titleFont);

    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    m_logo = new RemoteImage(form);
    m_logo->setObjectName(QStringLiteral("businessLogoImage"));
    m_logo->setTargetHeight(kLogoHeight);
    // Set before the constructor gives the image its first source, so that the first request
    // already goes through the service's network manager.
    m_logo->setNetworkAccessManager(m_service.serverNetwork());
    column->addWidget(m_logo, 0, Qt::AlignHCenter);

    m_changeLogo = new QPushButton(Icons::named(Icon::Image, Qt::white), tr("Change Logo"), form);
    m_changeLogo->setObjectName(QStringLiteral("changeLogoButton"));
    connect(m_changeLogo, &QPushButton::clicked, this, [this] { _pickLogo(); });
    column->addWidget(m_changeLogo, 0, Qt::AlignHCenter);

    m_name = makeInput(form, QStringLiteral("businessNameInput"), m_auth.businessName().value_or(QString()));
    m_nameError = new QLabel(tr("Required"), form);
    m_nameError->setObjectName(QStringLiteral("businessNameError"));
    m_nameError->setStyleSheet(QStringLiteral("color: #D32F2F;"));
    // Hidden until validateForm() finds the name empty.
    m_nameError->hide();
    m_phone =
        makeInput(form, QStringLiteral("businessPhoneInput"), m_auth.businessPhone().value_or(QString()));
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    m_address =
        makeInput(form, QStringLiteral("businessAddressInput"), m_auth.businessAddress().value_or(QString()));
    m_email =
        makeInput(form, QStringLiteral("businessEmailInput"), m_auth.businessEmail().value_or(QString()));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    // textEdited fires for typing but not for setText(), so the message goes away as soon as the
    // user starts to correct the name. The name is not checked again until the next save.
    connect(m_name, &QLineEdit::textEdited, m_nameError, &QWidget::hide);

    auto* card = new QFrame(form);
    card->setObjectName(QStringLiteral("profileFormCard"));
    card->setStyleSheet(
        QStringLiteral("QFrame#profileFormCard { background: white; border: 1px solid #E0E0E0; "
                       "border-radius: 8px; }"));
    auto* fields = new QFormLayout(card);
    fields->setContentsMargins(16, 16, 16, 16);
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // The code staff sign in with; it cannot be changed.
    m_businessCode =
        new CopyableText(QStringLiteral("businessCodeText"), QString(), tr("Business code copied"), card);
    m_businessCode->setText(m_auth.businessCode().value_or(QString()));
    fields->addRow(tr("Business Code"), m_businessCode);
    fields->addRow(tr("Business Name *"), m_name);
    fields->addRow(QString(), m_nameError);
    fields->addRow(tr("Phone"), m_phone);
    fields->addRow(tr("Address"), m_address);
    fields->addRow(tr("Email"), m_email);
    column->addWidget(card);

    m_save = new BusyButton(tr("Save Changes"), form);
    m_save->setObjectName(QStringLiteral("saveProfileButton"));
    m_save->setMinimumHeight(40);
    m_save->setAction([this]() -> QCoro::Task<> { co_await _save(); });
    column->addWidget(m_save);
    column->addStretch();

    // Return in one of the fields saves through the button. The business code is left out, being
    // no input.
    submitOnReturn({m_name, m_phone, m_address, m_email}, m_save);
    setTabOrder(m_changeLogo, m_name);
    setTabOrder(m_name, m_phone);
    setTabOrder(m_phone, m_address);
    setTabOrder(m_address, m_email);
    setTabOrder(m_email, m_save);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("businessProfileScroll"));
    // Lets the form grow to the width of the viewport; without it the form would stay at its own
    // size hint inside the scroll area.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(form);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* header = new QVBoxLayout;
    header->setContentsMargins(16, 12, 16, 0);
    header->addWidget(title);
    layout->addLayout(header);
    layout->addWidget(scroll, 1);
}

// Shows the logo the session knows, not a picked file. Before saving, a pick is visible just in
// the button's caption; the session refresh in _save() is what can bring a new address here.
void BusinessProfileScreen::showCurrentLogo() {
    m_logo->setSource(m_auth.businessLogoUrl().value_or(QString()));
}

void BusinessProfileScreen::updateLogoButton() {
    m_changeLogo->setText(m_pickedLogoPath ? tr("Replace Logo") : tr("Change Logo"));
}

// Sets the message both ways, so a corrected name also hides it. A name of spaces alone counts as
// empty, in line with _save(), which sends the trimmed text.
bool BusinessProfileScreen::validateForm() {
    const bool nameGiven = !m_name->text().trimmed().isEmpty();
    m_nameError->setVisible(!nameGiven);
    return nameGiven;
}

// Remembers the picked file for _save(). Picking again replaces the earlier path, and a picker
// that returns no path leaves the earlier pick in place.
QCoro::Task<void> BusinessProfileScreen::_pickLogo() {
    QPointer<BusinessProfileScreen> self(this);
    // The picker may stay open for long, so the screen is checked before the member is written.
    const std::optional<QString> path = co_await Platform::imagePicker().pickImage(kPickQuality);
    if (!self || !path) co_return;
    m_pickedLogoPath = *path;
    updateLogoButton();
}

QCoro::Task<void> BusinessProfileScreen::_save() {
    // The flag turns away a second call while one is pending, also when _save() is called directly
    // and not through the button. It is tested first, so such a call does not touch the error
    // message.
    if (m_isSaving || !validateForm()) co_return;
    QPointer<BusinessProfileScreen> self(this);
    m_isSaving = true;
    // Id, fields and logo path are copied before the first wait. Edits or a new pick made while
    // saving therefore do not mix into the request under way.
    const QString businessId = m_auth.businessId().value_or(QString());
    const QJsonObject fields = profileFields(m_name->text().trimmed(), m_phone->text().trimmed(),
                                             m_address->text().trimmed(), m_email->text().trimmed());
    const std::optional<QString> logoPath = m_pickedLogoPath;
    // The steps may go on after the screen has closed: they reach the service and the session,
    // never the screen.
    PocketBaseService& service = m_service;
    AuthProvider& auth = m_auth;
    // The references point to locals of this coroutine, which stay alive because it waits for the
    // lambda to finish. The order matters: the refresh comes last so that it reads what the first
    // two steps wrote. A step that throws skips the rest, so after a failed logo upload the text
    // fields are already stored, and saving again writes them once more.
    const auto saved = co_await attempt([&]() -> QCoro::Task<> {
        co_await service.updateBusinessProfile(businessId, fields);
        if (logoPath) co_await service.updateBusinessLogo(businessId, *logoPath);
        co_await auth.refreshBusinessDetails();
    });
    if (!self) co_return;
    // Cleared before the result is looked at, so that an error does not block the next try.
    m_isSaving = false;
    if (!saved) {
        SnackBar::show(this, tr("Error: ") + saved.errorText());
        co_return;
    }
    SnackBar::show(this, tr("Business profile updated"));
    // Without a navigator around it, the screen simply stays open after the message.
    if (Navigator* navigator = Navigator::of(this)) navigator->pop();
}
