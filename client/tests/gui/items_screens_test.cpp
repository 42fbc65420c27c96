/*
 * Drives the item list and the item form in a running application window against a server process,
 * and checks results both on screen and in the stored records. One server and one administrator
 * client serve the whole run, while each test builds its own window and its own business, so its
 * list starts empty. A test begins with openItemList, which seeds the business and signs in;
 * openAddForm leads from the list to the form, and choose sets combo boxes. Saved and seeded
 * records reach the list with a delay, so those results are polled, while local effects such as
 * filtering are compared at once.
 */
#include "app_under_test.h"
#include "features/items/item_form_screen.h"
#include "features/items/item_list_screen.h"
#include "modal_helpers.h"
#include "ui/badge_button.h"
#include "ui/busy_button.h"
#include "ui/confirm_dialog.h"
#include "ui/record_list_model.h"
#include "ui/row_list_view.h"
#include "ui/row_widget.h"

#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QTabWidget>

namespace {

// The names of the rows the list shows, top to bottom.
QStringList shownNames(ItemListScreen* list) {
    // The filter model gives the ids in display order, and the names are then looked up in the
    // list's records. An id without a record adds nothing, so a mismatch between the two shows as
    // a missing name. The cost is shown rows times records, so narrow a long list before calling
    // this.
    QStringList names;
    for (int row = 0; row < list->filter()->rowCount(); ++row)
        names << list->filter()->index(row, 0).data(RecordListModel::IdRole).toString();
    QStringList titles;
    for (const QString& id : names)
        for (const BackendRecord& record : list->records())
            if (record.id() == id) titles << record.getString("name");
    return titles;
}

}  // namespace

// The catalogue through the real window: the Manage Items tile, the item list, the item form of a
// liquor store, the category filters, the cart badge, barcode Return and deleting.
class ItemsScreensTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    // Runs before each test function and each data row. The short duration lets the waits for an
    // empty snack end well within the default timeout of the QTRY macros.
    void init() { SnackBar::setDefaultDuration(std::chrono::milliseconds(200)); }
    void liquorStoreBuildsItsCatalogueAndSellsFromTheList();
    void categoryFilterKeepsTheMatchingItems_data();
    void categoryFilterKeepsTheMatchingItems();
    void aThousandItemsAreAllReachable();

private:
    // Signs an administrator of a new business of `category` in and opens the item list.
    ItemListScreen* openItemList(AppUnderTest& app, const QString& category,
                                 BackendRecord* business = nullptr);
    ItemFormScreen* openAddForm(AppUnderTest& app);
    void choose(AppUnderTest& app, const QString& comboName, const QString& text);
    BackendRecord itemNamed(const QString& businessId, const QString& name);

    // Declared before m_admin because members are destroyed in reverse order: the client goes
    // first, while the server it is signed in to still exists.
    ZanoServerProcess m_server;
    std::unique_ptr<BackendClient> m_admin;
};

// QtTest runs this once before the tests, and a failure here keeps them from running.
void ItemsScreensTest::initTestCase() {
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_admin = signedInAdmin(m_server);
}

// Leaves the application on the item list of a business that has one branch, Main Store, and no
// items. The business record is copied to the caller only when a pointer is given.
ItemListScreen* ItemsScreensTest::openItemList(AppUnderTest& app, const QString& category,
                                               BackendRecord* business) {
    const BackendRecord shop =
        seedBusiness(*m_admin, {{"category", category}, {"country", "Kenya"}, {"currency", "KES"}});
    if (business) *business = shop;
    mustRun(m_admin->create(
        "branches", {{"business_id", shop.id()}, {"branch_name", "Main Store"}, {"is_active", true}}));
    const BackendRecord owner = seedUser(*m_admin, shop.id(), {{"role", "admin"}});
    app.signIn(shop.getString("unique_code"), owner.getString("email"), kSeedPassword);
    // The QtTest macros leave with a plain return, which does not compile in a function that
    // returns a value, so they sit in a lambda called on the spot. A failure ends the lambda only.
    [&] { QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("homeScreen")); }();
    app.find<QTabWidget>("adminTabs")->setCurrentIndex(3);
    app.click("navTile_4");
    // The screen is read straight after the click, without polling, so the tile has to switch
    // screens before click returns. The cast gives null for a different screen, and QVERIFY stops
    // the lambda before the pointer is used.
    auto* list = qobject_cast<ItemListScreen*>(app.screen());
    [&] {
        QVERIFY(list);
        QCOMPARE(list->windowTitle(), QStringLiteral("My Items"));
        QTRY_VERIFY(!list->isLoading());
    }();
    return list;
}

// Expects the item list on screen and the application online. Returns once the branches have
// loaded, so callers can compare the branch choice without waiting.
ItemFormScreen* ItemsScreensTest::openAddForm(AppUnderTest& app) {
    app.click("addItemButton");
    ItemFormScreen* form = nullptr;
    [&] {
        QTRY_VERIFY((form = qobject_cast<ItemFormScreen*>(app.screen())));
        QVERIFY(form->isInitialised());
        QTRY_VERIFY(!app.find<QWidget>("branchLoading")->isVisible());
    }();
    return form;
}

// Picks an entry by its exact visible text. The combo box is polled for because some form fields
// appear only after an earlier choice; an unknown text fails the test, as findText then returns
// -1.
void ItemsScreensTest::choose(AppUnderTest& app, const QString& comboName, const QString& text) {
    QComboBox* combo = nullptr;
    QTRY_VERIFY2((combo = app.find<QComboBox>(comboName)) && combo->isVisible(), qPrintable(comboName));
    const int index = combo->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    // As a user does: open the list, move to the entry, Return.
    combo->setFocus();
    // Setting the index from code emits currentIndexChanged but not activated, which Qt keeps for
    // choices made by the user. It is emitted by hand so that slots connected to it run too, and
    // the short wait lets queued events through.
    combo->setCurrentIndex(index);
    Q_EMIT combo->activated(index);
    QTest::qWait(1);
}

// Reads the item from the server, not from the window. It throws where a QVERIFY cannot be used,
// since it must return a record; no match and several matches both end the test.
BackendRecord ItemsScreensTest::itemNamed(const QString& businessId, const QString& name) {
    const QList<BackendRecord> found = mustRun(
        m_admin->getFullList("items", "business_id = \"" + businessId + "\" && name = \"" + name + '"'));
    if (found.size() != 1) throw std::runtime_error("expected one item named " + name.toStdString());
    return found.first();
}

void ItemsScreensTest::liquorStoreBuildsItsCatalogueAndSellsFromTheList() {
    AppUnderTest app(m_server);
    BackendRecord shop;
    ItemListScreen* list = openItemList(app, "liquor", &shop);
    QVERIFY(list->findChild<QLabel*>("itemListEmptyText")->isVisible());
    QCOMPARE(list->findChild<QLabel*>("itemListEmptyText")->text(), QStringLiteral("No items yet."));
    QVERIFY(!list->categoryFilter()->isVisible());
    app.screenshot("item_list_screen_empty");

    // Offline the form does not open.
    app.connectivity().setOffline();
    app.click("addItemButton");
    QTRY_COMPARE(app.snack(), QStringLiteral("You need internet to add items"));
    QCOMPARE(app.screen(), list);
    // Must come before openAddForm, whose click would otherwise only bring up the offline message
    // again.
    app.connectivity().setOnline();

    // A bottle: the checks first, then each text clears as its field is corrected.
    ItemFormScreen* form = openAddForm(app);
    QCOMPARE(form->windowTitle(), QStringLiteral("Add Item"));
    QCOMPARE(app.find<QLabel>("categoryFieldsHeading")->text(),
             QStringLiteral("Category Specific Fields (Liquor Store)"));
    QCOMPARE(app.find<QComboBox>("branchChoice")->currentText(), QStringLiteral("Main Store"));
    // Saving the untouched form must mark the fixed name field and also a field that comes from
    // the business category.
    app.click("saveItemButton");
    auto* nameError = app.find<QLabel>("itemNameInputError");
    QVERIFY(nameError->isVisible());
    QCOMPARE(nameError->text(), QStringLiteral("Required"));
    QVERIFY(app.find<QLabel>("error_drink_category")->isVisible());
    app.type("itemNameInput", "Tusker Bottle");
    QVERIFY(!nameError->isVisible());
    // The last character is the letter O, not a zero, so the text must fail the number check.
    app.type("itemPriceInput", "25O");
    app.click("saveItemButton");
    QCOMPARE(app.find<QLabel>("itemPriceInputError")->text(), QStringLiteral("Enter a number"));
    app.type("itemPriceInput", "250");
    QVERIFY(!app.find<QLabel>("itemPriceInputError")->isVisible());
    app.type("itemStockQtyInput", "24");
    app.type("itemBarcodeInput", "600100");
    choose(app, "field_drink_category", "Beer");
    choose(app, "field_item_type", "Bottle");
    // The shots field belongs to the Bottle choice, so wait until it exists before typing into it.
    QTRY_VERIFY(app.find<QLineEdit>("field_shots_per_bottle"));
    app.type("field_shots_per_bottle", "20");
    app.type("field_volume_ml", "500");
    app.type("field_alcohol_percent", "4.5");
    app.type("field_brand", "Tusker");
    app.type("field_country_of_origin", "Kenya");
    QTRY_VERIFY(app.snack().isEmpty());
    app.screenshot("item_form_screen_liquor");
    // Return in a text field must save just as the button does; the other saves in this test click
    // the button.
    QTest::keyClick(app.find<QLineEdit>("itemNameInput"), Qt::Key_Return);
    QTRY_COMPARE(app.screen(), list);
    QTRY_COMPARE(app.snack(), QStringLiteral("Item added!"));

    const BackendRecord bottle = itemNamed(shop.id(), "Tusker Bottle");
    // The choice reads Bottle but is stored in lower case. Shots and parent bottle are fields of
    // the record itself, while the other category fields go into custom_data. That map is compared
    // whole, so an extra key fails, and so does a number stored as text, such as "500" for 500.
    QCOMPARE(bottle.getString("item_type"), QStringLiteral("bottle"));
    QCOMPARE(bottle.getInt("shots_per_bottle"), 20);
    QCOMPARE(bottle.getString("parent_bottle_id"), QString());
    QCOMPARE(bottle.getMap("custom_data"), QJsonObject({{"drink_category", "Beer"},
                                                        {"volume_ml", 500},
                                                        {"alcohol_percent", 4.5},
                                                        {"brand", "Tusker"},
                                                        {"country_of_origin", "Kenya"}}));
    // The quantity typed in the form lands in a stock record of its own. Its id is used again
    // after the edit below, to show that the same record changes from 24 to 12.
    const QList<BackendRecord> stock =
        mustRun(m_admin->getFullList("stock", "item_id = \"" + bottle.id() + '"'));
    QCOMPARE(stock.size(), 1);
    QCOMPARE(stock.first().getInt("quantity_on_hand"), 24);

    // A shot of that bottle.
    openAddForm(app);
    app.type("itemNameInput", "Tusker Shot");
    app.type("itemPriceInput", "30");
    app.type("itemStockQtyInput", "0");
    choose(app, "field_drink_category", "Hard Liquor");
    // Others opens a free text field, and what is typed there is stored in its place: the record
    // must hold Gin, not Others.
    choose(app, "field_drink_subcategory", "Others");
    QTRY_VERIFY(app.find<QLineEdit>("specify_drink_subcategory"));
    app.type("specify_drink_subcategory", "Gin");
    choose(app, "field_item_type", "Shot");
    // The bottle is chosen by name but stored by id, so it has to be saved before this form opens.
    choose(app, "field_parent_bottle_id", "Tusker Bottle");
    for (const char* field : {"field_volume_ml", "field_alcohol_percent"}) app.type(field, "40");
    app.type("field_brand", "Gilbeys");
    app.type("field_country_of_origin", "Kenya");
    app.click("saveItemButton");
    QTRY_COMPARE(app.screen(), list);
    const BackendRecord shot = itemNamed(shop.id(), "Tusker Shot");
    QCOMPARE(shot.getString("parent_bottle_id"), bottle.id());
    QCOMPARE(shot.getMap("custom_data").value("drink_subcategory").toString(), QStringLiteral("Gin"));

    // The live list, newest first, with the detail text; the filter compares the stored category.
    QTRY_COMPARE(shownNames(list), QStringList({"Tusker Shot", "Tusker Bottle"}));
    QVERIFY(list->categoryFilter()->isVisible());
    list->view()->settle();
    // Newest first puts the shot in row 0 and the bottle in row 1. The typed 250 is shown with two
    // decimals, and the cost that was never entered as 0.00.
    auto* bottleRow = list->view()->rowWidget(1);
    QCOMPARE(bottleRow->findChild<QLabel*>("itemRowDetail")->text(),
             QStringLiteral("Category: Beer | Type: BOTTLE"));
    QCOMPARE(bottleRow->findChild<QLabel*>("itemRowPrice")->text(),
             QStringLiteral("Price: 250.00 KSh | Cost: 0.00 KSh | Stock: 24"));
    QCOMPARE(bottleRow->findChild<QLabel*>("itemRowBarcode")->text(), QStringLiteral("Barcode: 600100"));
    choose(app, "categoryFilter", "Hard Liquor");
    QCOMPARE(shownNames(list), QStringList({"Tusker Shot"}));
    choose(app, "categoryFilter", "Soft Drink");
    QCOMPARE(shownNames(list), QStringList());
    QVERIFY(list->categoryFilter()->isVisible());
    // The text has three states: "No items yet." for a shop without items, blank when only the
    // category hides them, and "No items found" after a search without a match. The category
    // filter stays visible here, or the user could not go back to All.
    QVERIFY(list->findChild<QLabel*>("itemListEmptyText")->text().trimmed().isEmpty());
    choose(app, "categoryFilter", "All");

    // The cart, from the row's button and from a scanned barcode.
    list->view()->settle();
    QTest::mouseClick(list->view()->rowWidget(1)->findChild<QAbstractButton*>("addToCartButton"),
                      Qt::LeftButton);
    QCOMPARE(app.snack(), QStringLiteral("Tusker Bottle added to cart"));
    QCOMPARE(list->cartButton()->badgeText(), QStringLiteral("1"));
    QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(list->searchField()->hasFocus());
    QTest::keyClicks(list->searchField(), "600100");
    QTest::keyClick(list->searchField(), Qt::Key_Return);
    // The same bottle was added twice, once by button and once by barcode, so the badge counts
    // pieces and not distinct items.
    QCOMPARE(list->cartButton()->badgeText(), QStringLiteral("2"));
    QTRY_VERIFY(app.snack().isEmpty());
    app.screenshot("item_list_screen");
    // The scan must empty the field, because keyClicks appends: the next search would otherwise
    // read "600100shot".
    QCOMPARE(list->searchField()->text(), QString());
    QTest::keyClicks(list->searchField(), "shot");
    QCOMPARE(shownNames(list), QStringList({"Tusker Shot"}));
    list->searchField()->clear();

    // Editing from a tap on the row.
    list->view()->settle();
    // The click goes to the viewport, whose coordinates visualRect uses, and to the middle of the
    // row, away from its buttons. The index comes from the filter model because that is what the
    // view shows.
    QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, {},
                      list->view()->visualRect(list->filter()->index(1, 0)).center());
    QTRY_VERIFY(qobject_cast<ItemFormScreen*>(app.screen()));
    QCOMPARE(app.screen()->windowTitle(), QStringLiteral("Edit Item"));
    QCOMPARE(app.find<QLineEdit>("itemPriceInput")->text(), QStringLiteral("250.00"));
    QVERIFY(QRegularExpression("^ID for the KRA tax set-up: [a-z0-9]{15}$")
                .match(app.find<QLabel>("itemIdText")->text())
                .hasMatch());
    QCOMPARE(app.find<QComboBox>("field_item_type")->currentText(), QStringLiteral("Bottle"));
    QCOMPARE(app.find<QLineEdit>("field_shots_per_bottle")->text(), QStringLiteral("20"));
    app.type("itemNameInput", "Tusker Lager Bottle");
    // The figure is Main Store's, read once the branches are.
    QTRY_COMPARE(app.find<QLineEdit>("itemStockQtyInput")->text(), QStringLiteral("24"));
    QVERIFY(app.find<QLineEdit>("itemStockQtyInput")->isEnabled());
    app.type("itemStockQtyInput", "12");
    app.click("saveItemButton");
    QTRY_COMPARE(app.screen(), list);
    // The edited bottle stays below the shot: the order follows creation, not the last change.
    QTRY_COMPARE(shownNames(list), QStringList({"Tusker Shot", "Tusker Lager Bottle"}));
    QCOMPARE(mustRun(m_admin->getOne("stock", stock.first().id())).getInt("quantity_on_hand"), 12);

    // Deleting asks first; Escape keeps the item.
    list->view()->settle();
    // Set up before the click, because a dialog that runs its own event loop would hold the click
    // until it is closed.
    pressKeyInNextModal(Qt::Key_Escape);
    QTest::mouseClick(list->view()->rowWidget(0)->findChild<QAbstractButton*>("deleteItemButton"),
                      Qt::LeftButton);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    // Polling cannot prove that nothing happens, so a fixed pause gives an unwanted deletion time
    // to show before the rows are counted.
    QTest::qWait(100);
    QCOMPARE(shownNames(list).size(), 2);
    whenModalShows<ConfirmDialog>([&](ConfirmDialog* dialog) {
        app.screenshot("delete_item_dialog", dialog);
        // Cancel is the default button, so a stray Return does not delete the item.
        QVERIFY(dialog->cancelButton()->isDefault());
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    });
    QTest::mouseClick(list->view()->rowWidget(0)->findChild<QAbstractButton*>("deleteItemButton"),
                      Qt::LeftButton);
    QTRY_COMPARE(app.snack(), QStringLiteral("Item deleted"));
    QTRY_COMPARE(shownNames(list), QStringList({"Tusker Lager Bottle"}));
}

// Each row runs the test once with a new shop. The choice is also the stored value of the matching
// item, except for the pharmacy, where the choice names a period and the stored value is a date.
void ItemsScreensTest::categoryFilterKeepsTheMatchingItems_data() {
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("choice");
    const QString soon = QDate::currentDate().addDays(10).toString("yyyy-MM-dd");
    QTest::newRow("liquor") << "liquor"
                            << "drink_category"
                            << "Beer";
    QTest::newRow("pharmacy") << "pharmacy"
                              << "expiry_date"
                              << "Expiring Soon (30 days)";
    QTest::newRow("electronics") << "electronics"
                                 << "condition"
                                 << "Used";
    QTest::newRow("nursery") << "nursery"
                             << "plant_type"
                             << "Fruit Trees";
    QTest::newRow("general") << "general"
                             << "category_type"
                             << "Snacks";
    QTest::newRow("timber") << "timber"
                            << "product_type"
                            << "Doors";
}

void ItemsScreensTest::categoryFilterKeepsTheMatchingItems() {
    QFETCH(QString, category);
    QFETCH(QString, key);
    QFETCH(QString, choice);
    AppUnderTest app(m_server);
    BackendRecord shop;
    ItemListScreen* list = openItemList(app, category, &shop);
    // One item that matches, one with another value, one without the key.
    const QString matching =
        key == "expiry_date" ? QDate::currentDate().addDays(10).toString("yyyy-MM-dd") : choice;
    // The dates are counted from today so that the test does not age: ten days ahead lies within
    // the 30 days, and yesterday has expired. "Hard Beer" contains "Beer", so a filter that looks
    // for part of the text instead of the whole value would fail here.
    const QString other = key == "expiry_date" ? QDate::currentDate().addDays(-1).toString("yyyy-MM-dd")
                                               : (key == "drink_category" ? "Hard Beer" : "Other");
    // Seeded while the list is already open, so the items must arrive without a reload. The
    // seeding order gives the expected order, newest first.
    seedItem(*m_admin, shop.id(), {{"name", "without"}, {"custom_data", QJsonObject()}});
    seedItem(*m_admin, shop.id(), {{"name", "other"}, {"custom_data", QJsonObject{{key, other}}}});
    seedItem(*m_admin, shop.id(), {{"name", "matching"}, {"custom_data", QJsonObject{{key, matching}}}});
    QTRY_COMPARE(shownNames(list), QStringList({"matching", "other", "without"}));
    choose(app, "categoryFilter", choice);
    QCOMPARE(shownNames(list), QStringList({"matching"}));
    // Yesterday's date must count as expired but not as expiring soon, and the item without a date
    // must appear under neither choice.
    if (category == "pharmacy") {
        choose(app, "categoryFilter", "Expired");
        QCOMPARE(shownNames(list), QStringList({"other"}));
        choose(app, "categoryFilter", "All Items");
        QCOMPARE(shownNames(list).size(), 3);
    }
}

void ItemsScreensTest::aThousandItemsAreAllReachable() {
    AppUnderTest app(m_server);
    BackendRecord shop;
    ItemListScreen* list = openItemList(app, "general", &shop);
    constexpr int kItems = 1000;
    for (int i = 0; i < kItems; ++i) {
        // The number is padded to four digits, so 7 gives "Item 0007" and the search for "item
        // 0000" matches one item only. The long name goes to the last item, which tops the list
        // and so appears in the screenshot.
        const QString name = i == kItems - 1 ? QStringLiteral(
                                                   "Extra-long family pack of assorted premium "
                                                   "chocolate-coated digestive biscuits, 36 × 400 g")
                                             : QStringLiteral("Item %1").arg(i, 4, 10, QLatin1Char('0'));
        // Price, stock and barcode follow from the index: item 0 costs 10, has none in stock and
        // carries barcode 700000, while item 999 carries 700999.
        seedItem(*m_admin, shop.id(),
                 {{"name", name},
                  {"price", 10 + i},
                  {"stock_qty", i},
                  {"barcode", QString::number(700000 + i)},
                  {"custom_data", QJsonObject{{"category_type", "Groceries"}, {"unit", "piece"}}}});
    }
    // A thousand records need longer than the default five seconds. The record count is compared
    // because shownNames would go through up to a million pairs on each poll.
    QTRY_COMPARE_WITH_TIMEOUT(list->records().size(), kItems, 20000);
    list->view()->settle();
    app.screenshot("item_list_screen_1000_items");
    // Only the rows in sight have widgets.
    QVERIFY(list->findChildren<RowWidget*>("itemRow").size() < 60);

    // The oldest item, far below the first page of the server, is found, scanned and sold.
    QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(list->searchField(), "item 0000");
    QCOMPARE(shownNames(list), QStringList({"Item 0000"}));
    list->searchField()->clear();
    // It has none left: the scan finds it and says so instead of claiming to add it.
    QTRY_VERIFY(app.context->till.hasRead());
    QTest::keyClicks(list->searchField(), "700000");
    QTest::keyClick(list->searchField(), Qt::Key_Return);
    QCOMPARE(app.snack(), QStringLiteral("Only 0 in stock at Main Store"));
    QVERIFY(app.cart.items().isEmpty());
    QTest::keyClicks(list->searchField(), "no such item");
    QTRY_COMPARE(list->findChild<QLabel*>("itemListEmptyText")->text(), QStringLiteral("No items found"));
    app.screenshot("item_list_screen_no_match");
}

// Supplies main() with an application object and runs the test slots. The moc file is included
// below because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_MAIN(ItemsScreensTest)
#include "items_screens_test.moc"
