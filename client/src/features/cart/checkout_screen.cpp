#include "features/cart/checkout_screen.h"

#include "app/app_context.h"
#include "core/async/attempt.h"
#include "core/backend/backend_error.h"
#include "core/errors/app_exception.h"
#include "core/errors/stock_shortage.h"
#include "core/services/pocketbase_service.h"
#include "core/services/report_dates.h"
#include "core/time/clock.h"
#include "features/cart/cart_line_record.h"
#include "features/cart/sale_dialogs.h"
#include "providers/auth_provider.h"
#include "providers/cart_provider.h"
#include "ui/busy_button.h"
#include "ui/busy_spinner.h"
#include "ui/confirm_dialog.h"
#include "ui/dialog_async.h"
#include "ui/list_screen.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QApplication>
#include <QComboBox>
#include <QDebug>
#include <QFormLayout>
#include <QFrame>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QString kCash = QStringLiteral("Cash");
const QString kPharmacy = QStringLiteral("pharmacy");

ListScreenNames names() {
    ListScreenNames names;
    names.row = QStringLiteral("checkoutRow");
    names.rowIdProperty = "itemId";
    names.view = QStringLiteral("checkoutLines");
    names.emptyText = QStringLiteral("checkoutEmptyText");
    return names;
}

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Why a sale failed, in words: a shortage as "Only 0 Apple left at Main Store", anything else as
// the server's or the application's own message.
QString saleFailureText(const Outcome<void>& failed) {
    if (const std::optional<StockShortage> shortage = failed.errorAs<StockShortage>())
        return shortage->inWords();
    return PocketBaseService::_formatErrorMessage(failed.error);
}

bool isSet(const std::optional<QString>& text) {
    return text && !text->isEmpty();
}

bool isActiveBranch(const BackendRecord& branch) {
    return branch.getBool(QStringLiteral("is_active"));
}

}  // namespace

const QStringList& CheckoutScreen::paymentMethods() {
    static const QStringList methods{kCash, QStringLiteral("M-Pesa"), QStringLiteral("Card"),
                                     QStringLiteral("Airtel Money")};
    return methods;
}

CheckoutScreen::CheckoutScreen(AppContext& context, QWidget* parent) : QWidget(parent), m_context(context) {
    setObjectName(QStringLiteral("checkoutScreen"));
    setWindowTitle(tr("Checkout"));

    m_lines = new ListScreen(
        QString(), names(), [this](const BackendRecord& line) { return present(line); }, this);
    m_lines->setEmptyText(tr("Cart is empty"));

    m_total = new QLabel(this);
    m_total->setObjectName(QStringLiteral("checkoutTotal"));
    QFont bold = m_total->font();
    bold.setPointSize(14);
    bold.setBold(true);
    m_total->setFont(bold);
    auto* totalLabel = new QLabel(tr("Total"), this);
    totalLabel->setFont(bold);

    m_paymentMethod = new QComboBox(this);
    m_paymentMethod->setObjectName(QStringLiteral("paymentMethodSelect"));
    m_paymentMethod->addItems(paymentMethods());
    m_referenceLabel = new QLabel(this);
    m_referenceLabel->setObjectName(QStringLiteral("paymentReferenceLabel"));
    m_reference = new QLineEdit(this);
    m_reference->setObjectName(QStringLiteral("paymentReferenceInput"));
    m_referenceLabel->setBuddy(m_reference);
    connect(m_paymentMethod, &QComboBox::currentTextChanged, this, &CheckoutScreen::followPaymentMethod);

    m_complete = new BusyButton(tr("Complete Sale"), this);
    m_complete->setObjectName(QStringLiteral("completeSaleButton"));
    m_complete->setMinimumHeight(50);
    m_complete->setAutoRepeat(false);
    m_complete->setAction([this]() -> QCoro::Task<> { co_await _completeSale(); });

    auto* lower = new QWidget(this);
    auto* totalRow = new QWidget(lower);
    auto* totalLayout = new QHBoxLayout(totalRow);
    totalLayout->setContentsMargins(0, 0, 0, 0);
    totalLayout->addWidget(totalLabel);
    totalLayout->addStretch();
    totalLayout->addWidget(m_total);

    // One form, so that the labels line up.
    auto* form = new QFormLayout(lower);
    form->setContentsMargins(16, 0, 16, 16);
    form->setVerticalSpacing(12);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(divider(lower));
    form->addRow(tr("Branch"), buildBranchArea());
    form->addRow(divider(lower));
    form->addRow(totalRow);
    form->addRow(tr("Payment Method"), m_paymentMethod);
    form->addRow(m_referenceLabel, m_reference);
    form->addRow(m_complete);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_lines, 1);
    layout->addWidget(lower);

    // Return anywhere on the screen (a drop-down's open list keeps its own) completes the sale,
    // while the button is enabled; a held key is one press.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        shortcut->setAutoRepeat(false);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // Return in a drop-down chooses what it shows; it does not sell.
            if (qobject_cast<QComboBox*>(QApplication::focusWidget())) return;
            if (m_complete->isEnabled()) m_complete->click();
        });
    }

    connect(&m_context.cart, &CartProvider::changed, this, &CheckoutScreen::showCart);
    connect(&m_context.auth, &AuthProvider::changed, this, &CheckoutScreen::showCart);
    followPaymentMethod();
    showCart();
    _loadBranches();
}

QWidget* CheckoutScreen::buildBranchArea() {
    m_branchArea = new QStackedWidget(this);
    auto* loading = new BusySpinner(24, m_branchArea);
    loading->setObjectName(QStringLiteral("branchLoading"));
    loading->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* none = new QLabel(tr("No active branch found. Please add a branch in admin."), m_branchArea);
    none->setObjectName(QStringLiteral("noBranchText"));
    none->setWordWrap(true);
    none->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::danger().name()));

    m_branch = new QComboBox(m_branchArea);
    m_branch->setObjectName(QStringLiteral("branchSelect"));

    m_branchArea->addWidget(loading);
    m_branchArea->addWidget(none);
    m_branchArea->addWidget(m_branch);
    m_branchArea->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    return m_branchArea;
}

void CheckoutScreen::showCart() {
    QList<BackendRecord> lines;
    for (const CartItem& line : m_context.cart.items()) lines.append(cartLineRecord(line));
    m_lines->setRecords(lines);
    m_total->setText(m_context.auth.formatPrice(m_context.cart.totalPrice()));
}

ListRow CheckoutScreen::present(const BackendRecord& line) const {
    const double price = line.getDouble(QStringLiteral("price"));
    const qint64 quantity = line.getInt(QStringLiteral("quantity"));
    ListRow row;
    row.title = {line.getString(QStringLiteral("name")), QStringLiteral("checkoutRowName")};
    row.lines = {{QString::number(quantity) + QStringLiteral(" x ") + m_context.auth.formatPrice(price),
                  QStringLiteral("checkoutRowQuantity"), Theme::secondaryText()}};
    row.detail = {m_context.auth.formatPrice(price * static_cast<double>(quantity)),
                  QStringLiteral("checkoutRowTotal")};
    return row;
}

void CheckoutScreen::followPaymentMethod() {
    const QString method = m_paymentMethod->currentText();
    const bool needsReference = method != kCash;
    // The typed reference stays, also while hidden.
    m_referenceLabel->setText(method + tr(" Reference (e.g., Transaction ID)"));
    m_referenceLabel->setVisible(needsReference);
    m_reference->setVisible(needsReference);
}

std::optional<QString> CheckoutScreen::selectedBranchId() const {
    const QString id = m_branch->currentData().toString();
    if (m_branch->currentIndex() < 0 || id.isEmpty()) return std::nullopt;
    return id;
}

QStringList CheckoutScreen::expiredLineNames() const {
    // An item that expires today can still be sold.
    const QDateTime startOfToday = QDate::currentDate().startOfDay();
    QStringList names;
    for (const CartItem& line : m_context.cart.items()) {
        if (line.expiryDate && *line.expiryDate < startOfToday) names.append(line.name);
    }
    return names;
}

QCoro::Task<void> CheckoutScreen::_loadBranches() {
    const std::optional<QString> businessId = m_context.auth.businessId();
    if (!businessId) co_return;
    QPointer<CheckoutScreen> self(this);
    m_branchArea->setCurrentIndex(0);
    const Outcome<QList<BackendRecord>> branches =
        co_await attempt(m_context.service.getBranches(*businessId));
    if (!self) co_return;
    if (!branches) qWarning().noquote() << QStringLiteral("Could not load branches: ") + branches.errorText();
    // Without the server a till still sells (the sale waits in the queue): it offers the branches
    // it read last time. A closed branch sells nothing.
    const QList<BackendRecord> offered = branches ? *branches : m_context.service.savedBranches(*businessId);
    m_branch->clear();
    for (const BackendRecord& branch : offered)
        if (isActiveBranch(branch))
            m_branch->addItem(branch.getString(QStringLiteral("branch_name")), branch.id());
    // The till sells from its own branch unless the cashier picks another.
    const std::optional<QString> tillBranch = m_context.till.branchId();
    const int tillIndex = tillBranch ? m_branch->findData(*tillBranch) : -1;
    if (tillIndex >= 0) m_branch->setCurrentIndex(tillIndex);
    m_branchArea->setCurrentIndex(m_branch->count() > 0 ? 2 : 1);
}

QCoro::Task<void> CheckoutScreen::_completeSale() {
    // Return and the button reach here alike; one sale at a time.
    if (m_processing) co_return;
    const AuthProvider& auth = m_context.auth;
    CartProvider& cart = m_context.cart;
    if (!isSet(auth.businessId()) || !isSet(auth.userId())) {
        SnackBar::show(this, tr("Please login again to complete sale"));
        co_return;
    }
    if (cart.items().isEmpty()) {
        SnackBar::show(this, tr("Cart is empty"));
        co_return;
    }
    if (auth.businessCategory().value_or(QString()).toLower() == kPharmacy) {
        const QStringList expired = expiredLineNames();
        if (!expired.isEmpty()) {
            SnackBar::show(this, tr("Cannot sell expired item(s): ") + expired.join(QStringLiteral(", ")));
            co_return;
        }
    }

    QPointer<CheckoutScreen> self(this);
    m_processing = true;
    std::optional<BusyButton::Busy> busy(std::in_place, m_complete);

    // A non-cash sale is paid against a reference the customer's message gives: asked once.
    const QString method = m_paymentMethod->currentText();
    if (method != kCash && m_reference->text().trimmed().isEmpty()) {
        const bool anyway = co_await ConfirmDialog::askAsync(
            this, tr("No %1 reference").arg(method), tr("No %1 reference — complete anyway?").arg(method),
            tr("Complete Sale"));
        if (!self) co_return;
        if (!anyway) {
            m_processing = false;
            busy.reset();
            m_reference->setFocus(Qt::OtherFocusReason);
            co_return;
        }
    }

    SaleLines lines;
    SaleReceipt receipt;
    for (const CartItem& line : cart.items()) {
        lines.append(makeSaleLine(line.itemId, line.name, line.quantity, line.price));
        receipt.lines.append({line.name, line.quantity, line.price});
    }
    receipt.receiptNo = PocketBaseService::generateReceiptNo();
    receipt.total = cart.totalPrice();
    receipt.paymentMethod = m_paymentMethod->currentText();
    const QString reference = m_reference->text().trimmed();
    if (!reference.isEmpty()) receipt.paymentReference = reference;
    const std::optional<QString> branchId = selectedBranchId();
    // The till remembers where it sells from, for the stock it shows and the next sale.
    if (branchId) m_context.till.chooseBranch(*branchId, m_branch->currentText());
    SaleRequest sale(branchId.value_or(QString()), *auth.businessId(), lines, receipt.paymentMethod,
                     receipt.paymentReference, receipt.total, receipt.receiptNo,
                     m_context.service.currentUserEmail().value_or(QString()), *auth.userId());
    sale.soldAt = ReportDates::serverDateText(Clock::now());

    PocketBaseService& service = m_context.service;
    // The device's network report is a hint: a server on this machine or cable may still answer,
    // and the server's own last answer counts as much.
    const bool deviceOnline = co_await service.isOnline();
    const bool tryServer = deviceOnline || service.serverAnswers();
    bool recorded = false;
    const Outcome<void> done = co_await attempt([&]() -> QCoro::Task<> {
        if (!branchId) throw AppException(QStringLiteral("No active branch selected for this sale"));
        // Queued first and sent after: a sale whose answer is lost, or a till stopped mid-sale,
        // is settled by its receipt number at the next sending, never rung up twice.
        const PocketBaseService::SaleResult result = co_await service.sellOrQueue(sale, tryServer);
        recorded = result.fate == PocketBaseService::SaleFate::Recorded;
    });
    // The sale is recorded or queued (or refused) whether or not the screen is still there.
    if (done) cart.clearCart();
    // The server answers again: sales queued while it did not can go now.
    if (recorded) m_context.auth.syncPendingSales();
    if (!self) co_return;
    m_processing = false;
    busy.reset();
    if (!done) {
        // Not awaited: the screen (and its cart) stays as it is behind the dialog.
        _showFailure(saleFailureText(done));
        co_return;
    }
    // Not awaited: the button is free again while the dialog shows (an empty cart then says so).
    if (recorded)
        _showSuccessDialog(receipt);
    else
        _showOfflineConfirmation(receipt.receiptNo);
}

QCoro::Task<void> CheckoutScreen::lookUpKraInvoice(SaleReceipt& sale) {
    // A sale without its tax invoice id yet (or that cannot be read now) still gets its receipt.
    const Outcome<QString> kra = co_await attempt(
        m_context.service.getKraInvoiceId(m_context.auth.businessId().value_or(QString()), sale.receiptNo));
    if (!kra)
        qWarning().noquote() << QStringLiteral("Could not fetch sale record for KRA ID: ") + kra.errorText();
    else if (!kra->isEmpty())
        sale.kraInvoiceId = *kra;
}

QCoro::Task<void> CheckoutScreen::_showSuccessDialog(SaleReceipt sale) {
    QPointer<CheckoutScreen> self(this);
    co_await lookUpKraInvoice(sale);
    if (!self) co_return;
    QString text = ReceiptActions::receiptText(m_context, sale, sale.total, ReceiptPrinter::kSaleFooter);

    QPointer<SaleCompleteDialog> dialog = new SaleCompleteDialog(sale.receiptNo, window());
    co_await execAsync(dialog);
    if (!dialog || !self) co_return;
    const SaleCompleteDialog::Choice choice = dialog->choice();
    dialog->deleteLater();
    // The tax authority usually signs the sale within a second or two of it being recorded, so
    // the dialog's first look came too early: a receipt printed or shared later asks once more.
    if (choice != SaleCompleteDialog::Choice::Ok && !sale.kraInvoiceId) {
        co_await lookUpKraInvoice(sale);
        if (!self) co_return;
        if (sale.kraInvoiceId)
            text = ReceiptActions::receiptText(m_context, sale, sale.total, ReceiptPrinter::kSaleFooter);
    }
    switch (choice) {
        case SaleCompleteDialog::Choice::Print:
            co_await ReceiptActions::printReceipt(self.data(), m_context, sale);
            break;
        case SaleCompleteDialog::Choice::Share:
            co_await ReceiptActions::showShareOptions(self.data(), text, sale.receiptNo);
            break;
        case SaleCompleteDialog::Choice::Ok:
            break;
    }
    // The sale is done: back to selling, not to an empty checkout.
    if (!self) co_return;
    if (Navigator* navigator = Navigator::of(this)) navigator->popToRoot();
}

QCoro::Task<void> CheckoutScreen::_showFailure(QString reason) {
    QPointer<SaleFailedDialog> dialog = new SaleFailedDialog(reason, window());
    co_await execAsync(dialog);
    if (dialog) dialog->deleteLater();
}

QCoro::Task<void> CheckoutScreen::_showOfflineConfirmation(QString receiptNo) {
    QPointer<CheckoutScreen> self(this);
    QPointer<SaleSavedOfflineDialog> dialog = new SaleSavedOfflineDialog(receiptNo, window());
    co_await execAsync(dialog);
    if (dialog) dialog->deleteLater();
    if (!self) co_return;
    if (Navigator* navigator = Navigator::of(this)) navigator->popToRoot();
}
