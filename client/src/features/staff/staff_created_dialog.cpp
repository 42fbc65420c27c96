/*
 * Presents a new account's sign-in details in one selectable text with an OK button. The
 * constructor only lays out the dialog; the wording comes from message(), which is static and so
 * can be used without opening a window.
 */
#include "features/staff/staff_created_dialog.h"

#include "ui/form_helpers.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

StaffCreatedDialog::StaffCreatedDialog(const QString& name, const QString& businessCode,
                                       const QString& typedEmail, const QString& accountEmail,
                                       const QString& password, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("staffCreatedDialog"));
    setWindowTitle(tr("Staff Created"));
    setModal(true);
    setMinimumWidth(400);

    QLabel* title = dialogHeading(tr("Staff Created"), QStringLiteral("staffCreatedTitle"), this);

    auto* text = new QLabel(message(name, businessCode, typedEmail, accountEmail, password), this);
    text->setObjectName(QStringLiteral("staffCreatedText"));
    // Plain text keeps the line breaks of message() and shows characters such as "<" in a name or
    // password exactly as they are.
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // The box creates this button itself, so it is fetched to be named and labelled. Its standard
    // role makes the box emit accepted().
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("staffCreatedOkButton"));
    ok->setText(tr("OK"));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addSpacing(8);
    layout->addWidget(text);
    layout->addSpacing(12);
    layout->addWidget(buttons);
}

// Builds one "label: value" line per detail, leaving out the business code if it is empty, then a
// blank line and the closing notice.
QString StaffCreatedDialog::message(const QString& name, const QString& businessCode,
                                    const QString& typedEmail, const QString& accountEmail,
                                    const QString& password) {
    QString text = tr("Name: ") + name + QLatin1Char('\n');
    if (!businessCode.isEmpty()) text += tr("Business Code: ") + businessCode + QLatin1Char('\n');
    text += tr("Email: ") + accountEmail + QLatin1Char('\n') + tr("Password: ") + password +
            QStringLiteral("\n\n");
    // Addresses that differ only in letter case count as the same and add no note. Both are filled
    // in by a single arg() call, so a "%2" inside the typed address is not mistaken for a
    // placeholder.
    if (accountEmail.compare(typedEmail, Qt::CaseInsensitive) != 0)
        text += tr("%1 is already used by another business, so this account signs in with %2.")
                    .arg(typedEmail, accountEmail) +
                QStringLiteral("\n\n");
    return text + tr("Please share this password with the staff member. It will not be shown again.");
}
