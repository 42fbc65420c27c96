/*
 * Collects a new password and leaves its use to the caller; no account is changed here. "Set
 * Password" runs tryAccept(), which alone accepts the dialog, while "Cancel" rejects it. After
 * acceptance the caller fetches the text with password().
 */
#include "features/staff/set_staff_password_dialog.h"

#include "ui/form_helpers.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SetStaffPasswordDialog::SetStaffPasswordDialog(const QString& staffName, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("setStaffPasswordDialog"));
    setWindowTitle(tr("Set Custom Password"));
    setModal(true);
    setMinimumWidth(380);

    QLabel* title = dialogHeading(tr("Set Custom Password"), QStringLiteral("setPasswordTitle"), this);

    auto* staff = new QLabel(tr("Staff: ") + staffName, this);
    staff->setObjectName(QStringLiteral("setPasswordStaffLabel"));
    // A QLabel otherwise guesses the format, and a name that looks like markup would be rendered
    // instead of shown literally.
    staff->setTextFormat(Qt::PlainText);

    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("newPasswordInput"));
    m_password->setEchoMode(QLineEdit::Password);
    m_confirmation = new QLineEdit(this);
    m_confirmation->setObjectName(QStringLiteral("confirmNewPasswordInput"));
    m_confirmation->setEchoMode(QLineEdit::Password);

    // One text covers both reasons for a refusal. It is hidden until tryAccept() refuses, and goes
    // away again as soon as the user edits either field.
    m_problem = new QLabel(tr("Passwords must match and be at least 8 characters"), this);
    m_problem->setObjectName(QStringLiteral("setPasswordError"));
    m_problem->setStyleSheet(QStringLiteral("color: #D32F2F;"));
    m_problem->setWordWrap(true);
    m_problem->hide();
    for (QLineEdit* input : {m_password, m_confirmation})
        connect(input, &QLineEdit::textEdited, m_problem, &QWidget::hide);

    auto* fields = new QFormLayout;
    fields->addRow(tr("New Password"), m_password);
    fields->addRow(tr("Confirm Password"), m_confirmation);

    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("setPasswordCancelButton"));
    cancel->setFlat(true);
    // Push buttons in a dialog are auto-default and would take Enter when focused. With this off
    // and the other button as default, Enter in a field leads to tryAccept().
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* confirm = new QPushButton(tr("Set Password"), this);
    confirm->setObjectName(QStringLiteral("setPasswordConfirmButton"));
    confirm->setDefault(true);
    connect(confirm, &QPushButton::clicked, this, &SetStaffPasswordDialog::tryAccept);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    buttons->addButton(confirm, QDialogButtonBox::AcceptRole);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(staff);
    layout->addLayout(fields);
    layout->addWidget(m_problem);
    layout->addSpacing(8);
    layout->addWidget(buttons);

    // Fixes the keyboard order, since the button box arranges its buttons by platform convention.
    setTabOrder(m_password, m_confirmation);
    setTabOrder(m_confirmation, confirm);
    setTabOrder(confirm, cancel);
    m_password->setFocus();
}

// Reads the field directly and does not trim it. The text has passed the checks only once the
// dialog was accepted.
QString SetStaffPasswordDialog::password() const {
    return m_password->text();
}

// Length is counted in UTF-16 units: seven letters are refused, eight pass if the confirmation is
// identical, letter case included. A refusal keeps the dialog open with both texts in place.
void SetStaffPasswordDialog::tryAccept() {
    const QString password = m_password->text();
    if (password.size() < kMinimumLength || password != m_confirmation->text()) {
        m_problem->show();
        return;
    }
    accept();
}
