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
#include "ui/loading_view.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int kMinimumPasswordLength = 8;

QLineEdit* makeInput(QWidget* parent, const QString& objectName, const QString& hint, bool hidden) {
    auto* input = new QLineEdit(parent);
    input->setObjectName(objectName);
    input->setPlaceholderText(hint);
    if (hidden) input->setEchoMode(QLineEdit::Password);
    return input;
}

QPushButton* makeIconButton(QWidget* parent, const QString& objectName, const QIcon& icon, const QString& tip) {
    auto* button = new QPushButton(icon, QString(), parent);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setToolTip(tip);
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(36, 36);
    return button;
}

// The first check of the add form that fails, or none.
std::optional<QString> addFormProblem(const QString& name, const QString& email, const QString& password,
                                      const QString& confirmation) {
    if (name.isEmpty()) return QObject::tr("Staff name is required");
    if (email.isEmpty() || !email.contains(QLatin1Char('@'))) return QObject::tr("Valid email required");
    if (password.size() < kMinimumPasswordLength) return QObject::tr("Password must be at least 8 characters");
    if (password != confirmation) return QObject::tr("Passwords do not match");
    return std::nullopt;
}

}  // namespace

StaffListScreen::StaffListScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent)
    : QWidget(parent), m_service(service), m_auth(auth) {
    setObjectName(QStringLiteral("staffListScreen"));
    setWindowTitle(tr("Staff Management"));

    auto* title = new QLabel(tr("Staff Management"), this);
    title->setObjectName(QStringLiteral("screenTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSize(16);
    titleFont.setBold(true);
    title->setFont(titleFont);

    m_errorText = new QLabel;
    m_errorText->setObjectName(QStringLiteral("staffErrorText"));
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    m_errorText->setTextFormat(Qt::PlainText);

    m_listPage = new QWidget;
    auto* column = new QVBoxLayout(m_listPage);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(buildForm());
    m_rows = new QVBoxLayout;
    m_rows->setSpacing(8);
    column->addLayout(m_rows);
    column->addStretch();
    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("staffScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(m_listPage);

    m_pages = new QStackedWidget;
    m_pages->addWidget(scroll);
    m_pages->addWidget(m_errorText);
    m_body = new LoadingView(m_pages, this);
    m_body->setLoading(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* header = new QVBoxLayout;
    header->setContentsMargins(16, 12, 16, 0);
    header->addWidget(title);
    layout->addLayout(header);
    layout->addWidget(m_body, 1);

    showStaff();
    _loadStaff();
}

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
    setTabOrder(m_name, m_email);
    setTabOrder(m_email, m_password);
    setTabOrder(m_password, m_confirmation);
    setTabOrder(m_confirmation, m_add);
    return card;
}

bool StaffListScreen::isLoading() const { return m_body->isLoading(); }

void StaffListScreen::showError() {
    m_errorText->setText(tr("Error: ") + m_error.value_or(QString()));
    m_pages->setCurrentWidget(m_errorText);
}

void StaffListScreen::showStaff() {
    clearLayout(m_rows);
    if (m_staff.isEmpty()) {
        auto* empty = new QLabel(tr("No staff members yet."), m_listPage);
        empty->setObjectName(QStringLiteral("noStaffText"));
        empty->setAlignment(Qt::AlignCenter);
        m_rows->addWidget(empty);
    }
    for (const BackendRecord& staff : m_staff) m_rows->addWidget(makeRow(staff));
    m_pages->setCurrentIndex(0);
}

QWidget* StaffListScreen::makeRow(const BackendRecord& staff) {
    QFrame* row = makeCard(m_listPage, QStringLiteral("staffRow"));
    row->setProperty("staffId", staff.id());

    auto* icon = new QLabel(row);
    icon->setPixmap(Icons::named(Icon::Person, Theme::primary()).pixmap(28, 28));
    auto* name = new QLabel(staff.getString(QStringLiteral("name")), row);
    name->setObjectName(QStringLiteral("staffRowName"));
    name->setTextFormat(Qt::PlainText);
    QFont nameFont = name->font();
    nameFont.setBold(true);
    name->setFont(nameFont);
    auto* email = new QLabel(tr("Email: ") + staff.getString(QStringLiteral("email")), row);
    email->setObjectName(QStringLiteral("staffRowEmail"));
    email->setTextFormat(Qt::PlainText);
    email->setStyleSheet(QStringLiteral("color: #616161;"));

    QPushButton* setPassword =
        makeIconButton(row, QStringLiteral("setStaffPasswordButton"),
                       Icons::named(Icon::ResetPassword, Theme::primary()), tr("Set Password"));
    connect(setPassword, &QPushButton::clicked, this, [this, staff] { _setStaffPassword(staff); });
    QPushButton* remove = makeIconButton(row, QStringLiteral("deleteStaffButton"),
                                         Icons::named(Icon::Delete, Theme::danger()), tr("Delete Staff"));
    connect(remove, &QPushButton::clicked, this, [this, staff] { _deleteStaff(staff); });

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(name);
    texts->addWidget(email);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 8, 8);
    layout->addWidget(icon);
    layout->addSpacing(8);
    layout->addLayout(texts, 1);
    layout->addWidget(setPassword);
    layout->addWidget(remove);
    return row;
}

void StaffListScreen::clearForm() {
    for (QLineEdit* input : {m_name, m_email, m_password, m_confirmation}) input->clear();
}

QCoro::Task<void> StaffListScreen::_loadStaff() {
    const std::optional<QString> businessId = m_auth.businessId();
    if (!businessId) {
        // Nothing to list without a session; an endless progress indicator would say otherwise.
        m_body->setLoading(false);
        co_return;
    }
    QPointer<StaffListScreen> self(this);
    LoadingView::Loading loading(m_body);
    m_body->setLoading(false);
    const Outcome<QList<BackendRecord>> staff = co_await attempt(m_service.getStaffList(*businessId));
    if (!self) co_return;
    if (!staff) {
        m_error = staff.errorText();
        showError();
        co_return;
    }
    m_staff = *staff;
    m_error.reset();
    showStaff();
}

QCoro::Task<void> StaffListScreen::_addStaff() {
    const QString name = m_name->text().trimmed();
    const QString email = m_email->text().trimmed();
    const QString password = m_password->text().trimmed();
    if (const auto problem = addFormProblem(name, email, password, m_confirmation->text().trimmed())) {
        SnackBar::show(this, *problem);
        co_return;
    }
    QPointer<StaffListScreen> self(this);
    BusyButton::Busy saving(m_add);
    const Outcome<QString> createdPassword = co_await attempt(
        m_service.createStaff(m_auth.businessId().value_or(QString()), email, name, password));
    if (!self) co_return;
    if (!createdPassword) {
        SnackBar::show(this, tr("Error: ") + createdPassword.errorText());
        co_return;
    }
    QPointer<StaffCreatedDialog> dialog = new StaffCreatedDialog(name, email, *createdPassword, this);
    co_await execAsync(dialog);
    if (!self) co_return;
    delete dialog;
    clearForm();
    co_await _loadStaff();
}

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
    if (!self || !dialog) co_return;
    const QString password = dialog->password();
    delete dialog;
    if (answer != QDialog::Accepted) co_return;

    LoadingView::Loading loading(m_body);
    const auto updated = co_await attempt(
        m_service.setStaffPassword(m_auth.businessId().value_or(QString()), staff.id(), password));
    if (!self) co_return;
    if (!updated) {
        SnackBar::show(this, tr("Error: ") + updated.errorText());
        co_return;
    }
    SnackBar::show(this, tr("Password updated successfully"));
    co_await _loadStaff();
}

QCoro::Task<void> StaffListScreen::_deleteStaff(BackendRecord staff) {
    QPointer<StaffListScreen> self(this);
    QPointer<ConfirmDialog> dialog = new ConfirmDialog(
        this, tr("Delete Staff"),
        tr("Are you sure you want to delete ") + staff.getString(QStringLiteral("name")) + QStringLiteral("?\n\n") +
            tr("This action cannot be undone."),
        tr("Delete"), tr("Cancel"));
    dialog->confirmButton()->setStyleSheet(
        QStringLiteral("background: %1; color: white;").arg(Theme::danger().name()));
    const int answer = co_await execAsync(dialog);
    if (!self) co_return;
    delete dialog;
    if (answer != QDialog::Accepted) co_return;

    LoadingView::Loading loading(m_body);
    const auto deleted =
        co_await attempt(m_service.deleteStaff(m_auth.businessId().value_or(QString()), staff.id()));
    if (!self) co_return;
    if (!deleted) {
        SnackBar::show(this, tr("Error deleting staff: ") + deleted.errorText());
        co_return;
    }
    co_await _loadStaff();
    if (!self) co_return;
    SnackBar::show(this, tr("Staff deleted successfully"));
}
