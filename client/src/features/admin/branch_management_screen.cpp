/*
 * Lists the branches of the signed-in business and lets the user add, switch and delete them. The
 * constructor hands the list screen it derives from a function that turns a record into a row,
 * then registers handlers by button name and starts the first load. Each action is a coroutine
 * that calls the service, reports through a snack bar and, after a success, loads the list again,
 * so the rows come from stored data and are not patched by hand. Code that touches the screen
 * after a wait must first know that the screen still exists.
 */
#include "features/admin/branch_management_screen.h"

#include "core/async/attempt.h"
#include "core/services/pocketbase_service.h"
#include "features/admin/branch_active_switch.h"
#include "features/admin/delete_branch_dialog.h"
#include "providers/auth_provider.h"
#include "ui/busy_button.h"
#include "ui/dialog_async.h"
#include "ui/form_helpers.h"
#include "ui/icons.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QFormLayout>
#include <QFrame>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The row description, the button factory and the click handler refer to the switch by this one
// name. If they differed, the row's switch would no longer match its factory or its handler.
const QString kSwitchName = QStringLiteral("branchActiveSwitch");

QLineEdit* makeInput(QWidget* parent, const QString& objectName, const QString& hint) {
    auto* input = new QLineEdit(parent);
    input->setObjectName(objectName);
    input->setPlaceholderText(hint);
    return input;
}

// A filled circle of `background` with the store icon in white on it.
QPixmap branchAvatar(bool active) {
    // The icon is 20 pixels wide in a 40 pixel circle, so an offset of (40 - 20) / 2 = 10 centres
    // it. Changing the diameter means changing the offset in the drawing call too.
    constexpr int kDiameter = 40;
    QPixmap avatar(kDiameter, kDiameter);
    avatar.fill(Qt::transparent);
    QPainter painter(&avatar);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(active ? Theme::success() : Theme::muted());
    painter.drawEllipse(0, 0, kDiameter, kDiameter);
    painter.drawPixmap(10, 10,
                       Icons::named(active ? Icon::Store : Icon::StoreInactive, Qt::white).pixmap(20, 20));
    return avatar;
}

}  // namespace

// names() and present() are static because they are passed to the base constructor, which runs
// before this object's own members exist. Neither may come to depend on m_service, m_auth or the
// input fields.
BranchManagementScreen::BranchManagementScreen(PocketBaseService& service, AuthProvider& auth,
                                               QWidget* parent)
    : ListScreen(tr("Branch Management"), names(), &BranchManagementScreen::present, parent),
      m_service(service),
      m_auth(auth) {
    setObjectName(QStringLiteral("branchManagementScreen"));

    auto* refresh = new QPushButton(Icons::named(Icon::Refresh, Theme::primary()), QString(), this);
    refresh->setObjectName(QStringLiteral("refreshBranchesButton"));
    refresh->setFlat(true);
    refresh->setToolTip(tr("Refresh"));
    refresh->setIconSize(QSize(22, 22));
    connect(refresh, &QPushButton::clicked, this, [this] { _loadBranches(); });
    addHeaderButton(refresh);

    setFormCard(buildForm());
    setEmptyText(tr("No branches created yet."));
    // The factory and both handlers are registered before the first load below, so that they are
    // in place when the first rows are made.
    setButtonFactory(kSwitchName, [](QWidget* parent) { return new BranchActiveSwitch(parent); });
    onButton(kSwitchName, [this](const BackendRecord& branch) { _toggleBranchStatus(branch); });
    onButton(QStringLiteral("deleteBranchButton"),
             [this](const BackendRecord& branch) { _deleteBranch(branch); });
    _loadBranches();
}

ListScreenNames BranchManagementScreen::names() {
    ListScreenNames names;
    names.row = QStringLiteral("branchRow");
    names.rowIdProperty = "branchId";
    names.scroll = QStringLiteral("branchesScroll");
    names.errorText = QStringLiteral("branchesErrorText");
    names.emptyText = QStringLiteral("noBranchesText");
    return names;
}

// Turns one record into a row and reads nothing but the record. The active flag is read once and
// drives the avatar, the status line and the switch, so the three cannot disagree within a row.
ListRow BranchManagementScreen::present(const BackendRecord& branch) {
    const bool active = branch.getBool(QStringLiteral("is_active"));
    const QString state = active ? tr("Active") : tr("Inactive");
    ListRow row;
    row.leading = branchAvatar(active);
    row.leadingName = QStringLiteral("branchRowAvatar");
    row.leadingAlignment = Qt::AlignTop;
    row.title = {branch.getString(QStringLiteral("branch_name")), QStringLiteral("branchRowName")};
    const QString address = branch.getString(QStringLiteral("address"));
    // An empty address or phone adds no line at all. A branch with just a name therefore shows the
    // name and its status, with no blank gaps between them.
    if (!address.isEmpty())
        row.lines.append({address, QStringLiteral("branchRowAddress"), Theme::secondaryText()});
    const QString phone = branch.getString(QStringLiteral("phone"));
    if (!phone.isEmpty())
        row.lines.append({tr("Tel: ") + phone, QStringLiteral("branchRowPhone"), Theme::secondaryText()});
    row.lines.append({state, QStringLiteral("branchRowStatus"), active ? Theme::success() : Theme::muted()});
    // The switch has no icon; it gets the state word as its text and the flag as its checked
    // state. The delete button leaves the checked state at its default.
    row.buttons = {{kSwitchName, QIcon(), state, active},
                   {QStringLiteral("deleteBranchButton"), Icons::named(Icon::Delete, Theme::danger()),
                    tr("Delete Branch")}};
    return row;
}

// Fills m_name, m_address, m_phone and m_add, which _addBranch() uses without null checks, so the
// constructor has to call this before a branch can be added.
QWidget* BranchManagementScreen::buildForm() {
    QFrame* card = makeCard(nullptr, QStringLiteral("branchFormCard"));
    m_name = makeInput(card, QStringLiteral("branchNameInput"), tr("Branch name, e.g. Westlands"));
    m_address = makeInput(card, QStringLiteral("branchAddressInput"), QString());
    m_phone = makeInput(card, QStringLiteral("branchPhoneInput"), QString());
    m_phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);

    m_add = new BusyButton(tr("Add Branch"), card);
    m_add->setObjectName(QStringLiteral("addBranchButton"));
    m_add->setMinimumHeight(40);
    m_add->setAction([this]() -> QCoro::Task<> { co_await _addBranch(); });

    auto* fields = new QFormLayout;
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    fields->addRow(tr("Branch Name *"), m_name);
    fields->addRow(tr("Address"), m_address);
    fields->addRow(tr("Phone"), m_phone);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addLayout(fields);
    layout->addWidget(m_add);

    // Return in one of the three fields goes through the button, and so through the same action as
    // a click.
    submitOnReturn({m_name, m_address, m_phone}, m_add);
    setTabOrder(m_name, m_address);
    setTabOrder(m_address, m_phone);
    setTabOrder(m_phone, m_add);
    return card;
}

// Serves the first load, the refresh button and the reload after each successful change. The
// business id is read anew at each call, so a changed session is followed.
QCoro::Task<void> BranchManagementScreen::_loadBranches() {
    const std::optional<QString> businessId = m_auth.businessId();
    if (!businessId) {
        // Nothing to list without a session; an endless progress indicator would say otherwise.
        setLoading(false);
        co_return;
    }
    co_await load(m_service.getBranches(*businessId));
}

QCoro::Task<void> BranchManagementScreen::_addBranch() {
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        SnackBar::show(this, tr("Branch name is required"));
        co_return;
    }
    // The screen may be destroyed while the service call is pending. This pointer then turns null,
    // and the check after the wait keeps the code from touching the input fields or showing a
    // message.
    QPointer<BranchManagementScreen> self(this);
    // Lives until the coroutine returns, so it covers the reload as well as the create call.
    BusyButton::Busy saving(m_add);
    // Made just when no id is pending. The error path below returns before the id is cleared, so
    // pressing the button again after a failure sends the same id.
    if (m_pendingBranchId.isEmpty()) m_pendingBranchId = m_service.newRecordId();
    const Outcome<BackendRecord> added = co_await attempt(
        m_service.createBranch(m_address->text().trimmed(), name, m_auth.businessId().value_or(QString()),
                               m_phone->text().trimmed(), m_pendingBranchId));
    if (!self) co_return;
    if (!added) {
        SnackBar::show(this, tr("Error adding branch: ") + added.errorText());
        co_return;
    }
    // Reached after a success alone: the next branch needs a fresh id, and the typed text is no
    // longer needed for another try.
    m_pendingBranchId.clear();
    for (QLineEdit* input : {m_name, m_address, m_phone}) input->clear();
    SnackBar::show(this, tr("Branch added successfully"));
    co_await _loadBranches();
}

// Takes the record by value, as a reference might not outlive the first suspension. The value sent
// is the opposite of the flag in the record, not of the switch as drawn: a record with is_active
// true sends false.
QCoro::Task<void> BranchManagementScreen::_toggleBranchStatus(BackendRecord branch) {
    // On failure the switch goes on showing the stored state.
    const bool changed =
        co_await perform(m_service.setBranchActive(branch.id(), !branch.getBool(QStringLiteral("is_active"))),
                         tr("Error updating branch: "));
    if (!changed) co_return;
    co_await _loadBranches();
}

QCoro::Task<void> BranchManagementScreen::_deleteBranch(BackendRecord branch) {
    // Counts the loaded records whether active or not: one active and one inactive branch make 2,
    // and the deletion may go on to the question.
    if (branches().size() <= 1) {
        SnackBar::show(this, tr("Cannot delete the only branch. Create another branch first."));
        co_return;
    }
    const QString name = branch.getString(QStringLiteral("branch_name"));
    QPointer<BranchManagementScreen> self(this);
    QPointer<DeleteBranchDialog> dialog = new DeleteBranchDialog(name, this);
    const int answer = co_await execAsync(dialog);
    // The dialog is a child of the screen and is destroyed with it, so the screen is checked
    // first. Otherwise the dialog is deleted here, whatever the answer, or each question would
    // leave one behind until the screen closes.
    if (!self) co_return;
    delete dialog;
    if (answer != QDialog::Accepted) co_return;

    const bool deleted =
        co_await perform(m_service.deleteBranch(m_auth.businessId().value_or(QString()), branch.id()),
                         tr("Error deleting branch: "));
    if (!deleted) co_return;
    SnackBar::show(this, tr("Branch \"") + name + tr("\" deleted successfully"));
    co_await _loadBranches();
}
