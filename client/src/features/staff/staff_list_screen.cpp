/*
 * Runs the administrator's staff tab on top of ListScreen. The constructor hangs the add form and
 * the row-button handlers on the base class and starts the first load. Adding, setting a password
 * and deleting are coroutines of one shape: check or ask, await the service, report in a snack bar
 * and reload the list through _loadStaff. The screen can be destroyed while one of them is
 * suspended, so they hold a QPointer to it and test that before touching members after a dialog.
 */
#include "features/staff/staff_list_screen.h"

#include "core/async/attempt.h"
#include "core/services/pocketbase_service.h"
#include "features/staff/set_staff_password_dialog.h"
#include "features/staff/staff_created_dialog.h"
#include "providers/auth_provider.h"
#include "ui/busy_button.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_async.h"
#include "ui/form_helpers.h"
#include "ui/icons.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QFormLayout>
#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The error text in addFormProblem and the form label in buildForm spell this number out, so a new
// value has to be written there too.
constexpr int kMinimumPasswordLength = 8;

QLineEdit* makeInput(QWidget* parent, const QString& objectName, const QString& hint, bool hidden) {
    auto* input = new QLineEdit(parent);
    input->setObjectName(objectName);
    input->setPlaceholderText(hint);
    if (hidden) input->setEchoMode(QLineEdit::Password);
    return input;
}

// The first check of the add form that fails, or none.
std::optional<QString> addFormProblem(const QString& name, const QString& email, const QString& password,
                                      const QString& confirmation) {
    // The caller passes trimmed texts, so a name of blanks counts as empty here.
    if (name.isEmpty()) return QObject::tr("Staff name is required");
    if (email.isEmpty() || !email.contains(QLatin1Char('@'))) return QObject::tr("Valid email required");
    // Length is tested before equality: "abc" typed twice is reported as too short, and "abcdefgh"
    // against "abcdefgx" reaches the mismatch message.
    if (password.size() < kMinimumPasswordLength)
        return QObject::tr("Password must be at least 8 characters");
    if (password != confirmation) return QObject::tr("Passwords do not match");
    return std::nullopt;
}

}  // namespace

StaffListScreen::StaffListScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent)
    : ListScreen(tr("Staff Management"), names(), &StaffListScreen::present, parent),
      m_service(service),
      m_auth(auth) {
    setObjectName(QStringLiteral("staffListScreen"));
    setFormCard(buildForm());
    setEmptyText(tr("No staff members yet."));
    // The name has to equal the one present() gives the row's button, since it is what links the
    // two. The handler drops the returned task; a QCoro task starts at once and runs on without
    // its handle.
    onButton(QStringLiteral("setStaffPasswordButton"),
             [this](const BackendRecord& staff) { _setStaffPassword(staff); });
    onButton(QStringLiteral("deleteStaffButton"),
             [this](const BackendRecord& staff) { _deleteStaff(staff); });
    // Comes last because the coroutine runs inside the constructor up to its first suspension, so
    // what it uses must already be set.
    _loadStaff();
}

// Static, as is present(), because the constructor hands both to the base class before this
// class's own members exist.
ListScreenNames StaffListScreen::names() {
    ListScreenNames names;
    names.row = QStringLiteral("staffRow");
    names.rowIdProperty = "staffId";
    names.scroll = QStringLiteral("staffScroll");
    names.errorText = QStringLiteral("staffErrorText");
    names.emptyText = QStringLiteral("noStaffText");
    return names;
}

ListRow StaffListScreen::present(const BackendRecord& staff) {
    ListRow row;
    row.leading = Icons::named(Icon::Person, Theme::primary()).pixmap(28, 28);
    row.title = {staff.getString(QStringLiteral("name")), QStringLiteral("staffRowName")};
    row.lines = {{tr("Email: ") + staff.getString(QStringLiteral("email")), QStringLiteral("staffRowEmail"),
                  Theme::secondaryText()}};
    row.buttons = {{QStringLiteral("setStaffPasswordButton"),
                    Icons::named(Icon::ResetPassword, Theme::primary()), tr("Set Password")},
                   {QStringLiteral("deleteStaffButton"), Icons::named(Icon::Delete, Theme::danger()),
                    tr("Delete Staff")}};
    return row;
}

// Creates the input fields that _addStaff and clearForm read, so it has to run before either of
// them. The card starts without a parent and is handed to setFormCard; the inputs and the button
// are its children and are destroyed with it.
QWidget* StaffListScreen::buildForm() {
    QFrame* card = makeCard(nullptr, QStringLiteral("staffFormCard"));
    m_name = makeInput(card, QStringLiteral("staffNameInput"), tr("e.g. Jane Wanjiku"), false);
    m_email = makeInput(card, QStringLiteral("staffEmailInput"), tr("e.g. jane@example.com"), false);
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    m_password = makeInput(card, QStringLiteral("staffPasswordInput"), QString(), true);
    m_confirmation = makeInput(card, QStringLiteral("staffConfirmPasswordInput"), QString(), true);

    m_add = new BusyButton(tr("Add Staff"), card);
    m_add->setObjectName(QStringLiteral("addStaffButton"));
    m_add->setMinimumHeight(40);
    m_add->setAction([this]() -> QCoro::Task<> { co_await _addStaff(); });

    auto* fields = new QFormLayout;
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    fields->addRow(tr("Staff Name *"), m_name);
    fields->addRow(tr("Staff Email *"), m_email);
    fields->addRow(tr("Password * (min 8 chars)"), m_password);
    fields->addRow(tr("Confirm Password *"), m_confirmation);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addLayout(fields);
    layout->addWidget(m_add);

    submitOnReturn({m_name, m_email, m_password, m_confirmation}, m_add);
    // The pairs form a chain, each starting with the widget that ended the pair before; leaving
    // one out would break the order from name to button.
    setTabOrder(m_name, m_email);
    setTabOrder(m_email, m_password);
    setTabOrder(m_password, m_confirmation);
    setTabOrder(m_confirmation, m_add);
    return card;
}

void StaffListScreen::clearForm() {
    for (QLineEdit* input : {m_name, m_email, m_password, m_confirmation}) input->clear();
}

// Called by the constructor and after a successful change. It reads the business id anew on each
// call, so it follows the session at that moment.
QCoro::Task<void> StaffListScreen::_loadStaff() {
    const std::optional<QString> businessId = m_auth.businessId();
    if (!businessId) {
        // Nothing to list without a session; an endless progress indicator would say otherwise.
        setLoading(false);
        co_return;
    }
    co_await load(m_service.getStaffList(*businessId));
}

QCoro::Task<void> StaffListScreen::_addStaff() {
    const QString name = m_name->text().trimmed();
    const QString email = m_email->text().trimmed();
    // Password and confirmation are trimmed alike, so blanks around either do not count as a
    // difference, and the account gets the trimmed text.
    const QString password = m_password->text().trimmed();
    if (const auto problem = addFormProblem(name, email, password, m_confirmation->text().trimmed())) {
        SnackBar::show(this, *problem);
        co_return;
    }
    QPointer<StaffListScreen> self(this);
    // Lives until the coroutine ends, so its span covers the request, the dialog with the new
    // password and the reload.
    BusyButton::Busy saving(m_add);
    if (m_pendingStaffId.isEmpty()) m_pendingStaffId = m_service.newRecordId();
    const Outcome<CreatedStaff> created = co_await attempt(m_service.createStaff(
        m_auth.businessId().value_or(QString()), email, name, password, m_pendingStaffId));
    if (!self) co_return;
    // The form texts and the pending id stay as they are on failure, so pressing the button again
    // repeats the same request.
    if (!created) {
        SnackBar::show(this, tr("Error: ") + created.errorText());
        co_return;
    }
    // Without this the next new account would be sent under the id of the one just added.
    m_pendingStaffId.clear();
    QPointer<StaffCreatedDialog> dialog = new StaffCreatedDialog(
        name, m_auth.businessCode().value_or(QString()), email, created->email, created->password, this);
    co_await execAsync(dialog);
    // The dialog is a child of the screen. If the screen is gone, so is the dialog, and nothing is
    // left to delete.
    if (!self) co_return;
    delete dialog;
    clearForm();
    co_await _loadStaff();
}

// The record is taken by value because the coroutine outlives the click that passed it; a
// reference into the list could dangle after a reload.
QCoro::Task<void> StaffListScreen::_setStaffPassword(BackendRecord staff) {
    const QString email = staff.getString(QStringLiteral("email"));
    QString name = staff.getString(QStringLiteral("name"));
    if (name.isEmpty()) name = email.section(QLatin1Char('@'), 0, 0);
    if (email.isEmpty()) {
        SnackBar::show(this, tr("Could not read staff email. Please check the record."));
        co_return;
    }
    QPointer<StaffListScreen> self(this);
    QPointer<SetStaffPasswordDialog> dialog = new SetStaffPasswordDialog(name, this);
    const int answer = co_await execAsync(dialog);
    // The dialog is tested as well, because the password is read from it next.
    if (!self || !dialog) co_return;
    const QString password = dialog->password();
    // Deleted before the answer is looked at, so that cancelling frees it too; the password was
    // copied out above.
    delete dialog;
    if (answer != QDialog::Accepted) co_return;

    const bool updated = co_await perform(
        m_service.setStaffPassword(m_auth.businessId().value_or(QString()), staff.id(), password),
        tr("Error: "));
    if (!updated) co_return;
    SnackBar::show(this, tr("Password updated successfully"));
    co_await _loadStaff();
}

QCoro::Task<void> StaffListScreen::_deleteStaff(BackendRecord staff) {
    QPointer<StaffListScreen> self(this);
    QPointer<ConfirmDialog> dialog =
        new ConfirmDialog(this, tr("Delete Staff"),
                          tr("Are you sure you want to delete ") + staff.getString(QStringLiteral("name")) +
                              QStringLiteral("?\n\n") + tr("This action cannot be undone."),
                          tr("Delete"), tr("Cancel"));
    dialog->setDestructive();
    const int answer = co_await execAsync(dialog);
    // Only the answer is needed from here on, so the dialog itself is not tested: deleting an
    // empty QPointer does nothing.
    if (!self) co_return;
    delete dialog;
    if (answer != QDialog::Accepted) co_return;

    const bool deleted =
        co_await perform(m_service.deleteStaff(m_auth.businessId().value_or(QString()), staff.id()),
                         tr("Error deleting staff: "));
    if (!deleted) co_return;
    co_await _loadStaff();
    // The reload suspends again, so the screen has to be tested once more before the message is
    // shown on it.
    if (!self) co_return;
    SnackBar::show(this, tr("Staff deleted successfully"));
}
