#pragma once

#include <QDialog>

// What follows a completed sale. Neither dialog closes but through its buttons (no Escape, no
// window close), and a held Return presses a button only once.

// "Sale Complete": the receipt number and the three ways out.
//
// Object names: "saleCompleteDialog", "saleCompleteText", "printReceiptButton",
// "shareReceiptButton", "saleCompleteOkButton".
class SaleCompleteDialog : public QDialog {
    Q_OBJECT

public:
    enum class Choice { Ok, Print, Share };

    SaleCompleteDialog(const QString& receiptNo, QWidget* parent);

    Choice choice() const { return m_choice; }

public Q_SLOTS:
    void reject() override {}

private:
    void choose(Choice choice);

    Choice m_choice = Choice::Ok;
};

// "Sale Saved Offline": the receipt number of the queued sale and an OK.
//
// Object names: "saleSavedOfflineDialog", "saleSavedOfflineText", "saleSavedOfflineOkButton".
class SaleSavedOfflineDialog : public QDialog {
    Q_OBJECT

public:
    SaleSavedOfflineDialog(const QString& receiptNo, QWidget* parent);

public Q_SLOTS:
    void reject() override {}
};

// "Sale Not Completed": why the sale was not recorded, in words, until the cashier dismisses it.
// The cart is kept.
//
// Object names: "saleFailedDialog", "saleFailedText", "saleFailedOkButton".
class SaleFailedDialog : public QDialog {
    Q_OBJECT

public:
    SaleFailedDialog(const QString& reason, QWidget* parent);

public Q_SLOTS:
    void reject() override {}
};
