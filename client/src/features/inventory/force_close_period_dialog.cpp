/*
 * Extends the confirmation dialog with an explanation and a coloured warning placed right under
 * its message. The base class builds the layout and buttons first; this constructor then finds and
 * adds to them.
 */
#include "features/inventory/force_close_period_dialog.h"

#include <QBoxLayout>
#include <QLabel>

ForceClosePeriodDialog::ForceClosePeriodDialog(QWidget* parent)
    : ConfirmDialog(parent, tr("Force Close Stock Period"),
                    tr("There appears to be an open stock period that you cannot see."), tr("Force Close"),
                    tr("Cancel")) {
    // Already created by the base constructor and found by object name, so ConfirmDialog must keep
    // that name.
    auto* message = findChild<QLabel*>(QStringLiteral("confirmMessage"));
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);

    auto* explanation =
        new QLabel(tr("This can happen if a period was created but not properly closed."), this);
    explanation->setObjectName(QStringLiteral("forceCloseExplanation"));
    explanation->setWordWrap(true);
    auto* warning = new QLabel(tr("Force closing will close all open periods for this branch."), this);
    warning->setObjectName(QStringLiteral("forceCloseWarning"));
    warning->setWordWrap(true);
    warning->setStyleSheet(QStringLiteral("color: #E65100;"));
    auto* column = qobject_cast<QBoxLayout*>(layout());
    // With the message at index 2, the explanation goes to 3 and the warning to 4.
    const int at = column->indexOf(message) + 1;
    column->insertWidget(at, explanation);
    column->insertWidget(at + 1, warning);
    setDestructive();
}
