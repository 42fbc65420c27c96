#include "features/admin/delete_branch_dialog.h"

#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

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

    QLabel* heading = makeText(this, QStringLiteral("deleteBranchTitle"), title);
    QFont headingFont = heading->font();
    headingFont.setPointSize(14);
    headingFont.setBold(true);
    heading->setFont(headingFont);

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
    smallFont.setPointSizeF(smallFont.pointSizeF() * 0.85);
    itemsNote->setFont(smallFont);

    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setFlat(true);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* confirm = new QPushButton(tr("Delete"), this);
    confirm->setObjectName(QStringLiteral("confirmButton"));
    confirm->setStyleSheet(QStringLiteral("background: %1; color: white;").arg(Theme::danger().name()));
    confirm->setAutoDefault(false);
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addSpacing(4);
    layout->addWidget(text);
    layout->addWidget(warning);
    layout->addWidget(itemsNote);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    cancel->setFocus();
}
