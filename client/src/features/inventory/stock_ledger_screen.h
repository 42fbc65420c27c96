#pragma once

#include "ui/list_screen.h"

class AuthProvider;
class PocketBaseService;

// The business's 200 newest stock movements with item, branch and period names, newest first:
// what each sale, transfer and receipt did to which branch's stock.
//
// Object names: "stockLedgerScreen", "refreshLedgerButton", "ledgerSearchInput", "ledgerView",
// "ledgerErrorText", "noLedgerEntriesText"; per entry a "ledgerRow" (property "ledgerId") holding
// "ledgerRowIcon", "ledgerRowItem", "ledgerRowBranch", "ledgerRowPeriod", "ledgerRowAction",
// "ledgerRowReference" and "ledgerRowCreated".
class StockLedgerScreen : public ListScreen {
    Q_OBJECT

public:
    StockLedgerScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent = nullptr);

    QCoro::Task<void> _loadLedger();

    // An enhanced ledger entry as a row record: its id is the entry's ledger_id.
    static BackendRecord toRecord(const QJsonObject& entry);
    // "+3", "0", "-2".
    static QString signedQuantity(qint64 quantity);

private:
    static ListScreenNames names();
    static ListRow present(const BackendRecord& entry);

    PocketBaseService& m_service;
    AuthProvider& m_auth;
};
