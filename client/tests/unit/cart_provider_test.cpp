/*
 * Exercises the cart's rules for stock limits, line order, totals and change notifications. Each
 * test builds its own CartProvider, feeds it lines made by a small helper, and mostly compares the
 * result as a list of "id:quantity" strings. Where notifications matter, a signal spy counts
 * emissions of changed, and the point at which the spy is created decides which calls are counted.
 * The last test leaves the cart aside and checks how a line is built from an item record.
 */
#include "providers/cart_provider.h"
#include "models/cart_item.h"
#include "models/item_model.h"

#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {

// Each call gives a line of one unit, so adding the same id n times asks for n units; the name is
// derived from the id.
CartItem line(const QString& id, qint64 stock, double price = 10.0) {
    return CartItem(id, QStringLiteral("Item ") + id, price, 1, stock);
}

// itemId:quantity for every line, in cart order.
QStringList contents(const CartProvider& cart) {
    // Both quantity and order show up in the result, so one comparison catches a wrong count, a
    // missing line and a changed sequence.
    QStringList lines;
    for (const CartItem& item : cart.items())
        lines << QStringLiteral("%1:%2").arg(item.itemId).arg(item.quantity);
    return lines;
}

}  // namespace

class CartProviderTest : public QObject {
    Q_OBJECT

private slots:
    void addingCountsUnitsUpToTheStock_data() {
        QTest::addColumn<qint64>("stock");
        QTest::addColumn<int>("adds");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("three adds, stock 3") << qint64(3) << 3 << QStringList{"a:3"};
        QTest::newRow("fourth add at stock 3 is ignored") << qint64(3) << 4 << QStringList{"a:3"};
        QTest::newRow("stock 1") << qint64(1) << 2 << QStringList{"a:1"};
        QTest::newRow("stock 0 never enters") << qint64(0) << 1 << QStringList{};
        // A negative stock is treated like zero: no line is created, and both adds are still
        // expected to notify.
        QTest::newRow("negative stock never enters") << qint64(-2) << 2 << QStringList{};
    }
    void addingCountsUnitsUpToTheStock() {
        QFETCH(qint64, stock);
        QFETCH(int, adds);
        QFETCH(QStringList, expected);
        CartProvider cart;
        // The spy must exist before the first add, since it records only signals emitted after its
        // construction.
        QSignalSpy notified(&cart, &CartProvider::changed);
        for (int i = 0; i < adds; ++i) cart.addItem(line("a", stock));
        QCOMPARE(contents(cart), expected);
        // Every add notifies, also one that changed nothing.
        QCOMPARE(notified.count(), adds);
    }

    void aLineWithoutUnitsNeverEnters() {
        CartProvider cart;
        CartItem empty = line("a", 5);
        // Stock is 5 here, so the refusal comes from the quantity of zero and not from the stock
        // bound.
        empty.quantity = 0;
        cart.addItem(empty);
        QVERIFY(cart.items().isEmpty());
    }

    void anExistingLineKeepsItsFirstPriceAndTakesTheNewestStock() {
        CartProvider cart;
        QVERIFY(cart.addItem(line("a", 2, 150.0)));
        // The item's price and stock changed on the server since: the price stays as it was
        // rung up, the bound follows the newest reading of the stock.
        QVERIFY(cart.addItem(line("a", 3, 999.0)));
        // The second add raised the bound from 2 to 3 and the quantity to 2; this one reaches 3,
        // so the next returns false.
        QVERIFY(cart.addItem(line("a", 3, 999.0)));
        QVERIFY(!cart.addItem(line("a", 3, 999.0)));
        QCOMPARE(cart.items().size(), 1);
        QCOMPARE(cart.items().first().price, 150.0);
        QCOMPARE(cart.items().first().availableStock, qint64(3));
        QCOMPARE(cart.items().first().quantity, 3);
    }

    void linesKeepTheOrderOfFirstAdding() {
        CartProvider cart;
        // Repeated ids raise the quantity of the line already there and do not move it: the second
        // "a" and "b" leave the order b, a, c.
        for (const char* id : {"b", "a", "c", "a", "b"}) cart.addItem(line(id, 5));
        QCOMPARE(contents(cart), (QStringList{"b:2", "a:2", "c:1"}));
    }

    void updatingTheQuantity_data() {
        QTest::addColumn<QString>("itemId");
        QTest::addColumn<int>("quantity");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("notifications");
        QTest::newRow("within the stock") << "a" << 4 << QStringList{"a:4", "b:1"} << 1;
        QTest::newRow("exactly the stock") << "a" << 5 << QStringList{"a:5", "b:1"} << 1;
        // A quantity above the stock is refused as a whole, not cut down to it: the line stays at
        // 2 instead of going to 5, yet changed is still emitted.
        QTest::newRow("above the stock") << "a" << 6 << QStringList{"a:2", "b:1"} << 1;
        QTest::newRow("zero removes the line") << "a" << 0 << QStringList{"b:1"} << 1;
        QTest::newRow("negative is ignored") << "a" << -1 << QStringList{"a:2", "b:1"} << 1;
        // An id without a line is the one case in this table that emits nothing.
        QTest::newRow("unknown item is ignored silently") << "z" << 1 << QStringList{"a:2", "b:1"} << 0;
    }
    void updatingTheQuantity() {
        QFETCH(QString, itemId);
        QFETCH(int, quantity);
        QFETCH(QStringList, expected);
        QFETCH(int, notifications);
        CartProvider cart;
        // Two adds bring "a" to 2 units, so a refused update (a:2) can be told from a quantity
        // reset to 1.
        cart.addItem(line("a", 5));
        cart.addItem(line("a", 5));
        cart.addItem(line("b", 5));
        // Created after the set-up adds, so that only the signal of updateQuantity is counted.
        QSignalSpy notified(&cart, &CartProvider::changed);
        cart.updateQuantity(itemId, quantity);
        QCOMPARE(contents(cart), expected);
        QCOMPARE(notified.count(), notifications);
    }

    void removingAndClearing() {
        CartProvider cart;
        for (const char* id : {"a", "b", "c"}) cart.addItem(line(id, 5));
        QSignalSpy notified(&cart, &CartProvider::changed);
        cart.removeItem("b");
        QCOMPARE(contents(cart), (QStringList{"a:1", "c:1"}));
        cart.removeItem("missing");
        QCOMPARE(contents(cart), (QStringList{"a:1", "c:1"}));
        cart.clearCart();
        QVERIFY(cart.items().isEmpty());
        // One signal each for removing "b", for removing an id that is not in the cart, and for
        // clearing.
        QCOMPARE(notified.count(), 3);
        QCOMPARE(cart.totalPrice(), 0.0);
        QCOMPARE(cart.itemCount(), qint64(0));
    }

    void totalsCountUnitsAndMoney() {
        CartProvider cart;
        cart.addItem(line("a", 5, 150.0));
        cart.addItem(line("a", 5, 150.0));
        cart.addItem(line("b", 5, 99.5));
        // Two units at 150.0 and one at 99.5 make 399.5; the item count is units (3), not lines
        // (2).
        QCOMPARE(cart.totalPrice(), 399.5);
        QCOMPARE(cart.itemCount(), qint64(3));
        QCOMPARE(cart.find("b")->price, 99.5);
        QVERIFY(!cart.find("z"));
    }

    void aLineIsBuiltFromAnItem() {
        const ItemModel item =
            ItemModel::fromRecord(QJsonObject{{"id", "it1"},
                                              {"name", "Paracetamol"},
                                              {"price", 45.5},
                                              {"stock_qty", 12},
                                              {"custom_data", QJsonObject{{"expiry_date", "2030-06-01"}}}});
        // A built line starts with one unit, takes stock_qty as its bound, and reads the expiry
        // date from custom_data as midnight at the start of that day.
        const CartItem built = CartItem::fromItem(item);
        QCOMPARE(built,
                 CartItem("it1", "Paracetamol", 45.5, 1, 12, QDateTime(QDate(2030, 6, 1), QTime(0, 0))));

        // A record without stock_qty yields a stock of 0, and addItem refuses such a line.
        const CartItem noExpiry = CartItem::fromItem(ItemModel::fromRecord(QJsonObject{{"id", "it2"}}));
        QCOMPARE(noExpiry.expiryDate, std::nullopt);
        QCOMPARE(noExpiry.availableStock, qint64(0));
    }
};

QTEST_MAIN(CartProviderTest)
#include "cart_provider_test.moc"
