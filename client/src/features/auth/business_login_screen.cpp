/*
 * Collects business code, e-mail and password and signs in through the session. The button's
 * action validates the fields, waits for the answer and then opens the home screen or shows the
 * error. m_signingIn is set for as long as an attempt belongs to this screen; closing or
 * destroying the screen during that time abandons the login. The coroutine looks at the same flag
 * after its wait, so a late answer does not move the user to another screen.
 */
#include "features/auth/business_login_screen.h"

#include "app/app_context.h"
#include "core/services/pocketbase_service.h"
#include "features/auth/form_field.h"
#include "features/auth/password_reset_dialog.h"
#include "providers/auth_provider.h"
#include "ui/busy_button.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

BusinessLoginScreen::BusinessLoginScreen(AppContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    setObjectName(QStringLiteral("businessLoginScreen"));
    setWindowTitle(tr("Sign In to ZANO POS"));

    auto* form = new QWidget;
    form->setMaximumWidth(440);
    m_businessCode =
        new FormField(QStringLiteral("businessCodeInput"), tr("Business Code (e.g. BOU-7G3K9)"), form);
    m_businessCode->setValidator(&FormField::required);
    m_email = new FormField(QStringLiteral("emailInput"), tr("Email"), form);
    m_email->setValidator(&FormField::validEmail);
    m_email->input()->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_password = new FormField(QStringLiteral("passwordInput"), tr("Password"), form);
    m_password->setValidator(&FormField::required);
    m_password->makePassword();

    auto* forgot = new QPushButton(tr("Forgot password?"), form);
    forgot->setObjectName(QStringLiteral("forgotPasswordButton"));
    forgot->setFlat(true);
    connect(forgot, &QPushButton::clicked, this, &BusinessLoginScreen::openPasswordReset);

    // A till that one shop uses every day need not be told its code at each sign-in.
    m_rememberCode = new QCheckBox(tr("Remember business code"), form);
    m_rememberCode->setObjectName(QStringLiteral("rememberBusinessCodeCheck"));
    // A remembered code also ticks the box, so signing in again keeps it unless the user clears
    // the tick.
    if (const std::optional<QString> remembered = m_context.service.rememberedBusinessCode()) {
        m_businessCode->input()->setText(*remembered);
        m_rememberCode->setChecked(true);
    }

    m_signIn = new BusyButton(tr("Sign In"), form);
    m_signIn->setObjectName(QStringLiteral("signInButton"));
    m_signIn->setMinimumHeight(40);
    // The task is returned to the button and not started on the side, so the button's action lasts
    // as long as the sign-in does.
    m_signIn->setAction([this] { return signIn(); });

    auto* formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(12);
    formLayout->addWidget(m_businessCode);
    formLayout->addWidget(m_email);
    formLayout->addWidget(m_password);
    auto* options = new QHBoxLayout;
    options->addWidget(m_rememberCode);
    options->addStretch();
    options->addWidget(forgot);
    formLayout->addLayout(options);
    formLayout->addWidget(m_signIn);

    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(16, 16, 16, 16);
    pageLayout->addStretch();
    auto* centred = new QHBoxLayout;
    centred->addStretch(1);
    // With stretches of 1, 100 and 1 the form takes nearly all the width until it reaches its
    // maximum of 440; the rest goes to the sides. Of 768 pixels, 328 are left over, 164 on each
    // side.
    centred->addWidget(form, 100);
    centred->addStretch(1);
    pageLayout->addLayout(centred);
    pageLayout->addStretch();
    form->setMinimumWidth(320);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    for (FormField* field : {m_businessCode, m_email, m_password})
        connect(field->input(), &QLineEdit::returnPressed, m_signIn, [this] {
            // Return must not start a sign-in while the button is disabled, for instance while the
            // session is loading.
            if (m_signIn->isEnabled()) m_signIn->click();
        });
    setTabOrder(m_businessCode->input(), m_email->input());
    setTabOrder(m_email->input(), m_password->input());
    setTabOrder(m_password->input(), m_rememberCode);
    setTabOrder(m_rememberCode, forgot);
    setTabOrder(forgot, m_signIn);

    connect(&m_context.auth, &AuthProvider::changed, this, &BusinessLoginScreen::followSessionLoading);
    // The signal reports later changes alone, so the present state is applied once by hand.
    followSessionLoading();
    // Puts the focus on the first field still to be filled: the e-mail when the code was
    // remembered, otherwise the code.
    setFocusProxy(m_rememberCode->isChecked() ? m_email->input() : m_businessCode->input());
}

// Covers a screen destroyed without a close signal. After onScreenClosed() the flag is already
// false, so the login is not abandoned twice.
BusinessLoginScreen::~BusinessLoginScreen() {
    if (m_signingIn) m_context.auth.abandonLogin();
}

// The navigator reports each closed screen, so others are ignored. Clearing the flag is also what
// tells the waiting signIn() that the user has left.
void BusinessLoginScreen::onScreenClosed(QWidget* screen) {
    if (screen != this || !m_signingIn) return;
    m_signingIn = false;
    m_context.auth.abandonLogin();
}

// A busy button is left alone, so that a session change during this screen's own attempt does not
// enable it early.
void BusinessLoginScreen::followSessionLoading() {
    if (!m_signIn->isBusy()) m_signIn->setEnabled(!m_context.auth.isLoading());
}

QCoro::Task<> BusinessLoginScreen::signIn() {
    if (!validateAll({m_businessCode, m_email, m_password})) co_return;
    QPointer<BusinessLoginScreen> self(this);
    AuthProvider& auth = m_context.auth;
    m_signingIn = true;
    // Leaving the screen (Back, Escape) gives the sign-in up at once, before an answer can land.
    if (Navigator* navigator = Navigator::of(this))
        connect(navigator, &Navigator::screenClosed, this, &BusinessLoginScreen::onScreenClosed,
                Qt::UniqueConnection);
    const bool signedIn = co_await auth.login(m_businessCode->text().trimmed(), m_email->text().trimmed(),
                                              m_password->text().trimmed());
    if (!self) co_return;
    // The flag was set before the wait, so finding it false means the screen was closed meanwhile
    // though not yet destroyed. It is read before being reset, and the result is then dropped
    // without a message.
    const bool left = !m_signingIn;
    m_signingIn = false;
    if (left) co_return;
    if (signedIn) {
        // Stored after a success alone, so a mistyped code is not remembered. It is kept in
        // capitals: "bou-7g3k9" becomes "BOU-7G3K9". With the box unticked, a null string is
        // passed in place of the code.
        m_context.service.setRememberedBusinessCode(
            m_rememberCode->isChecked() ? m_businessCode->text().trimmed().toUpper() : QString());
        Navigator::of(this)->replaceAllNamed(QStringLiteral("/home"));
        co_return;
    }
    SnackBar::show(this, auth.errorMessage().value_or(tr("Login failed")));
}

void BusinessLoginScreen::openPasswordReset() {
    auto* dialog = new PasswordResetDialog(m_context.service, this);
    // open() returns at once, so the dialog has to outlive this function. It lives on the heap and
    // deletes itself when closed; without the attribute, closed dialogs would pile up until the
    // screen is destroyed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}
