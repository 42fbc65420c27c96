#pragma once

#include <QWidget>

struct AppContext;
class BackendRecord;
class BadgeButton;
class ItemsFeed;
class ListScreen;
class QLabel;
class QLineEdit;
class RemoteImage;
struct ListRow;

// The staff member's selling screen: the business's live item list with a search by name, an
// add-to-cart button on every row, the branch the till sells from (each row's stock is that
// branch's), the cart button with the count of units in the cart, Help and
// logout. A barcode scanner works through the search field: Return on a text that equals an
// item's barcode adds that item. Ctrl+F goes to the search, Ctrl+Shift+C opens the cart.
//
// Object names: "staffHome", "staffTitleBar", "staffLogo", "staffTitle", "tillBranchLabel", "cartButton",
// "recentSalesButton", "helpButton", "logoutButton", "offlineBanner"; the list's "itemSearchInput", rows
// "itemRow" (property "itemId") with "itemRowName", "itemRowDetails" and "addToCartButton"; "itemsEmptyText",
// "itemsErrorText".
class StaffHomeScreen : public QWidget {
    Q_OBJECT

public:
    explicit StaffHomeScreen(AppContext& context, QWidget* parent = nullptr);

    ListScreen* list() const { return m_list; }
    BadgeButton* cartButton() const { return m_cart; }

Q_SIGNALS:
    void logoutRequested();

private:
    QWidget* buildTitleBar();
    void followSession();
    void followCart();
    void followTill();
    void showItems(const QList<BackendRecord>& items);
    ListRow present(const BackendRecord& item) const;
    void addToCart(const BackendRecord& item);
    void addScannedItem();
    void openCart();

    AppContext& m_context;
    ListScreen* m_list;
    QLineEdit* m_search;
    RemoteImage* m_logo;
    BadgeButton* m_cart;
    QLabel* m_tillBranch = nullptr;
    ItemsFeed* m_feed = nullptr;
    QString m_feedBusinessId;
    bool m_feedOpenedOffline = false;
};
