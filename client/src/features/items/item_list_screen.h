#pragma once

#include "ui/list_screen.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>

struct AppContext;
class BadgeButton;
class ItemsFeed;
class QComboBox;
class QPushButton;

// All items of the business, live: the list follows every change to the business's items on the
// server. Newest first, with the one filter of the business category (drink category, expiry,
// condition, plant type, item category or product type) and a search by name. Everybody can put
// an item into the cart and open the cart; administrators also add items (online only), open an
// item to edit it and delete items.
//
// Return in the search field adds the item whose barcode equals the typed text (a scanner types
// the code and Return); Ctrl+F goes to the search field.
//
// Object names: "itemListScreen", "itemRow" (property "itemId"), "itemRowName", "itemRowPrice",
// "itemRowBranchStock" (the owner's stock per branch), "itemRowBarcode", "itemRowExpiry", "itemRowDetail",
// "addToCartButton", "deleteItemButton", "cartButton", "addItemButton", "categoryFilter", "itemSearchInput".
class ItemListScreen : public ListScreen {
    Q_OBJECT

public:
    explicit ItemListScreen(AppContext& context, QWidget* parent = nullptr);
    ~ItemListScreen() override;

    ItemsFeed* feed() const { return m_feed; }
    QComboBox* categoryFilter() const { return m_categoryFilter; }
    BadgeButton* cartButton() const { return m_cart; }

    // Asks, deletes, reports.
    QCoro::Task<void> _deleteItem(QString itemId);
    // Whether the device reports a network connection.
    QCoro::Task<bool> _checkOnline();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void start();
    void showItems(const QList<BackendRecord>& items);
    void buildCategoryFilter();
    bool keeps(const BackendRecord& record) const;
    ListRow present(const BackendRecord& record) const;
    // "Main Store: 8 · Westlands: 5" for the branches that hold a stock record of the item.
    QString branchStockText(const QString& itemId) const;
    // Reads the stock of every branch for the owner's rows; calls during a read fold into one more.
    QCoro::Task<void> _loadBranchStock();
    void addToCart(const BackendRecord& record);
    void addByBarcode();
    void edit(const BackendRecord& record);
    QCoro::Task<void> _addItem();
    void updateNoMatchText();
    void placeAddButton();

    AppContext& m_context;
    QString m_businessId;
    QString m_category;  // in lower case
    bool m_isAdmin = false;
    QString m_filter;  // the chosen filter value; empty for All ("all" for the expiry filter)
    ItemsFeed* m_feed = nullptr;
    BadgeButton* m_cart = nullptr;
    QPushButton* m_add = nullptr;
    QWidget* m_filterRow = nullptr;
    QComboBox* m_categoryFilter = nullptr;
    QList<std::pair<QString, QString>> m_branchNames;        // id, name; in name order
    QHash<QString, QHash<QString, qint64>> m_stockByBranch;  // item id -> branch id -> quantity
    bool m_readingBranchStock = false;
    bool m_readBranchStockAgain = false;
};
