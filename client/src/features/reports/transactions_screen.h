#pragma once

#include "ui/list_screen.h"

#include <QDateTime>

class AuthProvider;
class BusyButton;
class DateField;
class PocketBaseService;
class QComboBox;
class QLineEdit;

// "Transactions": a form that records an expense or a miscellaneous entry, above the business's
// 200 latest entries; they export as CSV.
//
// Object names: "transactionsScreen", "transactionTypeInput", "transactionAmountInput",
// "transactionDescriptionInput", "transactionCategoryInput", "dateField", "addTransactionButton",
// "transactionsRefreshButton", "transactionsExportButton", "noTransactionsText",
// "transactionsErrorText"; per entry a "transactionRow" (property "transactionId") with
// "transactionRowType", "transactionRowDescription", "transactionRowCategory", "transactionRowDate",
// "transactionRowAmount".
class TransactionsScreen : public ListScreen {
    Q_OBJECT

public:
    TransactionsScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent = nullptr);

    QDateTime chosenDate() const { return m_date; }

    QCoro::Task<void> _load();
    QCoro::Task<void> _add();
    void _exportCsv();

private:
    static ListScreenNames names();
    ListRow present(const BackendRecord& transaction) const;
    QWidget* buildForm();

    PocketBaseService& m_service;
    AuthProvider& m_auth;
    QDateTime m_date;
    // The record id of the entry being added, kept until it was added (a retry finds it).
    QString m_pendingId;

    QComboBox* m_type = nullptr;
    QLineEdit* m_amount = nullptr;
    QLineEdit* m_description = nullptr;
    QLineEdit* m_category = nullptr;
    DateField* m_dateField = nullptr;
    BusyButton* m_add = nullptr;
};
