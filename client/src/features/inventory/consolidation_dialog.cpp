/*
 * Shows how stock is spread over the branches, lets the user pick one branch and, after a second
 * confirmation, runs the consolidation callback passed to the constructor. The constructor builds
 * the widgets and ties the danger button's enabled state to the chosen branch. A click runs
 * confirmAndConsolidate(), a coroutine that reads the target, awaits the confirmation and then
 * awaits the callback. The button's busy state is shared with reject(), which refuses to close the
 * dialog while it is set. A failure ends in the error label and leaves the choice in place for
 * another try; success stores the result and accepts.
 */
#include "features/inventory/consolidation_dialog.h"

#include "core/async/attempt.h"
#include "ui/busy_button.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_async.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QJsonArray>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Plain text format keeps branch names and error messages from being read as rich text, so a name
// containing "<b>" appears literally. Word wrap lets long messages grow downwards instead of
// widening the dialog.
QLabel* text(QWidget* parent, const QString& content, const QString& objectName = {}) {
    auto* label = new QLabel(content, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

}  // namespace

ConsolidationDialog::ConsolidationDialog(const QJsonObject& totals, const QList<BackendRecord>& branches,
                                         Consolidate consolidate, QWidget* parent)
    : QDialog(parent), m_consolidateInto(std::move(consolidate)) {
    setObjectName(QStringLiteral("consolidationDialog"));
    setWindowTitle(tr("Consolidate Stock"));
    setModal(true);

    auto* heading = text(this, tr("Consolidate Stock"), QStringLiteral("consolidationTitle"));
    QFont headingFont = heading->font();
    headingFont.setBold(true);
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.25);
    heading->setFont(headingFont);
    auto* intro = text(this, tr("This will move ALL stock from ALL branches into one branch."));
    QFont bold = intro->font();
    bold.setBold(true);
    intro->setFont(bold);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(8);
    layout->addWidget(heading);
    layout->addWidget(intro);
    layout->addWidget(text(this, tr("Current stock distribution:")));
    layout->addWidget(text(this,
                           tr("Total Items: %1").arg(totals.value(QStringLiteral("total_items")).toInteger()),
                           QStringLiteral("consolidationTotalItems")));
    layout->addWidget(text(this,
                           tr("Total Units: %1").arg(totals.value(QStringLiteral("total_units")).toInteger()),
                           QStringLiteral("consolidationTotalUnits")));
    layout->addWidget(text(this, tr("Per Branch:")));
    // A missing or non-array "branches" value gives an empty array, so the heading above simply
    // has no lines below it. Missing numbers read as 0 in the same way.
    const QJsonArray perBranch = totals.value(QStringLiteral("branches")).toArray();
    for (const QJsonValue& value : perBranch) {
        const QJsonObject branch = value.toObject();
        auto* entry = text(this,
                           QStringLiteral("• %1: %2 units (%3 items)")
                               .arg(branch.value(QStringLiteral("branch_name")).toString())
                               .arg(branch.value(QStringLiteral("total_units")).toInteger())
                               .arg(branch.value(QStringLiteral("item_count")).toInteger()),
                           QStringLiteral("consolidationBranchLine"));
        QFont small = entry->font();
        small.setPointSizeF(small.pointSizeF() * 0.9);
        entry->setFont(small);
        layout->addWidget(entry);
    }

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);
    layout->addWidget(text(this, tr("Select target branch for all stock:")));
    m_target = new QComboBox(this);
    m_target->setObjectName(QStringLiteral("targetBranchInput"));
    m_target->setPlaceholderText(tr("Choose a branch"));
    for (const BackendRecord& branch : branches)
        m_target->addItem(branch.getString(QStringLiteral("branch_name")), branch.id());
    // QComboBox selects the first item added to an empty box by itself. Resetting to -1 brings
    // back the placeholder and makes the user choose a target deliberately. This runs before the
    // change handler is connected, so the button's initial state is set separately below.
    m_target->setCurrentIndex(-1);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(tr("Target Branch"), m_target);
    layout->addLayout(form);

    auto* warning = text(this,
                         tr("⚠️ This action is DESTRUCTIVE and CANNOT be undone!") + QLatin1Char('\n') +
                             tr("All stock will be moved to the selected branch."),
                         QStringLiteral("consolidationWarning"));
    warning->setStyleSheet(QStringLiteral("QLabel#consolidationWarning { background: #FFEBEE; color: %1;"
                                          " border: 1px solid %1; border-radius: 6px; padding: 10px; }")
                               .arg(Theme::danger().name()));
    layout->addWidget(warning);
    m_error = text(this, QString(), QStringLiteral("consolidationError"));
    m_error->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::danger().name()));
    m_error->hide();
    layout->addWidget(m_error);

    auto* buttons = new QDialogButtonBox(this);
    auto* cancel = m_cancel = new QPushButton(tr("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setFlat(true);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    m_consolidate = new BusyButton(tr("Consolidate All Stock"));
    // ActionRole neither accepts nor rejects the dialog, so a click leaves it open and the
    // coroutine decides when it closes.
    buttons->addButton(m_consolidate, QDialogButtonBox::ActionRole);
    m_consolidate->setObjectName(QStringLiteral("consolidateAllButton"));
    m_consolidate->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; }"
                       " QPushButton:disabled { background: #E0E0E0; color: #757575; }")
            .arg(Theme::danger().name()));
    m_consolidate->setEnabled(false);
    // Without auto-default the button does not become the default merely by taking focus, so
    // Return does not start the consolidation that way. Cancel holds the default instead.
    m_consolidate->setAutoDefault(false);
    cancel->setDefault(true);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_consolidate->setAction([this] { return confirmAndConsolidate(); });
    // Follows the selection in both directions: a chosen branch with an id enables the button,
    // while an index of -1 or an empty id disables it again.
    connect(m_target, &QComboBox::currentIndexChanged, this, [this] {
        const QString id = targetBranchId();
        qInfo().noquote() << QStringLiteral("📌 Selected branch: ") + id;
        m_consolidate->setEnabled(!id.isEmpty());
    });
    layout->addSpacing(8);
    layout->addWidget(buttons);
    setMinimumWidth(480);
}

// The index is tested first so that "nothing chosen" is an empty string, which both the button's
// enabling and the check in confirmAndConsolidate() rely on.
QString ConsolidationDialog::targetBranchId() const {
    return m_target->currentIndex() < 0 ? QString() : m_target->currentData().toString();
}

QCoro::Task<void> ConsolidationDialog::confirmAndConsolidate() {
    // The target is read once, before the first suspension, so the branch that gets consolidated
    // is the one that was selected when the button was clicked.
    const QString target = targetBranchId();
    if (target.isEmpty()) co_return;
    // The dialog can be destroyed during either co_await. This pointer then turns null, and it
    // must be checked after each await before any member is touched.
    QPointer<ConsolidationDialog> self(this);
    QPointer<ConfirmDialog> confirmation =
        new ConfirmDialog(this, tr("⚠️ Final Confirmation"),
                          tr("Are you ABSOLUTELY sure?\n\nThis will move ALL stock from ALL branches to the "
                             "selected branch.\nThis "
                             "action cannot be undone."),
                          tr("Yes, Consolidate"), tr("No, Cancel"));
    confirmation->setDestructive();
    const int confirmed = co_await execAsync(confirmation);
    // The confirmation is a child of this dialog and goes with it, so it too may already be gone
    // here. Otherwise it is released now rather than staying until the parent is destroyed.
    if (confirmation) confirmation->deleteLater();
    if (!self || confirmed != QDialog::Accepted) co_return;

    m_error->hide();
    // Held until the coroutine leaves this scope, which keeps reject() from closing the dialog
    // during the request. It starts after the confirmation, so declining there needs no undoing,
    // and an error from an earlier try is hidden just before.
    const BusyButton::Busy busy(m_consolidate);
    m_cancel->setEnabled(false);
    const Outcome<QJsonObject> result = co_await attempt(m_consolidateInto(target));
    if (!self) co_return;
    m_cancel->setEnabled(true);
    if (!result) {
        m_error->setText(tr("Error consolidating stock: ") + result.errorText());
        m_error->show();
        co_return;
    }
    // Stored before accept(), so that code reacting to the dialog's acceptance already finds the
    // result. accept() does not go through reject(), so the busy state does not hold it back.
    m_consolidation = *result;
    accept();
}

// Escape and the window's close button arrive here as well as Cancel, so disabling the Cancel
// button alone would not keep the dialog open.
void ConsolidationDialog::reject() {
    if (!m_consolidate->isBusy()) QDialog::reject();
}
