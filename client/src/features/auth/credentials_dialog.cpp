/*
 * Shows the credentials as selectable rich text in a modal dialog and finishes only through
 * accept(). Values from outside are escaped before they enter the markup. The caller waits for the
 * dialog to finish before it signs in, so ignoring reject() also holds back that next step.
 */
#include "features/auth/credentials_dialog.h"

#include "ui/form_helpers.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The text is always read as HTML, so callers must escape each value they put in. Selection by
// mouse lets the user copy a credential instead of retyping it.
QLabel* makeLine(QWidget* parent, const QString& objectName, const QString& html) {
    auto* label = new QLabel(html, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::RichText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

}  // namespace

CredentialsDialog::CredentialsDialog(const QString& businessCode, const QString& adminEmail,
                                     const QString& password, bool emailWasReplaced, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("credentialsDialog"));
    setWindowTitle(tr("Business Created Successfully!"));
    setModal(true);
    setMinimumWidth(420);

    QLabel* title =
        dialogHeading(tr("Business Created Successfully!"), QStringLiteral("credentialsTitle"), this);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addSpacing(8);
    layout->addWidget(new QLabel(tr("Please save these credentials:"), this));
    // Only the value is escaped, so the bold tags around it still work.
    layout->addWidget(
        makeLine(this, QStringLiteral("credentialsBusinessCode"),
                 tr("Business Code: ") + QStringLiteral("<b>%1</b>").arg(businessCode.toHtmlEscaped())));
    // This line has no markup of its own, so caption and address are escaped together.
    layout->addWidget(makeLine(this, QStringLiteral("credentialsAdminEmail"),
                               (tr("Admin Email: ") + adminEmail).toHtmlEscaped()));
    // Escaping keeps the password exact on screen: "a<b" goes in as "a&lt;b" and is displayed as
    // typed, where the raw text could be taken for a tag and partly vanish.
    layout->addWidget(makeLine(
        this, QStringLiteral("credentialsAdminPassword"),
        tr("Admin Password: ") +
            QStringLiteral("<b><span style=\"color:#D32F2F\">%1</span></b>").arg(password.toHtmlEscaped())));
    layout->addWidget(makeLine(this, QStringLiteral("credentialsPasswordHint"),
                               QStringLiteral("<span style=\"color:#D32F2F\">%1</span>")
                                   .arg(tr("You will need this password to log in."))));
    // The caller sets this flag when the address in use differs from the typed one; the user must
    // then sign in with the address shown above.
    if (emailWasReplaced) {
        QLabel* note = makeLine(
            this, QStringLiteral("credentialsEmailNote"),
            QStringLiteral("<span style=\"color:#FB8C00\">%1</span>")
                .arg(tr(
                    "⚠️ Note: Your email was already registered. We created a unique email for you.")));
        QFont small = note->font();
        // The size is relative to the label's own font: 10 points become 8.5.
        small.setPointSizeF(small.pointSizeF() * 0.85);
        note->setFont(small);
        layout->addWidget(note);
    }
    layout->addSpacing(12);
    auto* login = new QPushButton(tr("I have saved them → Login"), this);
    login->setObjectName(QStringLiteral("credentialsLoginButton"));
    login->setDefault(true);
    // The button's own signal closes the dialog. The button box only places the button, and its
    // accepted signal is not connected.
    connect(login, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(login, QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);
}

// QDialog sends both Escape and a close request through reject(), so the empty body blocks both.
// Calling the base class here would let the credentials disappear before they were saved.
void CredentialsDialog::reject() {
    // Escape and the window's close button leave the credentials on screen.
}
