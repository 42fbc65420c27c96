#pragma once

#include <QSet>
#include <QWidget>

struct AppContext;
class BackendRecord;
class ListScreen;
class QLabel;
class QPushButton;
struct ListRow;

// The cart: one row per line in cart order (quantity, name, unit price, and the minus, plus and
// delete buttons), the total, and the way on to checkout. It redraws whenever the cart changes;
// an empty cart shows only "Cart is empty".
//
// Object names: "cartScreen"; rows "cartRow" (property "itemId") with "cartRowName",
// "cartRowPrice", "decreaseQuantityButton", "cartQuantity", "increaseQuantityButton",
// "removeFromCartButton"; "cartEmptyText", "cartTotal", "proceedToCheckoutButton".
class CartScreen : public QWidget {
    Q_OBJECT

public:
    explicit CartScreen(AppContext& context, QWidget* parent = nullptr);

    ListScreen* list() const { return m_list; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showCart();
    ListRow present(const BackendRecord& line) const;
    void decrease(const QString& itemId);
    void remove(const QString& itemId);
    void proceedToCheckout();

    AppContext& m_context;
    ListScreen* m_list;
    QWidget* m_footer;
    QLabel* m_total;
    QPushButton* m_checkout;
    // Lines whose delete waits for its audit entry: a second press must not log it again.
    QSet<QString> m_removing;
    bool m_opened = false;
};
