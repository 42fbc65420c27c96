/*
 * Builds a modal question whose answer is the dialog's result code: Delete accepts, everything
 * else rejects. Everything is set up in the constructor, and the dialog deletes no branch itself;
 * the caller reads the result and acts on it.
 */
#include "features/admin/delete_branch_dialog.h"

#include "ui/form_helpers.h"
#include "ui/theme.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Plain text keeps Qt from guessing at rich text, so characters such as < are shown as they are.
// Wrapping lets long translations grow downwards instead of widening the dialog.
QLabel* makeText(QWidget* parent, const QString& objectName, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

DeleteBranchDialog::DeleteBranchDialog(const QString& branchName, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("deleteBranchDialog"));
    const QString title = tr("Delete Branch: ") + branchName + QLatin1Char('?');
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(420);

    QLabel* heading = dialogHeading(title, QStringLiteral("deleteBranchTitle"), this);

    QLabel* text =
        makeText(this, QStringLiteral("deleteBranchText"),
                 tr("This will permanently delete this branch and all its associated stock records."));
    QLabel* warning = makeText(this, QStringLiteral("deleteBranchWarning"),
                               tr("⚠️ Make sure you have consolidated stock to another branch first."));
    warning->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(Theme::danger().name()));
    // The number is not counted: deleting the branch frees its items whatever their count.
    QLabel* itemsNote =
        makeText(this, QStringLiteral("deleteBranchItemsNote"), tr("Items assigned to this branch: 0"));
    QFont smallFont = itemsNote->font();
    // Scales from the label's own font, so the note stays smaller at whatever base size is in use:
    // 10 points become 8.5.
    smallFont.setPointSizeF(smallFont.pointSizeF() * 0.85);
    itemsNote->setFont(smallFont);

    // A destructive question: the platform's button order, and Cancel is the default button.
    auto* buttons = new QDialogButtonBox(this);
    auto* cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setFlat(true);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    QPushButton* confirm = buttons->addButton(tr("Delete"), QDialogButtonBox::DestructiveRole);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    confirm->setStyleSheet(QStringLiteral("background: %1; color: white;").arg(Theme::danger().name()));
    // Push buttons in a dialog are auto-default, so Delete would become the default on getting the
    // focus. With this off, Enter presses Cancel even while Delete has the focus; Space still
    // presses Delete.
    confirm->setAutoDefault(false);
    cancel->setDefault(true);
    // A button with the destructive role makes the button box emit neither accepted() nor
    // rejected(), so its click is connected to accept() directly. Cancel has the reject role and
    // comes through the box.
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addSpacing(4);
    layout->addWidget(text);
    layout->addWidget(warning);
    layout->addWidget(itemsNote);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    cancel->setFocus();
}
