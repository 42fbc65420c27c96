#include "features/staff/staff_created_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

StaffCreatedDialog::StaffCreatedDialog(const QString& name, const QString& email, const QString& password,
                                       QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("staffCreatedDialog"));
    setWindowTitle(tr("Staff Created"));
    setModal(true);
    setMinimumWidth(400);

    auto* title = new QLabel(tr("Staff Created"), this);
    QFont titleFont = title->font();
    titleFont.setPointSize(14);
    titleFont.setBold(true);
    title->setFont(titleFont);

    auto* text = new QLabel(message(name, email, password), this);
    text->setObjectName(QStringLiteral("staffCreatedText"));
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setWordWrap(true);

    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName(QStringLiteral("staffCreatedOkButton"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addSpacing(8);
    layout->addWidget(text);
    layout->addSpacing(12);
    layout->addWidget(ok, 0, Qt::AlignRight);
}

QString StaffCreatedDialog::message(const QString& name, const QString& email, const QString& password) {
    return tr("Name: ") + name + QLatin1Char('\n') + tr("Email: ") + email + QLatin1Char('\n') + tr("Password: ") +
           password + QStringLiteral("\n\n") +
           tr("Please share this password with the staff member. It will not be shown again.");
}
