/*
 * Builds a small modal form around one text field, with its title, label and input hints chosen by
 * the kind passed in. The kind is read only while the form is built; from then on the dialog keeps
 * just the field. The caller runs the dialog, checks that it ended with Accepted and then reads
 * the trimmed text back.
 */
#include "features/cart/customer_contact_dialog.h"

#include "ui/held_key_guard.h"
#include "ui/theme.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CustomerContactDialog::CustomerContactDialog(Kind kind, QWidget* parent)
    : QDialog(parent), m_input(new QLineEdit(this)) {
    const bool email = kind == Kind::Email;
    setObjectName(QStringLiteral("customerContactDialog"));
    setWindowTitle(email ? tr("Email Receipt") : tr("WhatsApp Receipt"));
    setModal(true);
    HeldKeyGuard::install(this);

    auto* label =
        new QLabel(email ? tr("Customer email") : tr("Customer phone number (e.g., 2547XXXXXXX)"), this);
    label->setBuddy(m_input);
    m_input->setObjectName(QStringLiteral("customerContactInput"));
    // Hints steer an on-screen keyboard and don't filter what a hardware keyboard types, so
    // contact() promises trimmed text, not a well-formed address or number.
    m_input->setInputMethodHints(email ? Qt::ImhEmailCharactersOnly : Qt::ImhDialableCharactersOnly);
    auto* helper = new QLabel(tr("Include country code without leading +"), this);
    helper->setObjectName(QStringLiteral("customerContactHelper"));
    helper->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::secondaryText().name()));
    // A hidden widget takes no room in the layout, so the helper is added for both kinds and seen
    // only for phone numbers.
    helper->setVisible(!email);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("customerContactCancelButton"));
    QPushButton* send = buttons->addButton(tr("Send"), QDialogButtonBox::AcceptRole);
    send->setObjectName(QStringLiteral("customerContactSendButton"));
    send->setDefault(true);
    // textChanged does not fire for the empty text the field starts with, so the button must be
    // disabled by hand here. After that each edit decides: "a" enables it, "  " trims to nothing
    // and disables it again.
    send->setEnabled(false);
    connect(m_input, &QLineEdit::textChanged, send,
            [send](const QString& text) { send->setEnabled(!text.trimmed().isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_input);
    layout->addWidget(helper);
    layout->addWidget(buttons);
    setMinimumWidth(380);
}

QString CustomerContactDialog::contact() const {
    // Trims the same way as the check behind "Send", so text that enabled the button is not empty
    // here.
    return m_input->text().trimmed();
}
