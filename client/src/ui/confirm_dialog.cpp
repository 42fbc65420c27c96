/*
 * Builds a question with two buttons and offers two ways to wait for the answer: ask() blocks in
 * exec(), while askAsync() suspends a coroutine until the dialog has finished. The button box
 * turns either button into accept() or reject(), and only the Accepted result counts as a yes.
 */
#include "ui/confirm_dialog.h"

#include "ui/dialog_async.h"
#include "ui/form_helpers.h"
#include "ui/theme.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

ConfirmDialog::ConfirmDialog(QWidget* parent, const QString& title, const QString& text,
                             const QString& confirmText, const QString& cancelText)
    : QDialog(parent) {
    setObjectName(QStringLiteral("confirmDialog"));
    setWindowTitle(title);
    setModal(true);

    QLabel* heading = dialogHeading(title, QStringLiteral("confirmTitle"), this);

    auto* message = new QLabel(text, this);
    message->setObjectName(QStringLiteral("confirmMessage"));
    // Names put into the message may contain markup characters; plain text shows them as typed.
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(this);
    // Flat before it joins the box: style sheets read the property when the button is polished.
    m_cancel = new QPushButton(cancelText);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setFlat(true);
    buttons->addButton(m_cancel, QDialogButtonBox::RejectRole);
    m_confirm = buttons->addButton(confirmText, QDialogButtonBox::AcceptRole);
    m_confirm->setObjectName(QStringLiteral("confirmButton"));
    m_confirm->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(16);
    layout->addWidget(heading);
    layout->addWidget(message);
    layout->addWidget(buttons);
    setMinimumWidth(320);
}

void ConfirmDialog::setDestructive() {
    m_confirm->setDefault(false);
    // Push buttons in a dialog are auto-default and would become the default again on gaining
    // focus, so clearing the default flag alone is not enough.
    m_confirm->setAutoDefault(false);
    m_confirm->setStyleSheet(QStringLiteral("background: %1; color: white;").arg(Theme::danger().name()));
    m_cancel->setAutoDefault(true);
    m_cancel->setDefault(true);
    m_cancel->setFocus();
}

bool ConfirmDialog::ask(QWidget* parent, const QString& title, const QString& text,
                        const QString& confirmText, const QString& cancelText) {
    ConfirmDialog dialog(parent, title, text, confirmText, cancelText);
    return dialog.exec() == QDialog::Accepted;
}

// The strings are taken by value because the coroutine can outlive the caller's own copies.
QCoro::Task<bool> ConfirmDialog::askAsync(QWidget* parent, QString title, QString text, QString confirmText,
                                          QString cancelText) {
    QPointer<ConfirmDialog> dialog = new ConfirmDialog(parent, title, text, confirmText, cancelText);
    const int result = co_await execAsync(dialog);
    // The dialog is a child of `parent` and dies with it, which empties the QPointer during the
    // wait; otherwise it is deleted here through the event loop.
    if (dialog) dialog->deleteLater();
    co_return result == QDialog::Accepted;
}
