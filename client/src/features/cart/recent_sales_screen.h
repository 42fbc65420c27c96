#pragma once

#include "core/services/till_sales.h"
#include "features/cart/receipt_actions.h"
#include "ui/list_screen.h"

#include <QHash>
#include <QTimer>

struct AppContext;
class QLabel;

// "Recent Sales": this till's sales of the day, newest first, each with its state ("Recorded",
// "Waiting to be sent", "Refused: <reason>"), time, payment method and total, and buttons to print
// or share its receipt again. Recorded sales are those the server holds from today at the till's
// branch, by any user (the server keeps no device on a sale: a branch with two tills shows both);
// waiting ones are those in this device's queue, whatever their day, and their receipts say the
// tax invoice follows. When the server cannot be read, the waiting sales still show, under the
// error and "Retry". The list follows the queue: a sale sent meanwhile shows as recorded.
//
// Object names: "recentSalesScreen", "recentSalesRefreshButton", one "tillSaleRow" per sale
// (property "receiptNo"; labels "tillSaleRowReceipt", "tillSaleRowState", "tillSaleRowWhen",
// "tillSaleRowReference", "tillSaleRowTotal"; buttons "reprintReceiptButton",
// "reshareReceiptButton"), "noTillSalesText", "recentSalesErrorText", "recentSalesRetryButton".
class RecentSalesScreen : public ListScreen {
    Q_OBJECT

public:
    explicit RecentSalesScreen(AppContext& context, QWidget* parent = nullptr);

    const QList<TillSale>& sales() const { return m_sales; }

    // Reads the sales again; a call while a read runs is folded into one more read after it.
    QCoro::Task<void> _loadSales();

private:
    static ListScreenNames names();
    ListRow present(const BackendRecord& row) const;
    SaleReceipt receiptOf(const TillSale& sale) const;
    QCoro::Task<void> _printReceipt(QString receiptNo);
    QCoro::Task<void> _shareReceipt(QString receiptNo);

    AppContext& m_context;
    QList<TillSale> m_sales;
    QHash<QString, TillSale> m_byReceipt;
    bool m_loadingSales = false;
    bool m_loadAgain = false;
    // Coalesces the queue's changes of one sync into one read.
    QTimer m_queueChanged;
    QWidget* m_serverError;
    QLabel* m_serverErrorText;
};
