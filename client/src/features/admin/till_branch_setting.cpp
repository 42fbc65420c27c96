/*
 * Keeps a combo box in step with the branch that the shared till state says this device sells
 * from. Control runs both ways: the user's choice is passed to the till state, and a change
 * signalled there moves the selection. m_filling marks selections made by code, which must not
 * count as a choice.
 */
#include "features/admin/till_branch_setting.h"

#include "app/app_context.h"
#include "core/async/attempt.h"
#include "core/services/pocketbase_service.h"
#include "providers/auth_provider.h"
#include "ui/snack_bar.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

TillBranchSetting::TillBranchSetting(AppContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    setObjectName(QStringLiteral("tillBranchSetting"));
    auto* label = new QLabel(tr("This till sells from"), this);
    m_branch = new QComboBox(this);
    m_branch->setObjectName(QStringLiteral("tillBranchSelect"));
    label->setBuddy(m_branch);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->addWidget(label);
    row->addWidget(m_branch, 1);
    connect(m_branch, &QComboBox::activated, this, &TillBranchSetting::choose);
    connect(&m_context.till, &TillStock::changed, this, [this] {
        const std::optional<QString> till = m_context.till.branchId();
        // A till without a branch, or one whose branch is not listed, gives -1 and leaves the
        // selection alone.
        const int index = till ? m_branch->findData(*till) : -1;
        if (index >= 0 && index != m_branch->currentIndex()) {
            m_filling = true;
            m_branch->setCurrentIndex(index);
            m_filling = false;
        }
    });
    reload();
}

QCoro::Task<void> TillBranchSetting::reload() {
    const std::optional<QString> businessId = m_context.auth.businessId();
    if (!businessId) co_return;
    QPointer<TillBranchSetting> self(this);
    const Outcome<QList<BackendRecord>> read = co_await attempt(m_context.service.getBranches(*businessId));
    if (!self) co_return;
    if (!read) qWarning().noquote() << QStringLiteral("Could not load branches: ") + read.errorText();
    // When the read fails, the list comes from the branches the service has saved, so a till can
    // still be set.
    const QList<BackendRecord> branches = read ? *read : m_context.service.savedBranches(*businessId);
    m_filling = true;
    m_branch->clear();
    for (const BackendRecord& branch : branches)
        if (branch.getBool(QStringLiteral("is_active")))
            m_branch->addItem(branch.getString(QStringLiteral("branch_name")), branch.id());
    m_filling = false;
    // Runs after the list is filled, so that a branch the till state reports now can be found
    // among the items.
    co_await m_context.till.refresh();
    if (!self) co_return;
    const std::optional<QString> till = m_context.till.branchId();
    const int index = till ? m_branch->findData(*till) : -1;
    m_filling = true;
    if (index >= 0) m_branch->setCurrentIndex(index);
    m_filling = false;
}

void TillBranchSetting::choose(int index) {
    // Returns while the code itself is filling or selecting, so that neither is stored or
    // announced as the user's choice.
    if (m_filling || index < 0) return;
    m_context.till.chooseBranch(m_branch->itemData(index).toString(), m_branch->itemText(index));
    SnackBar::show(this, tr("This till now sells from %1").arg(m_branch->itemText(index)));
}
