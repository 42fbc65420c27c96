/*
 * Lays out a dialog with one input and runs its request as a coroutine behind the Send button.
 * send() trims the address, waits for the service, turns either success or an exception into one
 * message, then shows it and accepts the dialog. The dialog and its parent may both be destroyed
 * during the wait, so what follows it reaches them only through guarded pointers.
 */
#include "features/auth/password_reset_dialog.h"

#include "core/errors/error_text.h"
#include "core/services/pocketbase_service.h"
#include "ui/busy_button.h"
#include "ui/form_helpers.h"
#include "ui/snack_bar.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

PasswordResetDialog::PasswordResetDialog(PocketBaseService& service, QWidget* parent)
    : QDialog(parent),
      m_service(service),
      m_email(new QLineEdit(this)),
      m_send(new BusyButton(tr("Send"), this)) {
    setObjectName(QStringLiteral("passwordResetDialog"));
    setWindowTitle(tr("Reset Password"));
    setMinimumWidth(380);

    QLabel* title = dialogHeading(tr("Reset Password"), QStringLiteral("resetPasswordTitle"), this);
    auto* caption = new QLabel(tr("Your email address"), this);
    caption->setBuddy(m_email);
    m_email->setObjectName(QStringLiteral("resetEmailInput"));
    m_email->setAccessibleName(tr("Your email address"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_email->setMinimumHeight(32);

    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("resetCancelButton"));
    cancel->setFlat(true);
    // Push buttons in a dialog are auto-default unless told otherwise; without this, Cancel would
    // take over as the default while it has the focus.
    cancel->setAutoDefault(false);
    m_send->setObjectName(QStringLiteral("resetSendButton"));
    m_send->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    m_send->setAction([this] { return send(); });

    // The platform's order of the buttons, as in every dialog.
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    buttons->addButton(m_send, QDialogButtonBox::AcceptRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addSpacing(8);
    layout->addWidget(caption);
    layout->addWidget(m_email);
    layout->addSpacing(12);
    layout->addWidget(buttons);
}

QCoro::Task<> PasswordResetDialog::send() {
    const QString email = m_email->text().trimmed();
    // An address of blanks alone is empty once trimmed; the dialog then stays open without a
    // message.
    if (email.isEmpty()) co_return;
    QPointer<PasswordResetDialog> self(this);
    // Read before the wait, while the dialog surely exists to be asked for its parent.
    QPointer<QWidget> owner(parentWidget());
    QString message;
    try {
        co_await m_service.requestPasswordReset(email);
        message = tr("If that email exists, a reset link has been sent.");
    } catch (...) {
        message = tr("Error: ") + errorText(std::current_exception());
    }
    if (owner) SnackBar::show(owner, message);
    // Reached after a failure too: the dialog closes either way, which is why the message goes to
    // the parent.
    if (self) self->accept();
}
