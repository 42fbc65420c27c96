#pragma once

#include "features/cart/receipt_actions.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

struct AppContext;
class BackendRecord;
class BusyButton;
class ListScreen;
class LoadingView;
class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
struct ListRow;

// Turns the cart into a sale: the lines, the branch to sell from, the total, the payment method
// with its reference, and "Complete Sale". Online the sale is recorded at once and the receipt
// offered; offline it is queued and sent later. Either way the cart is emptied; a failed sale
// keeps it. Return completes the sale while the button is enabled; one press sells once.
//
// Object names: "checkoutScreen"; rows "checkoutRow" with "checkoutRowName",
// "checkoutRowQuantity", "checkoutRowTotal"; "branchLoading", "noBranchText", "branchSelect",
// "checkoutTotal", "paymentMethodSelect", "paymentReferenceLabel", "paymentReferenceInput",
// "completeSaleButton".
class CheckoutScreen : public QWidget {
    Q_OBJECT

public:
    static const QStringList& paymentMethods();

    explicit CheckoutScreen(AppContext& context, QWidget* parent = nullptr);

    // Whether a sale is being recorded or queued.
    bool isProcessing() const { return m_processing; }

private:
    QWidget* buildBranchArea();
    void showCart();
    ListRow present(const BackendRecord& line) const;
    void followPaymentMethod();
    std::optional<QString> selectedBranchId() const;
    // The pharmacy check: the names of lines past their expiry date, in cart order.
    QStringList expiredLineNames() const;

    QCoro::Task<void> _loadBranches();
    QCoro::Task<void> _completeSale();
    QCoro::Task<void> _showSuccessDialog(SaleReceipt sale);
    // Reads the sale's tax invoice id into `sale`; a failure is written to the console.
    QCoro::Task<void> lookUpKraInvoice(SaleReceipt& sale);
    QCoro::Task<void> _showOfflineConfirmation(QString receiptNo);
    QCoro::Task<void> _showFailure(QString reason);

    AppContext& m_context;
    bool m_processing = false;
    ListScreen* m_lines;
    QStackedWidget* m_branchArea;
    QComboBox* m_branch;
    QLabel* m_total;
    QComboBox* m_paymentMethod;
    QLabel* m_referenceLabel;
    QLineEdit* m_reference;
    BusyButton* m_complete;
};
