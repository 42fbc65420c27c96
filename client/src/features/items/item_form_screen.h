#pragma once

#include "core/backend/backend_record.h"
#include "models/item_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class AuthProvider;
class BusyButton;
class CategoryFieldsPanel;
class LoadingView;
class PocketBaseService;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;
class BusySpinner;

// Creates a new item, or edits the one given: the common fields, the branch, and the fields of the
// business category. Saving writes the item (and its stock at the chosen branch) and closes the
// screen; a failure keeps the screen open with its input. A liquor store also loads its bottle
// items, from which shot items are sold.
//
// The stock figure is a branch's: a new item's opening stock, or what the chosen branch holds of
// the edited item (read again whenever another branch is chosen). Saving an edit moves only the
// difference between the figure shown and the one typed; until the branch's figure has been read
// the field is locked and saving changes no stock.
//
// Until the session names a business and its category, only a progress indicator shows.
//
// Object names: "itemNameInput", "itemPriceInput", "itemCostPriceInput", "itemBarcodeInput",
// "itemStockQtyInput", "itemDescriptionInput", each with its check text "<input>Error";
// "branchStockError", "branchChoice", "branchLoading", "categoryFieldsHeading", "categoryFieldsPanel" (see
// CategoryFieldsPanel), "saveItemButton".
class ItemFormScreen : public QWidget {
    Q_OBJECT

public:
    ItemFormScreen(PocketBaseService& service, AuthProvider& auth,
                   std::optional<ItemModel> item = std::nullopt, QWidget* parent = nullptr);

    bool isEditing() const { return m_item.has_value(); }
    bool isInitialised() const { return m_initialised; }

    QCoro::Task<void> _save();

private:
    void start();
    void buildForm();
    QCoro::Task<void> _loadBranches();
    QCoro::Task<void> _loadBottleItems();
    // Shows what the chosen branch holds of the edited item.
    QCoro::Task<void> _loadBranchQuantity();
    QString branchName(const QString& branchId) const;
    void showBranches();
    bool validateCommonFields();

    PocketBaseService& m_service;
    AuthProvider& m_auth;
    std::optional<ItemModel> m_item;
    QString m_businessId;
    QString m_category;
    bool m_initialised = false;
    bool m_loadingBranches = false;
    QList<BackendRecord> m_branches;
    std::optional<QString> m_chosenBranch;
    // Why the branches could not be read; empty once they were.
    QString m_branchLoadError;
    // The id a new item is created under, kept until the save succeeds, so that saving again after
    // an answer that never came finds the item made the first time.
    QString m_pendingItemId;
    // What the chosen branch holds of the edited item, as shown; none until read.
    std::optional<qint64> m_shownQuantity;
    // Counts the reads of it, so that the answer for a branch no longer chosen is dropped.
    int m_quantityReads = 0;
    // The id of the ledger entry of a stock change, kept like m_pendingItemId.
    QString m_pendingEntryId;
    // The checks of the common fields; each shows its text and tells whether it passed.
    QList<std::function<bool()>> m_checks;

    LoadingView* m_body = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_price = nullptr;
    QLineEdit* m_costPrice = nullptr;
    QLineEdit* m_barcode = nullptr;
    QLineEdit* m_stockQty = nullptr;
    QLabel* m_stockError = nullptr;
    QPlainTextEdit* m_description = nullptr;
    QWidget* m_branchRow = nullptr;
    QComboBox* m_branch = nullptr;
    QLabel* m_branchError = nullptr;
    BusySpinner* m_branchLoading = nullptr;
    QPushButton* m_branchRetry = nullptr;
    CategoryFieldsPanel* m_panel = nullptr;
    BusyButton* m_save = nullptr;
};
