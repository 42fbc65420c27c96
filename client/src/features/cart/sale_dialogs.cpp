/*
 * Builds three modal dialogs that tell how a sale ended: completed, saved offline or failed. Their
 * constructors call setUp() first, because the heading is made from the window title it sets. The
 * completed one offers three buttons; each stores its choice and accepts, so the dialog's result
 * code is the same for all and only the stored choice tells them apart. The other two differ just
 * in their texts and object names and share one layout with a single OK.
 */
#include "features/cart/sale_dialogs.h"

#include "ui/form_helpers.h"
#include "ui/held_key_guard.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel* messageLabel(const QString& text, const QString& objectName, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    // Receipt numbers and failure reasons are shown as they are: a "<b>" in a reason appears as
    // typed, while "\n\n" still makes a blank line.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Lets the user select and copy a receipt number or an error with the mouse.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A wrapping label can shrink to a narrow, tall column; the minimum width keeps the lines
    // readable.
    label->setMinimumWidth(360);
    return label;
}

void setUp(QDialog* dialog, const QString& objectName, const QString& title) {
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    // Only the buttons end it.
    dialog->setWindowFlag(Qt::WindowCloseButtonHint, false);
    HeldKeyGuard::install(dialog);
}

// The heading, `text` and an OK that accepts the dialog.
void addMessageAndOk(QDialog* dialog, const QString& text, const QString& textName, const QString& okName) {
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton(QDialog::tr("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(okName);
    ok->setDefault(true);
    // The OK button has AcceptRole, so the box reports its click as accepted(); no separate
    // connection to the button is needed.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);

    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(dialogHeading(dialog->windowTitle(), QStringLiteral("saleDialogTitle"), dialog));
    layout->addWidget(messageLabel(text, textName, dialog));
    layout->addWidget(buttons);
}

}  // namespace

SaleCompleteDialog::SaleCompleteDialog(const QString& receiptNo, QWidget* parent) : QDialog(parent) {
    setUp(this, QStringLiteral("saleCompleteDialog"), tr("Sale Complete"));
    auto* text = messageLabel(
        tr("Receipt No: ") + receiptNo + QStringLiteral("\n\n") + tr("What would you like to do?"),
        QStringLiteral("saleCompleteText"), this);

    auto* buttons = new QDialogButtonBox(this);
    // Buttons with ActionRole make the box emit neither accepted() nor rejected(), so print and
    // share need their own clicked connections below.
    QPushButton* print = buttons->addButton(tr("Print Receipt"), QDialogButtonBox::ActionRole);
    print->setObjectName(QStringLiteral("printReceiptButton"));
    QPushButton* share = buttons->addButton(tr("Share Receipt"), QDialogButtonBox::ActionRole);
    share->setObjectName(QStringLiteral("shareReceiptButton"));
    QPushButton* ok = buttons->addButton(tr("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("saleCompleteOkButton"));
    // Return presses OK, so the dialog can be left from the keyboard without printing or sharing.
    ok->setDefault(true);
    connect(print, &QPushButton::clicked, this, [this] { choose(Choice::Print); });
    connect(share, &QPushButton::clicked, this, [this] { choose(Choice::Share); });
    // OK is also connected by its own click and not through the box's accepted(), so that all
    // three buttons pass through choose() and none closes the dialog without storing a choice.
    connect(ok, &QPushButton::clicked, this, [this] { choose(Choice::Ok); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(dialogHeading(windowTitle(), QStringLiteral("saleDialogTitle"), this));
    layout->addWidget(text);
    layout->addWidget(buttons);
}

// The choice is stored before accept(), since accept() ends the dialog and code waiting for that
// may read the choice straight away.
void SaleCompleteDialog::choose(Choice choice) {
    m_choice = choice;
    accept();
}

SaleSavedOfflineDialog::SaleSavedOfflineDialog(const QString& receiptNo, QWidget* parent) : QDialog(parent) {
    setUp(this, QStringLiteral("saleSavedOfflineDialog"), tr("Sale Saved Offline"));
    // For receipt number 17 the text reads "Receipt No: 17", a blank line, then the sentence about
    // syncing.
    addMessageAndOk(this,
                    tr("Receipt No: ") + receiptNo + QStringLiteral("\n\n") +
                        tr("This sale will be synced automatically when internet is restored."),
                    QStringLiteral("saleSavedOfflineText"), QStringLiteral("saleSavedOfflineOkButton"));
}

SaleFailedDialog::SaleFailedDialog(const QString& reason, QWidget* parent) : QDialog(parent) {
    setUp(this, QStringLiteral("saleFailedDialog"), tr("Sale Not Completed"));
    // The reason is inserted unchanged after "Sale failed: ", so it should read well as the end of
    // that line. The sentence after it holds only if the caller has left the cart alone and
    // recorded nothing.
    addMessageAndOk(this,
                    tr("Sale failed: ") + reason + QStringLiteral("\n\n") +
                        tr("Nothing was recorded and the cart is as it was."),
                    QStringLiteral("saleFailedText"), QStringLiteral("saleFailedOkButton"));
}
