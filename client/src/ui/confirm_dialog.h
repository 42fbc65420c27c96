#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>

class QPushButton;

// A modal question with a cancel and a confirm button in the platform's order. Escape, the window's
// close button and anything else that dismisses it count as cancel. Enter confirms, except in a
// destructive question (setDestructive), where Cancel is the default button and a slip of the
// Enter key deletes nothing.
//
//   if (!ConfirmDialog::ask(this, tr("Delete item"), tr("Delete “%1”?").arg(name), tr("Delete")))
//       return;
//   if (!co_await ConfirmDialog::askAsync(this, …)) co_return;   // no nested event loop
//
// Object names: "confirmDialog", "confirmTitle", "confirmMessage", "confirmButton", "cancelButton".
class ConfirmDialog : public QDialog {
    Q_OBJECT

public:
    ConfirmDialog(QWidget* parent, const QString& title, const QString& text, const QString& confirmText,
                  const QString& cancelText);

    // Blocks in a nested event loop until answered. Whether the user confirmed.
    static bool ask(QWidget* parent, const QString& title, const QString& text, const QString& confirmText,
                    const QString& cancelText = tr("Cancel"));
    // The same without a nested event loop. False also when `parent` is destroyed meanwhile.
    static QCoro::Task<bool> askAsync(QWidget* parent, QString title, QString text, QString confirmText,
                                      QString cancelText = tr("Cancel"));

    // The confirm button deletes or removes something: Cancel becomes the default button and the
    // confirm button is drawn in the danger colour.
    void setDestructive();

    QPushButton* confirmButton() const { return m_confirm; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QPushButton* m_confirm;
    QPushButton* m_cancel;
};
