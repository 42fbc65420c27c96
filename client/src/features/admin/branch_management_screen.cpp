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
#include "ui/loading_view.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QLineEdit* makeInput(QWidget* parent, const QString& objectName, const QString& hint) {
    auto* input = new QLineEdit(parent);
    input->setObjectName(objectName);
    input->setPlaceholderText(hint);
    return input;
}

QLabel* makeLine(QWidget* parent, const QString& objectName, const QString& text, const QString& style) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(style);
    return label;
}

// A filled circle of `background` with the store icon in white on it.
QPixmap branchAvatar(bool active) {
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

BranchManagementScreen::BranchManagementScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent)
    : QWidget(parent), m_service(service), m_auth(auth) {
    setObjectName(QStringLiteral("branchManagementScreen"));
    setWindowTitle(tr("Branch Management"));

    auto* title = new QLabel(tr("Branch Management"), this);
    title->setObjectName(QStringLiteral("screenTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSize(16);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto* refresh = new QPushButton(Icons::named(Icon::Refresh, Theme::primary()), QString(), this);
    refresh->setObjectName(QStringLiteral("refreshBranchesButton"));
    refresh->setFlat(true);
    refresh->setToolTip(tr("Refresh"));
    refresh->setIconSize(QSize(22, 22));
    connect(refresh, &QPushButton::clicked, this, [this] { _loadBranches(); });

    m_errorText = new QLabel;
    m_errorText->setObjectName(QStringLiteral("branchesErrorText"));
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
    scroll->setObjectName(QStringLiteral("branchesScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(m_listPage);

    m_pages = new QStackedWidget;
    m_pages->addWidget(scroll);
    m_pages->addWidget(m_errorText);
    m_body = new LoadingView(m_pages, this);
    m_body->setLoading(true);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 0);
    header->addWidget(title, 1);
    header->addWidget(refresh);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(header);
    layout->addWidget(m_body, 1);

    showBranches();
    _loadBranches();
}

QWidget* BranchManagementScreen::buildForm() {
    QFrame* card = makeCard(nullptr, QStringLiteral("branchFormCard"));
    m_name = makeInput(card, QStringLiteral("branchNameInput"), tr("Main Store"));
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

    submitOnReturn({m_name, m_address, m_phone}, m_add);
    setTabOrder(m_name, m_address);
    setTabOrder(m_address, m_phone);
    setTabOrder(m_phone, m_add);
    return card;
}

bool BranchManagementScreen::isLoading() const { return m_body->isLoading(); }

void BranchManagementScreen::showError() {
    m_errorText->setText(tr("Error: ") + m_error.value_or(QString()));
    m_pages->setCurrentWidget(m_errorText);
}

void BranchManagementScreen::showBranches() {
    clearLayout(m_rows);
    if (m_branches.isEmpty()) {
        auto* empty = new QLabel(tr("No branches created yet."), m_listPage);
        empty->setObjectName(QStringLiteral("noBranchesText"));
        empty->setAlignment(Qt::AlignCenter);
        m_rows->addWidget(empty);
    }
    for (const BackendRecord& branch : m_branches) m_rows->addWidget(makeRow(branch));
    m_pages->setCurrentIndex(0);
}

QWidget* BranchManagementScreen::makeRow(const BackendRecord& branch) {
    QFrame* row = makeCard(m_listPage, QStringLiteral("branchRow"));
    row->setProperty("branchId", branch.id());
    const bool active = branch.getBool(QStringLiteral("is_active"));

    auto* avatar = new QLabel(row);
    avatar->setObjectName(QStringLiteral("branchRowAvatar"));
    avatar->setPixmap(branchAvatar(active));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* name = makeLine(row, QStringLiteral("branchRowName"), branch.getString(QStringLiteral("branch_name")),
                            QStringLiteral("font-weight: bold;"));
    texts->addWidget(name);
    const QString address = branch.getString(QStringLiteral("address"));
    if (!address.isEmpty())
        texts->addWidget(makeLine(row, QStringLiteral("branchRowAddress"), address, QStringLiteral("color: #616161;")));
    const QString phone = branch.getString(QStringLiteral("phone"));
    if (!phone.isEmpty())
        texts->addWidget(
            makeLine(row, QStringLiteral("branchRowPhone"), tr("Tel: ") + phone, QStringLiteral("color: #616161;")));
    texts->addWidget(
        makeLine(row, QStringLiteral("branchRowStatus"), active ? tr("Active") : tr("Inactive"),
                 QStringLiteral("color: %1;").arg((active ? Theme::success() : Theme::muted()).name())));

    auto* toggle = new BranchActiveSwitch(row);
    toggle->setObjectName(QStringLiteral("branchActiveSwitch"));
    toggle->setChecked(active);
    toggle->setToolTip(active ? tr("Active") : tr("Inactive"));
    connect(toggle, &BranchActiveSwitch::clicked, this, [this, branch] { _toggleBranchStatus(branch); });

    auto* remove = new QPushButton(Icons::named(Icon::Delete, Theme::danger()), QString(), row);
    remove->setObjectName(QStringLiteral("deleteBranchButton"));
    remove->setFlat(true);
    remove->setToolTip(tr("Delete Branch"));
    remove->setIconSize(QSize(22, 22));
    remove->setFixedSize(36, 36);
    connect(remove, &QPushButton::clicked, this, [this, branch] { _deleteBranch(branch); });

    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 8, 8);
    layout->addWidget(avatar, 0, Qt::AlignTop);
    layout->addSpacing(8);
    layout->addLayout(texts, 1);
    layout->addWidget(toggle);
    layout->addWidget(remove);
    return row;
}

QCoro::Task<void> BranchManagementScreen::_loadBranches() {
    const std::optional<QString> businessId = m_auth.businessId();
    if (!businessId) {
        // Nothing to list without a session; an endless progress indicator would say otherwise.
        m_body->setLoading(false);
        co_return;
    }
    QPointer<BranchManagementScreen> self(this);
    LoadingView::Loading loading(m_body);
    m_body->setLoading(false);
    const Outcome<QList<BackendRecord>> branches = co_await attempt(m_service.getBranches(*businessId));
    if (!self) co_return;
    if (!branches) {
        m_error = branches.errorText();
        showError();
        co_return;
    }
    m_branches = *branches;
    m_error.reset();
    showBranches();
}

QCoro::Task<void> BranchManagementScreen::_addBranch() {
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        SnackBar::show(this, tr("Branch name is required"));
        co_return;
    }
    QPointer<BranchManagementScreen> self(this);
    BusyButton::Busy saving(m_add);
    const Outcome<BackendRecord> added = co_await attempt(
        m_service.createBranch(m_address->text().trimmed(), name, m_auth.businessId().value_or(QString()),
                               m_phone->text().trimmed()));
    if (!self) co_return;
    if (!added) {
        SnackBar::show(this, tr("Error adding branch: ") + added.errorText());
        co_return;
    }
    for (QLineEdit* input : {m_name, m_address, m_phone}) input->clear();
    SnackBar::show(this, tr("Branch added successfully"));
    co_await _loadBranches();
}

QCoro::Task<void> BranchManagementScreen::_toggleBranchStatus(BackendRecord branch) {
    QPointer<BranchManagementScreen> self(this);
    LoadingView::Loading loading(m_body);
    const auto updated = co_await attempt(
        m_service.setBranchActive(branch.id(), !branch.getBool(QStringLiteral("is_active"))));
    if (!self) co_return;
    if (!updated) {
        SnackBar::show(this, tr("Error updating branch: ") + updated.errorText());
        // The switch already moved under the click; redrawing the rows puts it back.
        showBranches();
        co_return;
    }
    co_await _loadBranches();
}

QCoro::Task<void> BranchManagementScreen::_deleteBranch(BackendRecord branch) {
    if (m_branches.size() <= 1) {
        SnackBar::show(this, tr("Cannot delete the only branch. Create another branch first."));
        co_return;
    }
    const QString name = branch.getString(QStringLiteral("branch_name"));
    QPointer<BranchManagementScreen> self(this);
    QPointer<DeleteBranchDialog> dialog = new DeleteBranchDialog(name, this);
    const int answer = co_await execAsync(dialog);
    if (!self) co_return;
    delete dialog;
    if (answer != QDialog::Accepted) co_return;

    LoadingView::Loading loading(m_body);
    const auto deleted =
        co_await attempt(m_service.deleteBranch(m_auth.businessId().value_or(QString()), branch.id()));
    if (!self) co_return;
    if (!deleted) {
        SnackBar::show(this, tr("Error deleting branch: ") + deleted.errorText());
        co_return;
    }
    SnackBar::show(this, tr("Branch \"") + name + tr("\" deleted successfully"));
    co_await _loadBranches();
}
