/*
 * Drives the selling part of the till through its own widgets, with a real server process behind
 * it and an admin client to set up and check the data. A test seeds a shop and its items, signs
 * the staff member in, presses buttons and keys, and then compares what the screens show with the
 * sales, stock ledger and audit records on the server. The server and the admin client are shared
 * by the tests, so each test works in a new shop of its own and a test that stops the server
 * starts it again at its end. Dialogs are answered by handlers that have to be registered before
 * the press that opens the dialog. Fakes for sharing and opening links record what the till hands
 * to the platform.
 */
#include "app_under_test.h"
#include "core/services/receipt_printer.h"
#include "core/store/box.h"
#include "fake_platform.h"
#include "features/cart/cart_screen.h"
#include "features/cart/checkout_screen.h"
#include "features/home/home_screen.h"
#include "features/staff/staff_home_screen.h"
#include "full_disk_box.h"
#include "modal_helpers.h"
#include "ui/badge_button.h"
#include "ui/busy_button.h"
#include "ui/list_screen.h"
#include "ui/record_list_model.h"
#include "ui/row_list_view.h"
#include "ui/row_widget.h"

#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QRegularExpression>
#include <QSortFilterProxyModel>

// A staff member selling through the real screens against a real server: the selling screen, the
// cart, checkout online and offline, and what can be done with the receipt afterwards.
class SellingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this once before the first test and init() before each one; if this one fails,
    // no test is run.
    void initTestCase();
    void init();

    void staffSignsInSearchesScansSellsAndLogsOut();
    void cartStaysWithinStock();
    void tillSellsFromItsOwnBranch();
    void printedReceiptIsExactAndLogged();
    void receiptPrintedAfterSigningCarriesTheKraInvoice();
    void printSheetClosedUnsentIsNotCalledShared();
    void receiptGoesByWhatsAppEmailOrElsewhere();
    void offlineSaleIsQueuedThenSentOnce();
    void saleWhileTheServerIsDownIsQueuedThenSentWithTheNext();
    void checkoutOpenedWithTheServerDownOffersTheSavedBranches();
    void aQueueThatCannotBeWrittenFailsTheSale();
    void pharmacyRefusesExpiredItems();
    void oneSaleForEveryWayOfPressingTwice();
    void saleWithoutBranchKeepsTheCart();
    void nonCashSaleWithoutReferenceAsksOnce();
    void aThousandItemsOnTheSellingScreen();

private:
    // The records a test needs to sign in and to look up results. branch stays a default record
    // when the shop is made without one.
    struct Shop {
        BackendRecord business;
        BackendRecord branch;
        BackendRecord staff;
    };

    // Seeds a business with one active branch and one staff member. The address, phone, e-mail and
    // currency are fixed because the receipt test compares the printed text with them, while the
    // name carries a unique tag.
    Shop newShop(const QString& category = QStringLiteral("general_store"), bool withBranch = true) {
        Shop shop;
        shop.business = seedBusiness(*m_admin, {{"category", category},
                                                {"business_name", "Mama Mboga " + uniqueTag()},
                                                {"address", "Moi Avenue, Nairobi"},
                                                {"phone", "0712345678"},
                                                {"email", "shop@mboga.test"},
                                                {"country", "Kenya"},
                                                {"currency_code", "KES"}});
        if (withBranch) {
            shop.branch = mustRun(m_admin->create(
                "branches",
                {{"business_id", shop.business.id()}, {"branch_name", "Main Store"}, {"is_active", true}}));
        }
        // signIn() reads the e-mail back from this record, and the name is what the receipt prints
        // after "Sold by:".
        shop.staff = seedUser(*m_admin, shop.business.id(), {{"name", "Wanjiru"}});
        return shop;
    }

    // extra carries the optional fields, such as a barcode or custom_data. Name, stock and price
    // are inserted last, so they replace the same keys if extra holds them.
    BackendRecord newItem(const Shop& shop, const QString& name, qint64 stock, double price,
                          QJsonObject extra = {}) {
        extra.insert("name", name);
        extra.insert("stock_qty", stock);
        extra.insert("price", price);
        return seedItem(*m_admin, shop.business.id(), extra);
    }

    // Signs the shop's staff member in and waits for the selling screen's first list.
    StaffHomeScreen* signIn(AppUnderTest& app, const Shop& shop, int items) {
        // Returns null when a wait runs out or the home screen has some other body, so callers
        // check the result with QVERIFY. The count in items has to be exact, including items
        // without stock, because the wait is for equality.
        app.signIn(shop.business.getString("unique_code"), shop.staff.getString("email"), kSeedPassword);
        // The null check matters because the wait may look before there is a current screen.
        if (!QTest::qWaitFor([&] { return app.screen() && app.screen()->objectName() == "homeScreen"; },
                             30000))
            return nullptr;
        // The cast gives null when the body is not the staff one. The two waits below are then
        // skipped and the caller gets that null.
        auto* home = qobject_cast<StaffHomeScreen*>(qobject_cast<HomeScreen*>(app.screen())->body());
        if (home && !QTest::qWaitFor([&] { return home->list()->records().size() == items; }, 30000))
            return nullptr;
        // And for the till to know its branch and what it holds.
        if (home && !QTest::qWaitFor([&] { return app.context->till.hasRead(); }, 30000)) return nullptr;
        return home;
    }

    // A screenshot without the message of an earlier step over it.
    static void shot(const AppUnderTest& app, const QString& name, QWidget* widget = nullptr) {
        // Messages are kept up for 60 seconds by init(), so without this they would lie over the
        // pictures of later steps.
        for (SnackBar* bar : app.window->findChildren<SnackBar*>()) bar->hide();
        app.screenshot(name, widget);
    }

    // Opens checkout on the cart as it is and waits for the branches.
    CheckoutScreen* openCheckout(AppUnderTest& app) {
        // Goes through the cart screen as a cashier would, so the cart needs at least one line: on
        // an empty cart the checkout button is hidden. Returns null if checkout did not open or
        // its branches did not load in time.
        app.navigator()->pushNamed("/cart");
        app.click("proceedToCheckoutButton");
        auto* checkout = qobject_cast<CheckoutScreen*>(app.screen());
        if (!checkout) return nullptr;
        auto* branches = checkout->findChild<QWidget*>("branchSelect");
        auto* none = checkout->findChild<QWidget*>("noBranchText");
        // Either widget ends the wait: the drop-down when there are branches to choose from, the
        // text when the shop has none.
        const bool loaded =
            QTest::qWaitFor([&] { return branches->isVisible() || none->isVisible(); }, 30000);
        return loaded ? checkout : nullptr;
    }

    // Presses `button` and gives the text of the "Sale Not Completed" dialog that follows, closing it
    // with its OK (empty when none showed).
    static QString failureShownBy(AppUnderTest& app, const char* button) {
        // Filled by the handler below while the wait further down keeps the event loop running, so
        // a non-empty text means the dialog was seen, read and closed.
        QString shown;
        whenModalShows<QDialog>([&](QDialog* dialog) {
            // Another dialog leaves the text empty, and the caller then sees an empty string
            // instead of the wrong dialog's words.
            if (dialog->objectName() != "saleFailedDialog") return;
            // The text is read before OK is pressed, while the label is sure to exist.
            shown = dialog->findChild<QLabel*>("saleFailedText")->text();
            QTest::mouseClick(dialog->findChild<QAbstractButton*>("saleFailedOkButton"), Qt::LeftButton);
        });
        app.click(button);
        if (!QTest::qWaitFor([&] { return !shown.isEmpty(); }, 30000)) return {};
        return shown;
    }

    // The details line ("<price> | Stock: <n>") of the item's row on the selling screen.
    static QString rowDetails(QWidget* home, const QString& itemId) {
        // The label is found through the button beside it, since the button's row is the one
        // matched by item id. An item without a row gives an empty string, so a QTRY_COMPARE on it
        // goes on trying until the row is there.
        QAbstractButton* add = rowButton(home, "itemRow", itemId, "addToCartButton");
        return add ? add->parentWidget()->findChild<QLabel*>("itemRowDetails")->text() : QString();
    }

    // The button named `button` of the row of `itemId` in the list named `row`.
    static QAbstractButton* rowButton(QWidget* screen, const QString& row, const QString& itemId,
                                      const QString& button) {
        // All rows of a list share one object name, so the itemId property tells them apart. The
        // result is null when no row has the id, which the cart test uses to see that a line has
        // gone.
        for (QWidget* card : screen->findChildren<QWidget*>(row)) {
            if (card->property("itemId").toString() == itemId)
                return card->findChild<QAbstractButton*>(button);
        }
        return nullptr;
    }

    // Reads the shop's sales as admin, oldest first, so that first() is the earliest sale. The
    // business filter keeps the sales of other tests out.
    QList<BackendRecord> sales(const Shop& shop) {
        return mustRun(
            m_admin->getFullList("sales", "business_id = \"" + shop.business.id() + '"', "created"));
    }
    // Counts of these entries show that an action was logged once and not twice. The entries may
    // arrive after the screen has changed, so some callers retry the comparison.
    QList<BackendRecord> audit(const Shop& shop, const QString& action) {
        return mustRun(m_admin->getFullList(
            "audit_logs", "business_id = \"" + shop.business.id() + "\" && action = \"" + action + '"'));
    }
    // The stock movements of one sale, found by its receipt number. There is one entry for each
    // cart line, whatever its quantity.
    QList<BackendRecord> ledger(const Shop& shop, const QString& receiptNo) {
        return mustRun(m_admin->getFullList("stock_ledger", "business_id = \"" + shop.business.id() +
                                                                "\" && reference_id = \"" + receiptNo + '"'));
    }

    // Declared before the admin client, and members are destroyed in reverse order, so the client
    // goes before the server it talks to.
    ZanoServerProcess m_server;
    std::unique_ptr<BackendClient> m_admin;
};

void SellingTest::initTestCase() {
    QString error;
    // The error text from the process becomes the failure message, which would otherwise only say
    // that the start failed.
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_admin = signedInAdmin(m_server);
}

void SellingTest::init() {
    // A message has to be still there when a test compares it, even after a slow step. The price
    // is that old messages stay as well, which shot() deals with.
    SnackBar::setDefaultDuration(std::chrono::seconds(60));
}

// One whole working day in small: sign in, search, scan, fill the cart, pay cash and log out. The
// sale is 2 sugar at 150 and 1 milk at 60, so 360.00 is expected in the cart, at checkout and on
// the server.
void SellingTest::staffSignsInSearchesScansSellsAndLogsOut() {
    const Shop shop = newShop();
    const BackendRecord sugar = newItem(shop, "Sugar 1kg", 5, 150, {{"barcode", "6161100000017"}});
    // The long name puts a row that hardly fits into the screenshots.
    const BackendRecord milk =
        newItem(shop, "Fresh Milk 500ml Long-Life Ultra Heat Treated Full Cream Family Pack", 10, 60);
    // Bread has no stock, so it is listed and counts towards the 3 items awaited below, but it
    // cannot be added.
    const BackendRecord bread = newItem(shop, "Bread", 0, 55);
    AppUnderTest app(m_server);
    StaffHomeScreen* home = signIn(app, shop, 3);
    QVERIFY(home);
    QCOMPARE(app.window->windowTitle(), QStringLiteral("ZANO POS - Staff"));
    auto* search = home->findChild<QLineEdit*>("itemSearchInput");
    // The field has the focus without a click, so a scanner, which types like a keyboard, works at
    // once.
    QVERIFY(search->hasFocus());
    shot(app, "staff_home_screen");

    // Search ignores case; nothing found says so.
    QTest::keyClicks(search, "SUG");
    // The count is taken from the filter model, so it tells how many items match and not how many
    // rows are drawn.
    QCOMPARE(home->list()->filter()->rowCount(), 1);
    search->clear();
    QTest::keyClicks(search, "zzz");
    QCOMPARE(home->list()->filter()->rowCount(), 0);
    QVERIFY(home->findChild<QLabel*>("itemsEmptyText")->isVisible());
    QCOMPARE(home->findChild<QLabel*>("itemsEmptyText")->text(), QStringLiteral("No items found"));
    shot(app, "staff_home_no_match");
    search->clear();

    // A scanner types the code and Return.
    QTest::keyClicks(search, "6161100000017");
    QTest::keyClick(search, Qt::Key_Return);
    QCOMPARE(app.cart.itemCount(), 1);
    QCOMPARE(home->cartButton()->badgeText(), QStringLiteral("1"));
    QCOMPARE(app.snack(), QStringLiteral("Sugar 1kg added to cart"));
    // The field is emptied after a hit; otherwise the next scan would be typed behind this one.
    QVERIFY(search->text().isEmpty());
    // A text that only contains a barcode adds nothing.
    QTest::keyClicks(search, "616110000001");
    // The text is the sugar's 13-digit barcode without its last digit. The count stays at 1, so a
    // part of a code is not taken for the code.
    QTest::keyClick(search, Qt::Key_Return);
    QCOMPARE(app.cart.itemCount(), 1);
    // Text left in the field would keep filtering the list, and the milk and bread rows are needed
    // next.
    search->clear();

    QTest::mouseClick(rowButton(home, "itemRow", milk.id(), "addToCartButton"), Qt::LeftButton);
    QCOMPARE(home->cartButton()->badgeText(), QStringLiteral("2"));
    // No stock: no line, and the till says why.
    QTest::mouseClick(rowButton(home, "itemRow", bread.id(), "addToCartButton"), Qt::LeftButton);
    QCOMPARE(app.snack(), QStringLiteral("Only 0 in stock at Main Store"));
    QCOMPARE(home->cartButton()->badgeText(), QStringLiteral("2"));
    // Two lines, sugar and milk: the refused bread left no line with quantity 0 behind.
    QCOMPARE(app.cart.items().size(), 2);
    shot(app, "staff_home_with_cart");

    // Ctrl+F goes back to the search; Ctrl+Shift+C opens the cart.
    home->findChild<QAbstractButton*>("addToCartButton")->setFocus();
    // The focus was put on a button first, so finding it in the search field afterwards proves
    // that the shortcut moved it.
    QTest::keyClick(app.window.get(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(search->hasFocus());
    // The keys go to the window and not to a particular field, as the shortcut has to work
    // wherever the focus is.
    QTest::keyClick(app.window.get(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("cartScreen"));
    QCOMPARE(app.window->findChild<QLabel*>("appBarTitle")->text(), QStringLiteral("My Cart"));
    auto* cart = app.screen();
    // Raises sugar from 1 to 2, so the total becomes 2 x 150 + 1 x 60 = 360. The row's price stays
    // the price of one piece.
    QTest::mouseClick(rowButton(cart, "cartRow", sugar.id(), "increaseQuantityButton"), Qt::LeftButton);
    QCOMPARE(rowButton(cart, "cartRow", sugar.id(), "cartQuantity")->text(), QStringLiteral("2"));
    QCOMPARE(app.find<QLabel>("cartTotal")->text(), QStringLiteral("360.00 KSh"));
    QCOMPARE(app.find<QLabel>("cartRowPrice")->text(), QStringLiteral("150.00 KSh each"));
    shot(app, "cart_screen");

    app.click("proceedToCheckoutButton");
    QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("checkoutScreen"));
    QTRY_VERIFY(app.find<QComboBox>("branchSelect")->isVisible());
    QCOMPARE(app.find<QComboBox>("branchSelect")->currentText(), QStringLiteral("Main Store"));
    QCOMPARE(app.find<QLabel>("checkoutTotal")->text(), QStringLiteral("360.00 KSh"));
    // No method has been chosen yet, and the sale is recorded as Cash further down. Cash needs no
    // reference, so the field is hidden.
    QVERIFY(!app.find<QLineEdit>("paymentReferenceInput")->isVisible());
    shot(app, "checkout_screen");

    bool dialogShown = false;
    // Registered before either Return is sent, so one handler serves both: a dialog after the
    // first Return would set the flag and fail the check that follows it.
    whenModalShows<QDialog>([&](QDialog* dialog) {
        dialogShown = dialog->objectName() == "saleCompleteDialog";
        shot(app, "sale_complete_dialog", dialog);
        QTest::mouseClick(dialog->findChild<QAbstractButton*>("saleCompleteOkButton"), Qt::LeftButton);
    });
    // Return in the payment drop-down only chooses the method; elsewhere it completes the sale.
    app.find<QComboBox>("paymentMethodSelect")->setFocus();
    QTest::keyClick(app.find<QComboBox>("paymentMethodSelect"), Qt::Key_Return);
    // A sale started by mistake needs time to show itself. After the wait both the dialog flag and
    // the server's records are checked.
    QTest::qWait(200);
    QVERIFY(!dialogShown);
    QVERIFY(sales(shop).isEmpty());
    app.find<QWidget>("checkoutLines")->setFocus();
    QTest::keyClick(app.find<QWidget>("checkoutLines"), Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(dialogShown, 30000);
    QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("homeScreen"));
    // Depth 1 means that the cart and checkout screens were removed and not left beneath the home
    // screen.
    QCOMPARE(app.navigator()->depth(), 1);
    QCOMPARE(app.cart.itemCount(), 0);
    // An empty cart shows no badge at all, not a "0".
    QTRY_COMPARE(home->cartButton()->badgeText(), QString());
    // Back home, the keyboard is in the search field, ready for the next scan (once the window
    // is active again after the dialog: offscreen windows are not re-activated by themselves).
    app.window->activateWindow();
    QTRY_VERIFY(search->hasFocus());

    const QList<BackendRecord> recorded = sales(shop);
    QCOMPARE(recorded.size(), 1);
    QCOMPARE(recorded.first().getDouble("total_amount"), 360.0);
    QCOMPARE(recorded.first().getString("payment_method"), QStringLiteral("Cash"));
    QCOMPARE(recorded.first().getString("branch_id"), shop.branch.id());
    // One entry for sugar and one for milk; the 2 pieces of sugar share theirs.
    QCOMPARE(ledger(shop, recorded.first().getString("receipt_no")).size(), 2);
    QCOMPARE(audit(shop, "sale_completed").size(), 1);
    // The live list shows the stock that is left.
    QTRY_COMPARE(rowDetails(home, sugar.id()), QStringLiteral("150.00 KSh | Stock: 3"));

    app.click("logoutButton");
    QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("welcomeScreen"));
    // With only the welcome screen on the stack there is no way back to the selling screen of the
    // user who left.
    QCOMPARE(app.navigator()->depth(), 1);
    QVERIFY(!app.auth->userId());
}

// The limit on quantities is checked in both places where a quantity can grow, the selling screen
// and the cart, followed by the ways a line can shrink or go.
void SellingTest::cartStaysWithinStock() {
    const Shop shop = newShop();
    const BackendRecord soap = newItem(shop, "Soap", 2, 45);
    const BackendRecord comb = newItem(shop, "Comb", 1, 30);
    AppUnderTest app(m_server);
    StaffHomeScreen* home = signIn(app, shop, 2);
    QVERIFY(home);
    QAbstractButton* add = rowButton(home, "itemRow", soap.id(), "addToCartButton");
    // Three presses against a stock of 2: the first two add a piece each and the third is refused
    // with a message, so the badge stays at 2.
    for (int press = 0; press < 3; ++press) QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(home->cartButton()->badgeText(), QStringLiteral("2"));
    QCOMPARE(app.snack(), QStringLiteral("Only 2 in stock at Main Store"));
    QTest::mouseClick(rowButton(home, "itemRow", comb.id(), "addToCartButton"), Qt::LeftButton);

    home->cartButton()->click();
    QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("cartScreen"));
    QWidget* cart = app.screen();
    QTest::mouseClick(rowButton(cart, "cartRow", soap.id(), "increaseQuantityButton"), Qt::LeftButton);
    // Plus in the cart keeps to the same limit: the quantity was 2 of 2 before the press and is
    // still 2.
    QCOMPARE(app.cart.find(soap.id())->quantity, 2);
    QCOMPARE(app.snack(), QStringLiteral("Only 2 in stock at Main Store"));
    QTest::mouseClick(rowButton(cart, "cartRow", soap.id(), "decreaseQuantityButton"), Qt::LeftButton);
    QCOMPARE(rowButton(cart, "cartRow", soap.id(), "cartQuantity")->text(), QStringLiteral("1"));
    // Retried because the entry is written to the server while the screen already shows the new
    // quantity.
    QTRY_COMPARE(audit(shop, "decrease_cart_quantity").size(), 1);
    // Minus on a line at 1 removes it.
    QTest::mouseClick(rowButton(cart, "cartRow", comb.id(), "decreaseQuantityButton"), Qt::LeftButton);
    QTRY_VERIFY(!app.cart.find(comb.id()));
    QTRY_VERIFY(!rowButton(cart, "cartRow", comb.id(), "decreaseQuantityButton"));
    // Taking the last piece away with minus is logged as a decrease, so this count rises to 2 and
    // the remove_from_cart count below is left to the delete button.
    QTRY_COMPARE(audit(shop, "decrease_cart_quantity").size(), 2);
    // Delete writes its entry first, then the line goes; a second press in between logs nothing more.
    QAbstractButton* remove = rowButton(cart, "cartRow", soap.id(), "removeFromCartButton");
    // Both presses reach the same button, the second before the line has gone. The single
    // remove_from_cart entry checked below shows that the second one did nothing.
    QTest::mouseClick(remove, Qt::LeftButton);
    QTest::mouseClick(remove, Qt::LeftButton);
    QTRY_VERIFY(app.cart.items().isEmpty());
    QTRY_VERIFY(app.find<QLabel>("cartEmptyText")->isVisible());
    QCOMPARE(app.find<QLabel>("cartEmptyText")->text(), QStringLiteral("Cart is empty"));
    // An empty cart offers no way on to checkout.
    QVERIFY(!app.find<QWidget>("proceedToCheckoutButton")->isVisible());
    QCOMPARE(audit(shop, "remove_from_cart").size(), 1);
    shot(app, "cart_screen_empty");
}

// A shop with two open branches and a closed one: the till shows and sells its own branch's stock,
// never offers the closed branch, and keeps the branch the cashier sold from.
void SellingTest::tillSellsFromItsOwnBranch() {
    const Shop shop = newShop();
    const BackendRecord westlands = mustRun(m_admin->create(
        "branches",
        {{"business_id", shop.business.id()}, {"branch_name", "Westlands"}, {"is_active", true}}));
    mustRun(m_admin->create(
        "branches", {{"business_id", shop.business.id()}, {"branch_name", "Kiosk"}, {"is_active", false}}));
    // The item's own stock_qty of 12 is the sum of the two branches, 10 and 2. A till that went by
    // the item and not by its branch would show 12, so the expected 10 tells the two apart.
    const BackendRecord kitenge = newItem(shop, "Kitenge", 12, 800);
    for (const auto& [branch, quantity] : {std::pair{shop.branch.id(), 10}, std::pair{westlands.id(), 2}})
        mustRun(m_admin->create("stock", {{"business_id", shop.business.id()},
                                          {"item_id", kitenge.id()},
                                          {"branch_id", branch},
                                          {"quantity_on_hand", quantity}}));
    AppUnderTest app(m_server);
    StaffHomeScreen* home = signIn(app, shop, 1);
    QVERIFY(home);
    // Looks the row up afresh on each call, as the row may be rebuilt when the stock or the branch
    // changes.
    const auto details = [&] { return rowDetails(home, kitenge.id()); };
    // Until a branch is chosen the till sells from the first open branch by name.
    QTRY_COMPARE(app.find<QLabel>("tillBranchLabel")->text(), QStringLiteral("Selling from: Main Store"));
    QTRY_COMPARE(details(), QStringLiteral("800.00 KSh | Stock: 10"));

    QTest::mouseClick(rowButton(home, "itemRow", kitenge.id(), "addToCartButton"), Qt::LeftButton);
    CheckoutScreen* checkout = openCheckout(app);
    QVERIFY(checkout);
    auto* branches = app.find<QComboBox>("branchSelect");
    QStringList offered;
    for (int i = 0; i < branches->count(); ++i) offered << branches->itemText(i);
    // The whole list is compared, so it proves three things at once: both open branches are there,
    // they are in order of name, and the closed Kiosk is not offered.
    QCOMPARE(offered, QStringList({"Main Store", "Westlands"}));
    QCOMPARE(branches->currentText(), QStringLiteral("Main Store"));
    // The sale is made from a branch other than the one preselected, so the checks below can tell
    // the chosen branch from the default.
    branches->setCurrentIndex(branches->findText("Westlands"));
    whenModalShows<QDialog>([&](QDialog* dialog) {
        QTest::mouseClick(dialog->findChild<QAbstractButton*>("saleCompleteOkButton"), Qt::LeftButton);
    });
    app.click("completeSaleButton");
    QTRY_COMPARE_WITH_TIMEOUT(app.screen()->objectName(), QStringLiteral("homeScreen"), 30000);
    QCOMPARE(sales(shop).size(), 1);
    QCOMPARE(sales(shop).first().getString("branch_id"), westlands.id());

    // The till now sells from Westlands, which has 1 left; Main Store's 10 are not its to sell.
    QTRY_COMPARE(app.find<QLabel>("tillBranchLabel")->text(), QStringLiteral("Selling from: Westlands"));
    QTRY_COMPARE(details(), QStringLiteral("800.00 KSh | Stock: 1"));
    // Checks the stored choice as well as the label, since the label alone would not show what the
    // service goes by.
    QCOMPARE(app.context->service.tillBranchId(shop.business.id()), std::optional<QString>(westlands.id()));
    QAbstractButton* add = rowButton(home, "itemRow", kitenge.id(), "addToCartButton");
    // Westlands had 2 and sold 1. The first press takes the remaining piece, and the second is
    // refused although Main Store still has 10.
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(app.snack(), QStringLiteral("Kitenge added to cart"));
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(app.snack(), QStringLiteral("Only 1 in stock at Westlands"));
    QCOMPARE(app.cart.itemCount(), 1);
    shot(app, "staff_home_till_branch");

    // Another till sells the last piece first: the sale fails in words, and the cart stays.
    const BackendRecord westStock = mustRun(m_admin->getFirstListItem(
        "stock", "item_id = \"" + kitenge.id() + "\" && branch_id = \"" + westlands.id() + '"'));
    // The admin client plays the other till. The cart already holds its Kitenge, so the limit on
    // adding has been passed and the shortage has to be found when the sale is made.
    mustRun(m_admin->update("stock", westStock.id(), {{"quantity_on_hand", 0}}));
    QVERIFY(openCheckout(app));
    QCOMPARE(failureShownBy(app, "completeSaleButton"),
             QStringLiteral("Sale failed: Only 0 Kitenge left at Westlands\n\n"
                            "Nothing was recorded and the cart is as it was."));
    QCOMPARE(app.cart.itemCount(), 1);
    // Still the one sale from before, so the failed attempt left no record.
    QCOMPARE(sales(shop).size(), 1);
}

// Compares the receipt as a whole, character for character, and then checks the audit entries for
// the sale and for the sharing.
void SellingTest::printedReceiptIsExactAndLogged() {
    const Shop shop = newShop();
    const BackendRecord sugar = newItem(shop, "Sugar 1kg", 5, 150);
    FakePlatform platform;
    AppUnderTest app(m_server);
    QVERIFY(signIn(app, shop, 1));
    // Name, price, quantity and stock are given directly, without the selling screen. Adding the
    // same item twice merges into one line of quantity 2, which the single ledger entry of -2
    // confirms below.
    app.cart.addItem(CartItem(sugar.id(), "Sugar 1kg", 150, 1, 5));
    app.cart.addItem(CartItem(sugar.id(), "Sugar 1kg", 150, 1, 5));
    QVERIFY(openCheckout(app));

    auto* method = app.find<QComboBox>("paymentMethodSelect");
    method->setCurrentText("M-Pesa");
    QVERIFY(app.find<QLineEdit>("paymentReferenceInput")->isVisible());
    QCOMPARE(app.find<QLabel>("paymentReferenceLabel")->text(),
             QStringLiteral("M-Pesa Reference (e.g., Transaction ID)"));
    // The blanks around the reference are there on purpose: the sale and the receipt must both
    // carry "QX12AB" without them.
    app.type("paymentReferenceInput", "  QX12AB ");
    shot(app, "checkout_screen_mpesa");

    // Has to come before the press that completes the sale, as the dialog with this button appears
    // as its result.
    clickInNextModal("printReceiptButton");
    // One second of slack on either side, here and in the later bound, allows for the receipt's
    // time having no fractions of a second.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    app.click("completeSaleButton");
    QTRY_COMPARE_WITH_TIMEOUT(platform.shareSheet.shares().size(), 1, 30000);
    QTRY_COMPARE(app.snack(), QStringLiteral("Receipt shared - you can now print it"));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    // After the receipt, the till is back on the selling screen.
    QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("homeScreen"));

    const QList<BackendRecord> recorded = sales(shop);
    QCOMPARE(recorded.size(), 1);
    const QString receiptNo = recorded.first().getString("receipt_no");
    QCOMPARE(recorded.first().getString("payment_reference"), QStringLiteral("QX12AB"));
    QCOMPARE(ledger(shop, receiptNo).size(), 1);
    QCOMPARE(ledger(shop, receiptNo).first().getInt("quantity_delta"), qint64(-2));

    const FakeShareSheet::Share shared = platform.shareSheet.shares().first();
    QCOMPARE(shared.subject, "Receipt #" + receiptNo + " - ZANO POS");
    QStringList lines = shared.text.split('\n');
    const QDateTime printed = QDateTime::fromString(lines.value(6), "yyyy-MM-dd HH:mm:ss");
    // The printed time has whole seconds, so the lower bound is cut to whole seconds too. With
    // 10:00:04.700 as the bound, a receipt printed 10:00:04 would otherwise seem too early.
    QVERIFY2(printed >= before.addMSecs(-before.time().msec()) && printed <= after,
             qPrintable(lines.value(6)));
    // The date is the one part that can't be known beforehand. Once checked it is replaced by a
    // fixed mark, and the rest can be compared in one piece.
    lines[6] = "<date>";
    const QString expected = shop.business.getString("business_name").toUpper() +
                             "\nMoi Avenue, Nairobi\nTel: 0712345678\nEmail: shop@mboga.test\n"
                             "================================\nRECEIPT #" +
                             receiptNo +
                             "\n<date>\nSold by: Wanjiru\n--------------------------------\n"
                             "Item            Qty   Price   Total\n"
                             "Sugar 1kg         2 150.00  300.00\n"
                             "--------------------------------\n"
                             "TOTAL:                     300.00\n"
                             "Payment: M-Pesa\nRef: QX12AB\n\nThank you for your purchase!\n";
    QCOMPARE(lines.join('\n'), expected);

    // The entry has to name the receipt, so that a shared receipt can be traced to its sale.
    const QList<BackendRecord> sharedEntries = audit(shop, "receipt_shared");
    QCOMPARE(sharedEntries.size(), 1);
    QCOMPARE(sharedEntries.first().value("details").toObject().value("receipt_no").toString(), receiptNo);
    QCOMPARE(audit(shop, "sale_completed").size(), 1);
}

// The tax authority signs a sale a moment after it is recorded, usually after the dialog's first
// look: printing asks again, so the printed receipt carries the invoice.
void SellingTest::receiptPrintedAfterSigningCarriesTheKraInvoice() {
    const Shop shop = newShop();
    const BackendRecord sugar = newItem(shop, "Sugar 1kg", 5, 150);
    FakePlatform platform;
    AppUnderTest app(m_server);
    QVERIFY(signIn(app, shop, 1));
    app.cart.addItem(CartItem(sugar.id(), "Sugar 1kg", 150, 1, 5));
    QVERIFY(openCheckout(app));

    // Starts as null and turns null again if the dialog is destroyed, so the wait below is for a
    // dialog that is there to be used.
    QPointer<QWidget> dialog;
    // The handler only keeps the dialog and presses nothing, which leaves it open while the sale
    // is changed on the server.
    whenModalShows<QWidget>([&dialog](QWidget* shown) { dialog = shown; });
    app.click("completeSaleButton");
    QTRY_VERIFY_WITH_TIMEOUT(dialog, 30000);
    const QList<BackendRecord> recorded = sales(shop);
    QCOMPARE(recorded.size(), 1);
    // The admin client stands in for the tax authority here. The dialog is already open at this
    // point, so an invoice number on the receipt must come from a later look at the sale.
    mustRun(
        m_admin->update("sales", recorded.first().id(),
                        QJsonObject{{"kra_status", "submitted"}, {"kra_invoice_id", "KRACU0100000001/7"}}));
    QTest::mouseClick(dialog->findChild<QAbstractButton*>("printReceiptButton"), Qt::LeftButton);

    QTRY_COMPARE_WITH_TIMEOUT(platform.shareSheet.shares().size(), 1, 30000);
    QVERIFY2(platform.shareSheet.shares().first().text.contains("\nKRA Invoice: KRACU0100000001/7\n"),
             qPrintable(platform.shareSheet.shares().first().text));
}

// Closing the print sheet without printing is not a shared receipt: the till says so and writes no
// audit entry for it.
void SellingTest::printSheetClosedUnsentIsNotCalledShared() {
    const Shop shop = newShop();
    const BackendRecord sugar = newItem(shop, "Sugar 1kg", 5, 150);
    FakePlatform platform;
    // The fake still records what it was given but reports that nothing was sent. That is why one
    // share is expected below although the till must not call it shared.
    platform.shareSheet.setClosedUnsent(true);
    AppUnderTest app(m_server);
    QVERIFY(signIn(app, shop, 1));
    app.cart.addItem(CartItem(sugar.id(), "Sugar 1kg", 150, 1, 5));
    QVERIFY(openCheckout(app));
    clickInNextModal("printReceiptButton");
    app.click("completeSaleButton");
    QTRY_COMPARE_WITH_TIMEOUT(platform.shareSheet.shares().size(), 1, 30000);
    QTRY_COMPARE(app.snack(), QStringLiteral("The receipt was not printed or shared"));
    // The sale itself stands; what became of the receipt does not change it.
    QCOMPARE(audit(shop, "sale_completed").size(), 1);
    QCOMPARE(audit(shop, "receipt_shared").size(), 0);
}

// Takes one receipt through the three ways of the share sheet. The nested handlers follow the
// dialogs as they open, each one registered before or right after the press that leads to the
// next.
void SellingTest::receiptGoesByWhatsAppEmailOrElsewhere() {
    const Shop shop = newShop();
    const BackendRecord tea = newItem(shop, "Tea & Co", 5, 50);
    FakePlatform platform;
    // Web links can be opened and mailto links cannot, so the message goes out while the e-mail
    // ends in "Cannot open email client".
    platform.urlOpener.setOpenableSchemes({"https"});
    AppUnderTest app(m_server);
    QVERIFY(signIn(app, shop, 1));
    app.cart.addItem(CartItem(tea.id(), "Tea & Co", 50, 1, 5));
    QVERIFY(openCheckout(app));

    QString saleText;
    clickInNextModal("shareReceiptButton");
    // The sheet: WhatsApp with a number from 0, then e-mail (no mail client here), then elsewhere.
    whenModalShows<QDialog>([&](QDialog* sheet) {
        QCOMPARE(sheet->objectName(), QStringLiteral("shareOptionsSheet"));
        shot(app, "share_options_sheet", sheet);
        // The sheet is a parameter of the outer handler, so the inner ones take a copy of the
        // pointer: they may run after the outer handler has returned. This one is registered
        // before the press at the end that opens the dialog.
        whenModalShows<QDialog>([&, sheet](QDialog* ask) {
            shot(app, "whatsapp_receipt_dialog", ask);
            auto* send = ask->findChild<QAbstractButton*>("customerContactSendButton");
            // Nothing can be sent before a contact has been typed.
            QVERIFY(!send->isEnabled());
            QTest::keyClicks(ask->findChild<QLineEdit*>("customerContactInput"), " 0712345678 ");
            QTest::mouseClick(send, Qt::LeftButton);
            whenModalShows<QDialog>([&, sheet](QDialog* again) {
                // Once the contact dialog closes, the sheet is the front dialog again. Going on
                // with any other dialog would press a button it does not have.
                if (again != sheet) return;
                QTest::mouseClick(sheet->findChild<QAbstractButton*>("shareEmailButton"), Qt::LeftButton);
                whenModalShows<QDialog>([&, sheet](QDialog* email) {
                    shot(app, "email_receipt_dialog", email);
                    QTest::keyClicks(email->findChild<QLineEdit*>("customerContactInput"), "buyer@mail.test");
                    // Return in the field sends as well, so both ways are covered: the button for
                    // the number and the key for the address.
                    QTest::keyClick(email->findChild<QLineEdit*>("customerContactInput"), Qt::Key_Return);
                });
            });
        });
        QTest::mouseClick(sheet->findChild<QAbstractButton*>("shareWhatsAppButton"), Qt::LeftButton);
    });
    app.click("completeSaleButton");
    QTRY_COMPARE_WITH_TIMEOUT(platform.urlOpener.openRequests().size(), 1, 30000);
    // This message is the last step of the whole chain of dialogs, so after it the recorded
    // requests are complete.
    QTRY_COMPARE_WITH_TIMEOUT(app.snack(), QStringLiteral("Cannot open email client"), 30000);
    const QString receiptNo = sales(shop).value(0).getString("receipt_no");

    const QUrl whatsApp = platform.urlOpener.openRequests().first();
    QCOMPARE(whatsApp.host(), QStringLiteral("wa.me"));
    // The number was typed as " 0712345678 ". The blanks go, and the leading 0 gives way to
    // Kenya's country code 254, which makes 254712345678.
    QCOMPARE(whatsApp.path(), QStringLiteral("/254712345678"));
    // The first 5 characters are "text=". The query is taken fully encoded and decoded once here,
    // so an encoded '&' or line break comes back as it was sent.
    saleText = QUrl::fromPercentEncoding(whatsApp.query(QUrl::FullyEncoded).mid(5).toLatin1());
    QVERIFY(saleText.contains("RECEIPT #" + receiptNo + '\n'));
    QVERIFY(saleText.contains("Tea & Co          1  50.00   50.00\n"));
    QVERIFY(saleText.endsWith("\nThank you for your purchase!\n"));
    // The '&' of the item name is encoded: it cannot end the text parameter early.
    QVERIFY(whatsApp.query(QUrl::FullyEncoded).contains("Tea%20%26%20Co"));
    // The e-mail was only asked about and not opened, so it is found among the queries and not
    // among the open requests. It is the last query because it was the last way tried.
    QVERIFY(platform.urlOpener.canOpenQueries()
                .last()
                .toString(QUrl::FullyEncoded)
                .startsWith("mailto:buyer@mail.test?subject=Receipt%20" + receiptNo + "&body="));

    // "Other ..." hands the same text to the share facility; the sheet stays open until closed.
    auto* sheet = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    QVERIFY(sheet && sheet->objectName() == "shareOptionsSheet");
    QTest::mouseClick(sheet->findChild<QAbstractButton*>("shareOtherButton"), Qt::LeftButton);
    QTRY_COMPARE(platform.shareSheet.shares().size(), 1);
    QCOMPARE(platform.shareSheet.shares().first().subject, "Receipt " + receiptNo);
    QCOMPARE(platform.shareSheet.shares().first().text, saleText);
    // The button is enabled again when the sharing is over, so waiting for it keeps the sheet from
    // being closed in the middle.
    QTRY_VERIFY(sheet->findChild<QAbstractButton*>("shareOtherButton")->isEnabled());
    QTest::mouseClick(sheet->findChild<QAbstractButton*>("shareOptionsCloseButton"), Qt::LeftButton);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("homeScreen"));
}

// Follows one sale made without a network from the queue on the till to the server, and checks at
// each stage what the cashier sees. The receipt number ties the stages together.
void SellingTest::offlineSaleIsQueuedThenSentOnce() {
    const Shop shop = newShop();
    const BackendRecord rice = newItem(shop, "Rice 2kg", 4, 320);
    AppUnderTest app(m_server);
    QVERIFY(signIn(app, shop, 1));
    app.cart.addItem(CartItem(rice.id(), "Rice 2kg", 320, 1, 4));
    QVERIFY(openCheckout(app));
    // Offline: the device has no network and the server cannot be reached.
    app.connectivity().setOffline();
    m_server.stop();

    QString shownText;
    whenModalShows<QDialog>([&](QDialog* dialog) {
        // Read before the dialog is closed and compared later, because the receipt number is only
        // known once the queue has been looked at.
        shownText = dialog->findChild<QLabel*>("saleSavedOfflineText")->text();
        shot(app, "sale_saved_offline_dialog", dialog);
        // Escape does not dismiss it; only OK does.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QVERIFY(dialog->isVisible());
        QTest::mouseClick(dialog->findChild<QAbstractButton*>("saleSavedOfflineOkButton"), Qt::LeftButton);
    });
    app.click("completeSaleButton");
    QTRY_COMPARE_WITH_TIMEOUT(app.screen()->objectName(), QStringLiteral("homeScreen"), 30000);
    QVERIFY(app.cart.items().isEmpty());
    Box* queue = app.box("pending_sales");
    // One entry in the box kept on the till, while the cart is already empty: the sale has moved
    // from the one to the other.
    QCOMPARE(queue->length(), 1);
    const QString receiptNo = queue->values().first().toMap().value("receiptNo").toString();
    QCOMPARE(shownText, "Receipt No: " + receiptNo +
                            "\n\nThis sale will be synced automatically when internet is restored.");
    // The bar shows that a sale waits, and which one.
    auto* waiting = app.window->findChild<BadgeButton*>("pendingSalesButton");
    // The button is part of the window and exists at all times; whether a sale waits is shown by
    // its being visible.
    QVERIFY(waiting);
    QTRY_VERIFY(waiting->isVisible());
    QCOMPARE(waiting->badgeText(), QStringLiteral("1"));
    QVERIFY2(
        waiting->toolTip().startsWith("1 sale(s) waiting to be sent to the server.\nOldest: " + receiptNo),
        qPrintable(waiting->toolTip()));
    // The waiting sale's unit is not there to sell again.
    auto* home = qobject_cast<StaffHomeScreen*>(qobject_cast<HomeScreen*>(app.screen())->body());
    // 4 in stock less the 1 that waits gives 3. The server knows nothing of the sale yet, so the
    // till has to take it off by itself.
    QTRY_COMPARE(rowDetails(home, rice.id()), QStringLiteral("320.00 KSh | Stock: 3"));
    shot(app, "staff_home_sales_waiting");

    // The list of waiting sales says what waits, and logging out with a sale waiting asks first.
    QString listed;
    whenModalShows<QDialog>([&](QDialog* dialog) {
        // Any other dialog is passed over, and the text then stays empty, which the wait below
        // reports.
        if (dialog->objectName() != "pendingSalesDialog") return;
        listed = dialog->findChild<QLabel*>("pendingSaleText")->text();
        QTest::mouseClick(dialog->findChild<QAbstractButton*>("pendingSalesCloseButton"), Qt::LeftButton);
    });
    QTest::mouseClick(waiting, Qt::LeftButton);
    QTRY_VERIFY(!listed.isEmpty());
    QVERIFY2(
        listed.startsWith(receiptNo + " — 320.00 KSh, sold by ") && listed.endsWith("\nWaiting to be sent"),
        qPrintable(listed));
    // The moment of sale reads as a date, not as the stored text.
    QVERIFY2(!listed.contains(QRegularExpression("\\d{4}-\\d{2}-\\d{2}")), qPrintable(listed));
    QString asked;
    whenModalShows<QDialog>([&](QDialog* dialog) {
        asked = dialog->findChild<QLabel*>("confirmMessage")->text();
        // Cancel keeps the staff member signed in, so the home screen is expected again and the
        // sale can still be sent in this session.
        QTest::mouseClick(dialog->findChild<QAbstractButton*>("cancelButton"), Qt::LeftButton);
    });
    app.click("logoutButton");
    QTRY_VERIFY(asked.startsWith("1 sale(s) made on this till are not on the server yet."));
    QCOMPARE(app.screen()->objectName(), QStringLiteral("homeScreen"));

    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    // Nothing is pressed after this: the return of the network alone has to set off the sending.
    app.connectivity().setOnline();
    QTRY_COMPARE_WITH_TIMEOUT(sales(shop).size(), 1, 30000);
    QTRY_COMPARE(queue->length(), 0);
    QTRY_VERIFY(!waiting->isVisible());
    // The server holds the number that was shown and queued at the till, so the customer's receipt
    // matches the record.
    QCOMPARE(sales(shop).first().getString("receipt_no"), receiptNo);
    // Connectivity flapping afterwards sends nothing again.
    app.connectivity().setOffline();
    app.connectivity().setOnline();
    // A repeated sending would run in the background, so it is given half a second to show up
    // before the sales and the ledger are counted again.
    QTest::qWait(500);
    QCOMPARE(sales(shop).size(), 1);
    QCOMPARE(ledger(shop, receiptNo).size(), 1);
}

// The device has a network, but the server is down: the sale waits in the queue and goes with the
// first sale recorded once the server is back.
void SellingTest::saleWhileTheServerIsDownIsQueuedThenSentWithTheNext() {
    const Shop shop = newShop();
    const BackendRecord rice = newItem(shop, "Rice 2kg", 4, 320);
    AppUnderTest app(m_server);
    QVERIFY(signIn(app, shop, 1));
    app.cart.addItem(CartItem(rice.id(), "Rice 2kg", 320, 1, 4));
    QVERIFY(openCheckout(app));
    // Only the server stops; the connectivity still says online. The till must find out from the
    // failed request and not from the state of the network.
    m_server.stop();

    clickInNextModal("saleSavedOfflineOkButton");
    app.click("completeSaleButton");
    QTRY_COMPARE_WITH_TIMEOUT(app.screen()->objectName(), QStringLiteral("homeScreen"), 30000);
    Box* queue = app.box("pending_sales");
    QCOMPARE(queue->length(), 1);
    QVERIFY(app.cart.items().isEmpty());

    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    app.cart.addItem(CartItem(rice.id(), "Rice 2kg", 320, 1, 4));
    QVERIFY(openCheckout(app));
    // A different dialog from the first sale's is expected now, the one for a sale that reached
    // the server.
    clickInNextModal("saleCompleteOkButton");
    app.click("completeSaleButton");
    // Two sales: the one that waited and the one just made. No change of connectivity has taken
    // place, so it is the second sale that took the first one along.
    QTRY_COMPARE_WITH_TIMEOUT(sales(shop).size(), 2, 30000);
    QTRY_COMPARE(queue->length(), 0);
    QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("homeScreen"));
    // 4 pieces less one for each sale leaves 2, so the queued sale was also taken off the stock on
    // the server, and just once.
    QCOMPARE(mustRun(m_admin->getOne("items", rice.id())).getInt("stock_qty"), qint64(2));
}

// A till that has seen its branches once can still sell when checkout opens with the server down.
void SellingTest::checkoutOpenedWithTheServerDownOffersTheSavedBranches() {
    const Shop shop = newShop();
    const BackendRecord rice = newItem(shop, "Rice 2kg", 4, 320);
    AppUnderTest app(m_server);
    QVERIFY(signIn(app, shop, 1));
    app.cart.addItem(CartItem(rice.id(), "Rice 2kg", 320, 1, 4));
    // This first visit, with the server up, is what lets the till learn its branches. Without it
    // there would be nothing to offer later.
    QVERIFY(openCheckout(app));
    app.navigator()->popToRoot();
    m_server.stop();

    QVERIFY(openCheckout(app));
    auto* branches = app.find<QComboBox>("branchSelect");
    QVERIFY(branches->isVisible());
    QCOMPARE(branches->currentText(), QStringLiteral("Main Store"));
    // The saved list must carry the branch id as well as the name, because the sale is recorded by
    // id.
    QCOMPARE(branches->currentData().toString(), shop.branch.id());
    clickInNextModal("saleSavedOfflineOkButton");
    app.click("completeSaleButton");
    QTRY_COMPARE_WITH_TIMEOUT(app.screen()->objectName(), QStringLiteral("homeScreen"), 30000);
    Box* queue = app.box("pending_sales");
    QCOMPARE(queue->length(), 1);
    // Looks into the queued sale itself, since the branch has to travel with it until it can be
    // sent.
    QCOMPARE(queue->get(queue->keys().first()).toMap().value("branchId").toString(), shop.branch.id());

    QString error;
    // Later tests use the same server process, so it must be running again when this one ends.
    QVERIFY2(m_server.start(&error), qPrintable(error));
}

// With neither the server nor the queue to take the sale, it has to fail in plain view and keep
// the cart, and not be reported as saved.
void SellingTest::aQueueThatCannotBeWrittenFailsTheSale() {
    const Shop shop = newShop();
    const BackendRecord rice = newItem(shop, "Rice 2kg", 4, 320);
    AppUnderTest app(m_server);
    QVERIFY(signIn(app, shop, 1));
    app.cart.addItem(CartItem(rice.id(), "Rice 2kg", 320, 1, 4));
    QVERIFY(openCheckout(app));
    // Nowhere to keep the sale: no server and a queue that cannot be written.
    app.connectivity().setOffline();
    m_server.stop();
    FullDiskBox full(*app.box("pending_sales"));
    // Makes sure that writes really are blocked; otherwise the test would go on to check a failure
    // that was never set up.
    QVERIFY(full.isActive());

    const QString shown = failureShownBy(app, "completeSaleButton");
    QVERIFY2(shown.startsWith("Sale failed: ") && shown.contains("No space left on device"),
             qPrintable(shown));
    // The cashier gets the reason in words and not the name of an error type.
    QVERIFY(!shown.contains("Exception"));
    QCOMPARE(app.cart.itemCount(), 1);
    QCOMPARE(app.screen()->objectName(), QStringLiteral("checkoutScreen"));
    // The button comes back after the failure, so the cashier can try again without leaving
    // checkout.
    QTRY_VERIFY(app.find<QAbstractButton>("completeSaleButton")->isEnabled());
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
}

// One item expired yesterday and the other expires today. Together they pin down the boundary: the
// day of expiry itself is still sellable.
void SellingTest::pharmacyRefusesExpiredItems() {
    const Shop shop = newShop("pharmacy");
    // Both dates are worked out from the current day, so the test gives the same result whenever
    // it is run.
    const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    const BackendRecord old =
        newItem(shop, "Amoxil", 5, 200, {{"custom_data", QJsonObject{{"expiry_date", yesterday}}}});
    const BackendRecord fresh =
        newItem(shop, "Panadol", 5, 80, {{"custom_data", QJsonObject{{"expiry_date", today}}}});
    AppUnderTest app(m_server);
    StaffHomeScreen* home = signIn(app, shop, 2);
    QVERIFY(home);
    // The expired item goes into the cart like any other. The refusal is expected at checkout.
    QTest::mouseClick(rowButton(home, "itemRow", old.id(), "addToCartButton"), Qt::LeftButton);
    QTest::mouseClick(rowButton(home, "itemRow", fresh.id(), "addToCartButton"), Qt::LeftButton);
    QVERIFY(openCheckout(app));

    app.click("completeSaleButton");
    QTRY_COMPARE(app.snack(), QStringLiteral("Cannot sell expired item(s): Amoxil"));
    // The refusal names the expired item but takes nothing out; removing it is left to the
    // cashier.
    QCOMPARE(app.cart.items().size(), 2);
    QVERIFY(sales(shop).isEmpty());

    app.cart.removeItem(old.id());
    clickInNextModal("saleCompleteOkButton");
    app.click("completeSaleButton");
    QTRY_COMPARE_WITH_TIMEOUT(app.screen()->objectName(), QStringLiteral("homeScreen"), 30000);
    // The item with today's date is sold once the expired one has gone.
    QCOMPARE(sales(shop).size(), 1);
}

// Presses that come too often may come from the mouse, from the key, or from a key held down into
// the next dialog. Each round must end with one more sale and no more.
void SellingTest::oneSaleForEveryWayOfPressingTwice() {
    const Shop shop = newShop();
    const BackendRecord salt = newItem(shop, "Salt", 50, 20);
    AppUnderTest app(m_server);
    QVERIFY(signIn(app, shop, 1));

    // A double click, then Return twice in a row: each makes one sale.
    for (int round = 0; round < 2; ++round) {
        app.cart.addItem(CartItem(salt.id(), "Salt", 20, 1, 50));
        CheckoutScreen* checkout = openCheckout(app);
        QVERIFY(checkout);
        QDialog* shown = nullptr;
        // The dialog is only noted and left open, so that the held key can be tried on it before
        // it is closed.
        whenModalShows<QDialog>([&](QDialog* dialog) { shown = dialog; });
        auto* complete = app.find<QAbstractButton>("completeSaleButton");
        if (round == 0) {
            // The double click and the extra click all arrive before the sale can have finished.
            QTest::mouseDClick(complete, Qt::LeftButton);
            QTest::mouseClick(complete, Qt::LeftButton);
        } else {
            // The window has the keyboard again once the last sale's dialog has gone.
            app.window->activateWindow();
            QTRY_VERIFY(app.window->isActiveWindow());
            auto* lines = app.find<QWidget>("checkoutLines");
            lines->setFocus();
            QTest::keyClick(lines, Qt::Key_Return);
            QTest::keyClick(lines, Qt::Key_Return);
        }
        QTRY_VERIFY_WITH_TIMEOUT(shown, 30000);
        QCOMPARE(shown->objectName(), QStringLiteral("saleCompleteDialog"));
        QCOMPARE(shown->findChild<QLabel*>("saleDialogTitle")->text(), QStringLiteral("Sale Complete"));
        // Return held down past the sale repeats into the dialog: the repeats press nothing.
        QWidget* focused = shown->focusWidget() ? shown->focusWidget() : shown;
        for (int repeat = 0; repeat < 3; ++repeat) {
            // The last argument marks the press as an automatic repeat, which is how a held key
            // differs from a new press. The event is built by hand to set that mark.
            QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(focused, &held);
        }
        QTest::qWait(100);
        QVERIFY(shown->isVisible());
        QTest::mouseClick(shown->findChild<QAbstractButton*>("saleCompleteOkButton"), Qt::LeftButton);
        QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("homeScreen"));
        // Round 0 must leave 1 sale and round 1 must leave 2, so a sale made twice is caught in
        // the round that caused it.
        QCOMPARE(sales(shop).size(), round + 1);
    }
    QCOMPARE(audit(shop, "sale_completed").size(), 2);
}

void SellingTest::saleWithoutBranchKeepsTheCart() {
    const Shop shop = newShop("general_store", false);
    const BackendRecord salt = newItem(shop, "Salt", 50, 20);
    AppUnderTest app(m_server);
    QVERIFY(signIn(app, shop, 1));
    app.cart.addItem(CartItem(salt.id(), "Salt", 20, 1, 50));
    QVERIFY(openCheckout(app));
    // With no branch to choose, checkout still opens and shows this text; the sale is refused only
    // when the button is pressed.
    QVERIFY(app.find<QLabel>("noBranchText")->isVisible());
    shot(app, "checkout_screen_no_branch");
    QCOMPARE(failureShownBy(app, "completeSaleButton"),
             QStringLiteral("Sale failed: No active branch selected for this sale\n\n"
                            "Nothing was recorded and the cart is as it was."));
    QCOMPARE(app.cart.itemCount(), 1);
    QVERIFY(sales(shop).isEmpty());
}

// The question about a missing reference is answered with no in the first pass and with yes in the
// second, both from the same open checkout.
void SellingTest::nonCashSaleWithoutReferenceAsksOnce() {
    const Shop shop = newShop();
    const BackendRecord salt = newItem(shop, "Salt", 50, 20);
    AppUnderTest app(m_server);
    QVERIFY(signIn(app, shop, 1));
    app.cart.addItem(CartItem(salt.id(), "Salt", 20, 1, 50));
    QVERIFY(openCheckout(app));
    app.find<QComboBox>("paymentMethodSelect")->setCurrentText("M-Pesa");

    for (const bool anyway : {false, true}) {
        QString asked;
        whenModalShows<QDialog>([&](QDialog* dialog) {
            if (dialog->objectName() == "confirmDialog") {
                asked = dialog->findChild<QLabel*>("confirmMessage")->text();
                QTest::mouseClick(
                    dialog->findChild<QAbstractButton*>(anyway ? "confirmButton" : "cancelButton"),
                    Qt::LeftButton);
                // Registered only in the pass that goes through, because declining is not followed
                // by a sale dialog.
                if (anyway) clickInNextModal("saleCompleteOkButton");
            }
        });
        app.click("completeSaleButton");
        QTRY_COMPARE(asked, QStringLiteral("No M-Pesa reference — complete anyway?"));
        if (!anyway) {
            // After declining, the cursor belongs in the field that was left empty. An inactive
            // window cannot hold the focus, so that case is let through.
            QTRY_VERIFY(app.find<QLineEdit>("paymentReferenceInput")->hasFocus() ||
                        !app.window->isActiveWindow());
            // Leaves time for a sale that should not have been started to reach the server before
            // the records are read.
            QTest::qWait(100);
            QVERIFY(sales(shop).isEmpty());
            QCOMPARE(app.cart.itemCount(), 1);
        }
    }
    // One sale from two passes: the declined one left nothing behind, and the missing reference
    // did not stop the other.
    QTRY_COMPARE_WITH_TIMEOUT(sales(shop).size(), 1, 30000);
    QCOMPARE(sales(shop).first().getString("payment_method"), QStringLiteral("M-Pesa"));
    QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("homeScreen"));
}

// A shop with a large catalogue: every item reaches the selling screen, only the rows in sight are
// built, and a scanned code finds the oldest item.
void SellingTest::aThousandItemsOnTheSellingScreen() {
    const Shop shop = newShop();
    constexpr int kItems = 1000;
    for (int i = 0; i < kItems; ++i) {
        // The last item gets a long name with characters outside ASCII. The others are padded to
        // four digits, from "Item 0000" to "Item 0998".
        const QString name = i == kItems - 1 ? QStringLiteral(
                                                   "Extra-long family pack of assorted premium "
                                                   "chocolate-coated digestive biscuits, 36 × 400 g")
                                             : QStringLiteral("Item %1").arg(i, 4, 10, QLatin1Char('0'));
        // Stock runs from 5 to 54, so every item can be sold. The barcodes run from 800000 to
        // 800999, one for each item.
        newItem(shop, name, 5 + i % 50, 10 + i, {{"barcode", QString::number(800000 + i)}});
    }
    AppUnderTest app(m_server);
    // Waits until all 1000 records are in the list, so a list that stopped after a first portion
    // would fail here.
    StaffHomeScreen* home = signIn(app, shop, kItems);
    QVERIFY(home);
    home->list()->view()->settle();
    shot(app, "staff_home_1000_items");
    // The limit is far below 1000 but leaves room for a tall window and some spare rows. A row
    // widget for each item would exceed it at once.
    QVERIFY(home->findChildren<RowWidget*>().size() < 60);

    auto* search = home->findChild<QLineEdit*>("itemSearchInput");
    QTest::keyClicks(search, "800000");
    QTest::keyClick(search, Qt::Key_Return);
    // Code 800000 belongs to i = 0, the first item created, with a stock of 5, so it can be added.
    QCOMPARE(app.snack(), QStringLiteral("Item 0000 added to cart"));
    QCOMPARE(app.cart.itemCount(), 1);
}

// Supplies main() and runs the test class. The class with Q_OBJECT is defined in this source file
// and not in a header, so its generated code has to be included below.
QTEST_MAIN(SellingTest)
#include "selling_test.moc"
