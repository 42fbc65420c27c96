/*
 * Checks shift, stock-take, ledger, transfer and purchase-order screens by clicking and typing
 * like a user, then reading both the labels and the server's records. The stock seeded in init (12
 * and 5 at Main Store, 3 at Westlands) is the base for the quantities the tests expect, so
 * changing it means recalculating them. Tests act on the screen, wait with the QTRY macros for a
 * message or for loading to end, and only then compare. Stock is seeded and read back through
 * m_admin, while m_service is the signed-in session, which also makes sales, periods and transfers
 * behind the screen. Handlers for modal dialogs are registered before the click that opens the
 * dialog.
 */
#include "account_test_support.h"
#include "admin_screen_harness.h"
#include "backend_seed.h"
#include "fake_connectivity.h"
#include "fault_proxy.h"
#include "features/inventory/consolidation_dialog.h"
#include "features/inventory/period_card.h"
#include "features/inventory/purchase_order_form_screen.h"
#include "features/inventory/purchase_order_list_screen.h"
#include "features/inventory/purchase_order_receive_screen.h"
#include "features/inventory/shift_management_screen.h"
#include "features/inventory/stock_count_model.h"
#include "features/inventory/stock_ledger_screen.h"
#include "features/inventory/stock_take_screen.h"
#include "features/inventory/stock_transfer_screen.h"
#include "modal_helpers.h"
#include "providers/auth_provider.h"
#include "stock_read_rewrite.h"
#include "task_runner.h"
#include "ui/busy_button.h"
#include "ui/confirm_dialog.h"
#include "ui/list_screen.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"
#include "zano_server_process.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

// The inventory screens against a real server: each test gets a business with two branches and
// two stocked items, signs in as its administrator and opens a screen on a navigator in a
// 1024×700 window. With ZANO_SCREENSHOT_DIR set, every screen and dialog is saved there.
class InventoryScreensTest : public QObject, protected AdminScreenHarness {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first test, and calls init and cleanup around each test
    // function and around each data row.
    void initTestCase();
    void init();
    void cleanup();

    void shiftScreenOpensAndClosesAPeriod();
    void shiftScreenRefusesASecondPeriodAndForceCloses();
    void consolidationGathersAllStockInTheChosenBranch();
    void failedConsolidationSaysSoInItsDialog();
    void failedStockSyncSaysSo();
    void stockTakeClosesThePeriodWithTheCount();
    void staffCountOnlyWhenAllowed();
    void ledgerNamesItemBranchAndPeriod();
    // Supplies the rows for the test of the same name without the suffix. Each row is a separate
    // run with its own init, so no row sees the business or stock of another.
    void transferChecksItsInputFirst_data();
    void transferChecksItsInputFirst();
    void transferMovesStockAndCloses();
    void purchaseOrderIsCreatedAndReceivedOnce();

private:
    // Picks the entry by the id stored as its item data, not by its text or position, so the order
    // of the list does not matter. A failed check here returns from this helper only, not from the
    // test that called it.
    void choose(const QString& comboName, const QString& id) const {
        auto* combo = find<QComboBox>(comboName);
        QVERIFY2(combo, qPrintable(comboName));
        const int index = combo->findData(id);
        QVERIFY2(index >= 0, qPrintable(id));
        combo->setCurrentIndex(index);
    }
    // Saves the next modal dialog as `name`, then clicks its button `buttonName`.
    void answerNextModal(const QString& name, const QString& buttonName,
                         std::function<void(QWidget*)> before = {}) {
        // The callback runs after this function has returned, so it captures the names and
        // `before` by value. `before` runs first, so it can fill in the dialog or check its
        // initial state; the screenshot then shows that result, and the click comes last.
        whenModalShows<QWidget>([this, name, buttonName, before](QWidget* dialog) {
            if (before) before(dialog);
            screenshot(name, dialog);
            auto* button = dialog->findChild<QAbstractButton*>(buttonName);
            QVERIFY2(button, qPrintable(buttonName));
            QTest::mouseClick(button, Qt::LeftButton);
        });
    }
    // Types `count` into the row's Counted cell the way a person does: click, F2, digits, Enter.
    // The shift screen of an owner whose session talks to the server through `proxy`.
    ShiftManagementScreen* openShiftScreenThrough(FaultProxy& proxy) {
        // init has already signed the owner in directly, so that window is closed and a new
        // session is made with the proxy's address before the screen opens. Faults set on the
        // proxy then reach this screen's requests.
        closeWindow();
        signIn(m_business, m_owner.getString("email"), proxy.baseUrl());
        showWindow();
        return open<ShiftManagementScreen>();
    }
    // Needs the stock-take screen to be current. `row` is a row of the table's own model, and
    // `count` must be written exactly as the cell will display it, because the final check
    // compares text.
    void enterCount(int row, const QString& count) {
        auto* table = find<QTableView>("stockCountTable");
        QVERIFY(table);
        const QModelIndex cell = table->model()->index(row, StockCountModel::CountedColumn);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(cell).center());
        QTest::keyClick(table->viewport(), Qt::Key_F2);
        // The cell's editor exists only while editing and is reached through the keyboard focus,
        // so the test waits until a line edit has the focus before typing.
        QTRY_VERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        // Typing replaces the selected text. Without the selection, a new count could be added to
        // digits already in the cell.
        editor->selectAll();
        QTest::keyClicks(editor, count);
        QTest::keyClick(editor, Qt::Key_Return);
        // Looks the index up again rather than reusing `cell`, since a model index should not be
        // kept across changes to the model. Waiting here means callers can read the variance
        // straight away.
        QTRY_COMPARE(table->model()->index(row, StockCountModel::CountedColumn).data().toString(), count);
    }
    // Gives one string per row with its cells joined by " | ". Empty cells keep their place, so an
    // uncounted item reads "Sugar 2kg | 12 |  | ". The table must exist, as it is not checked
    // here.
    QStringList tableRows() const {
        auto* table = find<QTableView>("stockCountTable");
        QStringList rows;
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            QStringList cells;
            for (int column = 0; column < StockCountModel::ColumnCount; ++column)
                cells << table->model()->index(row, column).data().toString();
            rows << cells.join(" | ");
        }
        return rows;
    }
    // Writes the quantity straight into the stock collection as administrator. The ledger test
    // relies on such writes leaving no ledger entry: it expects exactly the three movements it
    // makes itself.
    BackendRecord stock(const QString& itemId, const QString& branchId, qint64 quantity) {
        return mustRun(m_admin->create("stock", {{"business_id", m_business.id()},
                                                 {"item_id", itemId},
                                                 {"branch_id", branchId},
                                                 {"quantity_on_hand", quantity},
                                                 {"minimum_stock_level", 0}}));
    }
    // Returns -1 when the item has no record at the branch, which differs from a record holding 0.
    // Tests that expect 0 therefore also check that the record exists.
    qint64 stockAt(const QString& itemId, const QString& branchId) {
        const QList<BackendRecord> found = mustRun(
            m_admin->getFullList("stock", "item_id = \"" + itemId + "\" && branch_id = \"" + branchId + '"'));
        return found.isEmpty() ? -1 : found.first().getInt("quantity_on_hand");
    }

    // These records are replaced by init before each test, so tests may change their stock freely
    // and need not restore it.
    BackendRecord m_business;
    BackendRecord m_owner;
    BackendRecord m_main;
    BackendRecord m_annex;
    BackendRecord m_sugar;
    BackendRecord m_cookingOil;
};

// Messages stay for 30 seconds, well beyond the five seconds the QTRY macros wait by default, so a
// message cannot vanish before it is checked. The server is started once and shared by all tests;
// they are kept apart by having a business each.
void InventoryScreensTest::initTestCase() {
    SnackBar::setDefaultDuration(std::chrono::seconds(30));
    startServer();
}

// Order matters: branches, items and stock all refer to ids created just before them, and signing
// in needs the business and its owner. The window comes last, once there is a session to show.
void InventoryScreensTest::init() {
    m_business = seedBusiness(*m_admin, {{"business_name", "Duka la Mama"}});
    m_owner = seedUser(*m_admin, m_business.id(), {{"role", "admin"}, {"name", "Amina"}});
    m_main = mustRun(m_admin->create(
        "branches", {{"business_id", m_business.id()}, {"branch_name", "Main Store"}, {"is_active", true}}));
    m_annex = mustRun(m_admin->create(
        "branches", {{"business_id", m_business.id()}, {"branch_name", "Westlands"}, {"is_active", true}}));
    // The items start with a stock_qty of 0; the quantities that the tests follow are in the
    // separate stock records below.
    m_sugar = seedItem(*m_admin, m_business.id(),
                       {{"name", "Sugar 2kg"}, {"stock_qty", 0}, {"branch_id", m_main.id()}});
    m_cookingOil = seedItem(*m_admin, m_business.id(),
                            {{"name", "Cooking Oil 1L"}, {"stock_qty", 0}, {"branch_id", m_main.id()}});
    // Main Store holds 12 + 5 = 17 units and Westlands 3, so 20 in all. The stock-take test
    // expects the 17 and the consolidation test the 20. No record is seeded for cooking oil at
    // Westlands.
    stock(m_sugar.id(), m_main.id(), 12);
    stock(m_cookingOil.id(), m_main.id(), 5);
    stock(m_sugar.id(), m_annex.id(), 3);

    signIn(m_business, m_owner.getString("email"));
    showWindow();
}

void InventoryScreensTest::cleanup() {
    closeWindow();
}

void InventoryScreensTest::shiftScreenOpensAndClosesAPeriod() {
    auto* screen = open<ShiftManagementScreen>();
    // The comparisons below read the labels once without retrying, so loading has to be over
    // first.
    QTRY_VERIFY(!screen->isLoading());
    QCOMPARE(label("statusCardTitle"), QString("✅ No Active Period"));
    QCOMPARE(label("stockCardBranch"), QString("Branch: Main Store"));
    QCOMPARE(label("stockCardCount"), QString("Items: 2"));
    QCOMPARE(label("noPeriodsText"), QString("No periods found for this branch."));
    QStringList shownNames;
    for (auto* name : screen->findChildren<QLabel*>("stockEntryName")) shownNames << name->text();
    // Sorted so that the check does not depend on the order in which the entries are found.
    shownNames.sort();
    QCOMPARE(shownNames, QStringList({"Cooking Oil 1L", "Sugar 2kg"}));
    screenshot("shift_management_screen");

    click("startPeriodButton");
    // Waits for the message before waiting for loading to end. Straight after the click, isLoading
    // could still be false from before, and that wait alone would pass too early.
    QTRY_COMPARE(snack(), QString("Stock period opened successfully"));
    QTRY_VERIFY(!screen->isLoading());
    QCOMPARE(label("statusCardTitle"), QString("🟡 Active Period"));
    // Only the beginning of the name is checked, because it carries more after the date.
    QVERIFY(label("activePeriodName").startsWith("Period - " + QDate::currentDate().toString("yyyy-MM-dd")));
    QCOMPARE(screen->findChildren<PeriodCard*>().size(), 1);
    screenshot("shift_management_active_period");

    // A sale in the period, then closing it records the counts.
    QVERIFY(mustRun(m_service->deductStockForSale(m_main.id(), m_business.id(), m_sugar.id(), 2, "RCPT-1",
                                                  m_owner.id())));
    // The sale was made through the service and not through the screen, so the screen has to
    // reload before the period is closed.
    click("refreshPeriodsButton");
    QTRY_VERIFY(!screen->isLoading());
    answerNextModal("close_period_dialog", "confirmButton");
    click("closePeriodButton");
    QTRY_COMPARE(snack(), QString("Stock period closed successfully"));
    QTRY_VERIFY(!screen->isLoading());
    QCOMPARE(label("statusCardTitle"), QString("✅ No Active Period"));
    // Two units of one item were sold, taking sugar from 12 to 10: the change is given in units
    // (-2), while "Items Sold" says 1.
    QCOMPARE(label("periodCardChange"), QString("Stock Change: -2 units"));
    QCOMPARE(label("periodCardCounts"), QString("Items Sold: 1, Added: 0"));
    QCOMPARE(label("periodCardStatus"), QString("CLOSED"));
    screenshot("shift_management_history");

    // Another branch: its own (empty) history.
    choose("branchInput", m_annex.id());
    // Choosing a branch starts a load, so both labels are awaited rather than compared at once.
    QTRY_COMPARE(label("stockCardBranch"), QString("Branch: Westlands"));
    QTRY_COMPARE(label("noPeriodsText"), QString("No periods found for this branch."));
}

void InventoryScreensTest::shiftScreenRefusesASecondPeriodAndForceCloses() {
    auto* screen = open<ShiftManagementScreen>();
    QTRY_VERIFY(!screen->isLoading());
    click("startNewPeriodButton");
    QTRY_COMPARE(snack(), QString("Stock period opened successfully"));
    QTRY_VERIFY(!screen->isLoading());

    // The period from the first click is still open, so this attempt has to fail. The message is
    // matched only up to the bracket, since what follows it differs from run to run.
    click("startNewPeriodButton");
    QTRY_VERIFY(snack().startsWith("Error opening period: A stock period is already open for this branch ("));
    QTRY_VERIFY(!screen->isLoading());
    QVERIFY(label("shiftErrorText").startsWith("Error: A stock period is already open"));
    QVERIFY(find<QLabel>("shiftErrorText")->isVisible());
    screenshot("shift_management_error");

    // A successful reload has to hide the error of the earlier attempt.
    click("refreshPeriodsButton");
    QTRY_VERIFY(!screen->isLoading());
    QVERIFY(!find<QLabel>("shiftErrorText")->isVisible());
    // No handler is registered this time: the test itself waits for the dialog, dismisses it with
    // Escape and checks that the period survived.
    click("closePeriodButton");
    QTRY_VERIFY(QApplication::activeModalWidget());
    QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QVERIFY(screen->activePeriod());  // dismissing closes nothing
    // Closes the period behind the screen's back, using the id the screen still holds. The screen
    // learns of it only through the refresh that follows.
    mustRun(m_service->closeStockPeriod(m_owner.id(), {}, screen->activePeriod()->id()));
    click("refreshPeriodsButton");
    QTRY_VERIFY(!screen->isLoading());
    QVERIFY(!screen->activePeriod());

    // Another device opens a period after this screen loaded: the screen does not show it.
    mustRun(m_service->createStockPeriod(m_main.id(), m_business.id(), m_owner.id(), "Period - other device",
                                         {}));
    answerNextModal("force_close_dialog", "confirmButton", [](QWidget* dialog) {
        // Destructive: Cancel is the default button.
        QVERIFY(dialog->findChild<QPushButton*>("cancelButton")->isDefault());
    });
    click("forceCloseButton");
    // The first period was closed above, so the one counted here is the other device's, which this
    // screen never loaded. Force closing therefore does not depend on what the screen shows.
    QTRY_COMPARE(snack(), QString("Closed 1 open period(s)"));
    QTRY_VERIFY(!screen->isLoading());
    QCOMPARE(label("statusCardTitle"), QString("✅ No Active Period"));
}

void InventoryScreensTest::consolidationGathersAllStockInTheChosenBranch() {
    auto* screen = open<ShiftManagementScreen>();
    QTRY_VERIFY(!screen->isLoading());

    // The handler sees the dialog before anything is chosen: the button has to be disabled until a
    // target branch is selected. The total of 20 is 12 + 5 at Main Store plus 3 at Westlands.
    answerNextModal("consolidation_dialog", "consolidateAllButton", [this](QWidget* dialog) {
        auto* consolidate = dialog->findChild<QPushButton*>("consolidateAllButton");
        QVERIFY(!consolidate->isEnabled());
        QCOMPARE(dialog->findChild<QLabel*>("consolidationTotalUnits")->text(), QString("Total Units: 20"));
        auto* target = dialog->findChild<QComboBox*>("targetBranchInput");
        target->setCurrentIndex(target->findData(m_annex.id()));
        QVERIFY(consolidate->isEnabled());
    });
    click("consolidateButton");
    // The final question follows the first one.
    QTRY_VERIFY(qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget()));
    // The handler above answers one dialog only, so this second one is handled directly. Cancel
    // has to be the default, so that a stray Return does not move all the stock.
    auto* confirmation = qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget());
    QVERIFY(confirmation->cancelButton()->isDefault());
    screenshot("consolidation_final_confirmation", confirmation);
    QTest::mouseClick(confirmation->confirmButton(), Qt::LeftButton);
    // The 20 units include the 3 of sugar that were at Westlands already. Sugar ends at 12 + 3 =
    // 15 there and cooking oil at 0 + 5 = 5.
    QTRY_COMPARE(snack(), QString("✅ Consolidated 2 items (20 units) to Westlands"));
    QTRY_VERIFY(!screen->isLoading());
    QCOMPARE(stockAt(m_sugar.id(), m_annex.id()), 15);
    QCOMPARE(stockAt(m_cookingOil.id(), m_annex.id()), 5);
    // The shift screen reloads Main, finds it empty and gives its items their (empty) records again.
    QCOMPARE(stockAt(m_sugar.id(), m_main.id()), 0);
}

// The server refuses the consolidation (the records read for it show Main Store's sugar at 13 where
// it holds 12, as after a sale): the dialog stays open with the error, no success is announced and no record
// changed.
void InventoryScreensTest::failedConsolidationSaysSoInItsDialog() {
    FaultProxy proxy(m_server.port());
    auto* screen = openShiftScreenThrough(proxy);
    QTRY_VERIFY(!screen->isLoading());
    whenModalShows<ConsolidationDialog>([this, &proxy](ConsolidationDialog* dialog) {
        // Set up only once the dialog is showing, after the shift screen has finished loading, so
        // that the single altered answer is not used up by the screen's own read of the stock.
        proxy.rewriteNextAnswer("GET", "/api/collections/stock/records", stockReadAs(12, 13));
        auto* target = dialog->findChild<QComboBox*>("targetBranchInput");
        target->setCurrentIndex(target->findData(m_annex.id()));
        QTest::mouseClick(dialog->findChild<QPushButton*>("consolidateAllButton"), Qt::LeftButton);
    });
    click("consolidateButton");
    QTRY_VERIFY(qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget()));
    QTest::mouseClick(qobject_cast<ConfirmDialog*>(QApplication::activeModalWidget())->confirmButton(),
                      Qt::LeftButton);
    // After the confirmation is answered, the consolidation dialog has to be the active one again,
    // so that the user can read the error and retry.
    QTRY_VERIFY(qobject_cast<ConsolidationDialog*>(QApplication::activeModalWidget()));
    auto* dialog = qobject_cast<ConsolidationDialog*>(QApplication::activeModalWidget());
    auto* error = dialog->findChild<QLabel*>("consolidationError");
    QTRY_VERIFY(error->isVisible());
    QCOMPARE(error->text(), QString("Error consolidating stock: The stock changed at a branch while "
                                    "consolidating; nothing was moved. Try again."));
    screenshot("consolidation_error", dialog);
    // The success message starts with this tick, so its absence shows that no success was
    // announced.
    QVERIFY(!snack().startsWith("✅"));
    // All three seeded quantities are unchanged, which rules out a move that was only partly
    // carried out.
    QCOMPARE(stockAt(m_sugar.id(), m_main.id()), 12);
    QCOMPARE(stockAt(m_sugar.id(), m_annex.id()), 3);
    QCOMPARE(stockAt(m_cookingOil.id(), m_main.id()), 5);
    QTest::mouseClick(dialog->findChild<QPushButton*>("cancelButton"), Qt::LeftButton);
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

void InventoryScreensTest::failedStockSyncSaysSo() {
    FaultProxy proxy(m_server.port());
    auto* screen = openShiftScreenThrough(proxy);
    QTRY_VERIFY(!screen->isLoading());
    // New connections are refused before the existing ones are cut. In the other order, the client
    // could reconnect in between and the sync might succeed.
    proxy.setRefusing(true);
    proxy.cutAllConnections();
    click("syncStockButton");
    // A lost connection may take longer to be reported than the default wait allows, hence the 20
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(snack().startsWith("Stock sync failed: "), 20000);
    QTRY_VERIFY(!screen->isLoading());
    // The failed sync must not empty the list that was loaded before it.
    QCOMPARE(label("stockCardCount"), QString("Items: 2"));
}

void InventoryScreensTest::stockTakeClosesThePeriodWithTheCount() {
    auto* shift = open<ShiftManagementScreen>();
    QTRY_VERIFY(!shift->isLoading());
    click("startPeriodButton");
    QTRY_COMPARE(snack(), QString("Stock period opened successfully"));
    QTRY_VERIFY(!shift->isLoading());

    click("stockTakeButton");
    QTRY_VERIFY(qobject_cast<StockTakeScreen*>(m_navigator->currentScreen()));
    auto* count = qobject_cast<StockTakeScreen*>(m_navigator->currentScreen());
    QTRY_VERIFY(!count->isLoading());
    QCOMPARE(label("stockTakeBranch"), QString("Branch: Main Store"));
    // The columns are name, expected, counted and variance. The last two stay blank until a count
    // is entered, which is different from a count of 0.
    QCOMPARE(tableRows(), QStringList({"Cooking Oil 1L | 5 |  | ", "Sugar 2kg | 12 |  | "}));

    // A count equal to the expected quantity still registers as counted: its variance becomes 0
    // instead of blank, and the summary includes the item.
    enterCount(0, "5");
    enterCount(1, "10");
    QCOMPARE(tableRows(), QStringList({"Cooking Oil 1L | 5 | 5 | 0", "Sugar 2kg | 12 | 10 | -2"}));
    QCOMPARE(label("stockTakeSummary"), QString("Counted 2 of 2 items • Variance: -2 units"));
    screenshot("stock_take_screen");

    // Registered before the save button is clicked, because saving asks for confirmation first.
    clickInNextModal("confirmButton");
    click("saveStockCountButton");
    QTRY_COMPARE(snack(), QString("Stock count saved; the period is closed"));
    // The stock-take screen closes itself and the same shift screen returns, then reloads. Its
    // labels can be compared only after that reload.
    QTRY_COMPARE(m_navigator->currentScreen(), shift);
    QTRY_VERIFY(!shift->isLoading());
    QCOMPARE(label("statusCardTitle"), QString("✅ No Active Period"));
    // Expected is 5 + 12 = 17 and counted is 5 + 10 = 15, so the variance is -2.
    QCOMPARE(label("periodCardStockCount"), QString("Stock count: expected 17, counted 15, variance -2"));
    QCOMPARE(labels("periodCardCountLine"),
             QStringList({"• Cooking Oil 1L: expected 5, counted 5, variance 0",
                          "• Sugar 2kg: expected 12, counted 10, variance -2"}));
    screenshot("shift_management_stock_count");
    // Saving sets the stock to what was counted: sugar goes from 12 to 10, and cooking oil keeps
    // its 5.
    QCOMPARE(stockAt(m_sugar.id(), m_main.id()), 10);
    QCOMPARE(stockAt(m_cookingOil.id(), m_main.id()), 5);
}

void InventoryScreensTest::staffCountOnlyWhenAllowed() {
    const BackendRecord staff = seedUser(*m_admin, m_business.id(), {{"role", "staff"}, {"name", "Baraka"}});
    // Created while the owner is still the signed-in user; from the signIn below, m_service
    // belongs to the staff member.
    const BackendRecord period = mustRun(
        m_service->createStockPeriod(m_main.id(), m_business.id(), m_owner.id(), "Period - week", {}));
    closeWindow();
    signIn(m_business, staff.getString("email"));
    showWindow();

    auto* refused = open(new StockTakeScreen(*m_service, *m_auth, period, "Main Store"));
    QTRY_VERIFY(!refused->isLoading());
    QCOMPARE(label("stockTakeErrorText"), QString("Only the owner can take stock counts at this business."));
    // Besides showing the reason, the screen has to keep the save button disabled.
    QVERIFY(!find<BusyButton>("saveStockCountButton")->isEnabled());

    // The owner allows it on their own till.
    PocketBaseService ownersTill(serviceConfigFor(m_server.baseUrl()), m_connectivity, nullptr);
    // A second service with its own sign-in plays the owner's device. The staff session is left as
    // it is and has to learn of the permission from the server.
    mustRun(ownersTill.login(m_business.getString("unique_code"), m_owner.getString("email"), kSeedPassword));
    mustRun(ownersTill.setStaffMayTakeStock(m_business.id(), true));
    // Opens a new screen, because the first one loaded before the permission was given.
    auto* allowed = open(new StockTakeScreen(*m_service, *m_auth, period, "Main Store"));
    QTRY_VERIFY(!allowed->isLoading());
    QTRY_VERIFY(find<BusyButton>("saveStockCountButton")->isEnabled());
    QCOMPARE(tableRows().size(), 2);
    // Only sugar, in row 1, is counted, as 11 instead of 12; cooking oil stays blank. A partial
    // count can be saved and still closes the period.
    enterCount(1, "11");
    clickInNextModal("confirmButton");
    click("saveStockCountButton");
    QTRY_COMPARE(snack(), QString("Stock count saved; the period is closed"));
    QCOMPARE(stockAt(m_sugar.id(), m_main.id()), 11);
    const BackendRecord closed = mustRun(m_admin->getOne("stock_periods", period.id()));
    // The period was opened by the owner, but the person who saved the count is recorded as having
    // closed it.
    QCOMPARE(closed.getString("closed_by"), staff.id());
}

void InventoryScreensTest::ledgerNamesItemBranchAndPeriod() {
    // Opened first, so that the sale and the outgoing leg of the transfer at Main Store fall
    // inside it. Westlands has no open period.
    mustRun(m_service->createStockPeriod(m_main.id(), m_business.id(), m_owner.id(), "Period - morning", {}));
    QVERIFY(mustRun(m_service->deductStockForSale(m_main.id(), m_business.id(), m_sugar.id(), 2, "RCPT-77",
                                                  m_owner.id())));
    const BackendRecord transfer = mustRun(m_service->createStockTransfer(
        m_business.id(), m_main.id(), m_cookingOil.id(), 4, m_annex.id(), m_owner.id()));

    auto* screen = open<StockLedgerScreen>();
    // One sale gives one entry and one transfer gives two, one per branch, hence three. The row
    // widgets are awaited separately, as they may appear later than the records.
    QTRY_COMPARE(screen->records().size(), 3);
    QTRY_COMPARE(screen->findChildren<QWidget*>("ledgerRow").size(), 3);
    QStringList rows;
    for (QWidget* row : screen->findChildren<QWidget*>("ledgerRow")) {
        QStringList lines;
        // A label missing from a row is skipped rather than added as an empty text. That is why
        // the Westlands entry below has no period part.
        for (const char* name :
             {"ledgerRowItem", "ledgerRowBranch", "ledgerRowPeriod", "ledgerRowAction", "ledgerRowReference"})
            if (const QLabel* line = row->findChild<QLabel*>(name)) lines << line->text();
        rows << lines.join(" | ");
    }
    rows.sort();
    // A movement outside a period has no period line; the till's own references and a transfer's two
    // legs read as words.
    QCOMPARE(rows,
             QStringList(
                 {"Cooking Oil 1L | Branch: Main Store | Period: Period - morning | Action: Transfer out • "
                  "Qty: -4 | Ref: Stock transfer",
                  "Cooking Oil 1L | Branch: Westlands | Action: Transfer in • Qty: +4 | Ref: Stock transfer",
                  "Sugar 2kg | Branch: Main Store | Period: Period - morning | Action: Sale • Qty: -2 | "
                  "Ref: RCPT-77"}));
    // The internal id of the transfer must not appear in any label on the screen, not only in the
    // reference line.
    for (const QLabel* shown : screen->findChildren<QLabel*>())
        QVERIFY2(!shown->text().contains(transfer.id()), qPrintable(shown->text()));
    screenshot("stock_ledger_screen");

    // Typed in lower case to show that the search ignores case and covers the branch name. Only
    // the incoming leg of the transfer is at Westlands.
    QTest::keyClicks(find<QLineEdit>("ledgerSearchInput"), "westlands");
    QTRY_COMPARE(screen->filter()->rowCount(), 1);
}

// Each row makes a single input wrong and leaves the others valid, so the expected message can
// come only from that input.
void InventoryScreensTest::transferChecksItsInputFirst_data() {
    QTest::addColumn<bool>("withItem");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<int>("branches");  // 0: none, 1: only From, 2: both different, 3: both the same
    QTest::addColumn<QString>("message");
    QTest::newRow("no item") << false << "3" << 2 << "Please select an item";
    QTest::newRow("empty quantity") << true << "" << 2 << "Enter a valid quantity";
    QTest::newRow("decimal") << true << "1.5" << 2 << "Enter a valid quantity";
    QTest::newRow("letters") << true << "abc" << 2 << "Enter a valid quantity";
    QTest::newRow("zero") << true << "0" << 2 << "Enter a valid quantity";
    QTest::newRow("negative") << true << "-2" << 2 << "Enter a valid quantity";
    // The spaces around the 3 are deliberate: getting the message about branches shows that the
    // quantity was accepted.
    QTest::newRow("one branch") << true << " 3 " << 1 << "Select both from and to branches";
    QTest::newRow("same branch") << true << "3" << 3 << "From and To branches must be different";
}

void InventoryScreensTest::transferChecksItsInputFirst() {
    QFETCH(bool, withItem);
    QFETCH(QString, quantity);
    QFETCH(int, branches);
    QFETCH(QString, message);
    auto* screen = open<StockTransferScreen>();
    QTRY_VERIFY(!screen->isLoading());
    if (withItem) choose("transferItemInput", m_sugar.id());
    if (branches >= 1) choose("fromBranchInput", m_main.id());
    if (branches == 2) choose("toBranchInput", m_annex.id());
    if (branches == 3) choose("toBranchInput", m_main.id());
    // Sent as key presses rather than set as text, so the field treats it as it would a user's
    // typing. For the empty row nothing is typed.
    QTest::keyClicks(find<QLineEdit>("transferQuantityInput"), quantity);
    click("transferStockButton");
    QTRY_COMPARE(snack(), message);
    // Asks the server as well: a refused form must not have created a transfer.
    QCOMPARE(
        mustRun(m_admin->getFullList("stock_transfers", "business_id = \"" + m_business.id() + '"')).size(),
        0);
}

void InventoryScreensTest::transferMovesStockAndCloses() {
    auto* screen = open<StockTransferScreen>();
    QTRY_VERIFY(!screen->isLoading());
    choose("fromBranchInput", m_main.id());
    choose("toBranchInput", m_annex.id());
    choose("transferItemInput", m_sugar.id());
    // Main Store has only 12, so 20 passes the form's own checks and fails for lack of stock. This
    // error appears in the screen's label and the screen stays open.
    QTest::keyClicks(find<QLineEdit>("transferQuantityInput"), "20");
    screenshot("stock_transfer_screen");
    click("transferStockButton");
    QTRY_VERIFY(find<QLabel>("transferErrorText")->isVisible());
    QCOMPARE(label("transferErrorText"),
             QString("Error: Insufficient stock at source branch. Available: 12, Required: 20"));
    screenshot("stock_transfer_insufficient");

    // Key presses add to what is there, so without clearing the field would hold "2012".
    find<QLineEdit>("transferQuantityInput")->clear();
    QTest::keyClicks(find<QLineEdit>("transferQuantityInput"), "12");
    // Submits with Return in the quantity field instead of the button, covering the second way to
    // send the form.
    QTest::keyClick(find<QLineEdit>("transferQuantityInput"), Qt::Key_Return);
    QTRY_COMPARE(snack(), QString("Stock transferred successfully"));
    QTRY_COMPARE(m_navigator->depth(), 1);
    // The whole 12 is moved, which is the largest amount allowed: the record at Main Store stays
    // with 0, and Westlands has 3 + 12 = 15.
    QCOMPARE(stockAt(m_sugar.id(), m_main.id()), 0);
    QCOMPARE(stockAt(m_sugar.id(), m_annex.id()), 15);
}

void InventoryScreensTest::purchaseOrderIsCreatedAndReceivedOnce() {
    auto* list = open<PurchaseOrderListScreen>();
    QTRY_VERIFY(!list->isLoading());
    QCOMPARE(label("noOrdersText"), QString("No purchase orders yet."));
    screenshot("purchase_order_list_empty");

    click("newPurchaseOrderButton");
    QTRY_VERIFY(qobject_cast<PurchaseOrderFormScreen*>(m_navigator->currentScreen()));
    // The picker is filled after the screen opens, so the test waits for both items before reading
    // them.
    QTRY_VERIFY(find<QComboBox>("orderItemInput")->count() == 2);
    // The picker names items, never their ids.
    for (int i = 0; i < 2; ++i)
        QVERIFY(!find<QComboBox>("orderItemInput")
                     ->itemText(i)
                     .contains(find<QComboBox>("orderItemInput")->itemData(i).toString().left(6)));
    QCOMPARE(label("noOrderLinesText"), QString("Add items to the purchase order"));
    click("submitOrderButton");
    // Checked without waiting: the missing supplier has to be reported within the click itself,
    // and typing a name has to hide the error again.
    QVERIFY(find<QLabel>("supplierNameError")->isVisible());
    // Typed with spaces at both ends. The supplier record checked later has to be stored without
    // them.
    QTest::keyClicks(find<QLineEdit>("supplierNameInput"), "  Mombasa Millers ");
    QVERIFY(!find<QLabel>("supplierNameError")->isVisible());
    click("submitOrderButton");
    QTRY_COMPARE(snack(), QString("Add at least one item"));

    click("addOrderLineButton");
    QTRY_COMPARE(snack(), QString("Enter valid item, quantity and unit cost"));
    choose("orderItemInput", m_sugar.id());
    QTest::keyClicks(find<QLineEdit>("orderQuantityInput"), "3");
    QTest::keyClicks(find<QLineEdit>("orderUnitCostInput"), "12.5");
    click("addOrderLineButton");
    // 3 × 12.5 = 37.5. The amounts go through formatPrice because their format is the business's
    // setting, not this test's.
    QTRY_COMPARE(label("orderLineSummary"),
                 "Qty: 3 × Unit Cost: " + m_auth->formatPrice(12.5) + " = " + m_auth->formatPrice(37.5));
    choose("orderItemInput", m_cookingOil.id());
    // Typed without clearing the field first, which relies on the form having emptied it after the
    // first line was added. Otherwise the quantity would read "36".
    QTest::keyClicks(find<QLineEdit>("orderQuantityInput"), "6");
    QTest::keyClicks(find<QLineEdit>("orderUnitCostInput"), "210");
    QTest::keyClick(find<QLineEdit>("orderUnitCostInput"), Qt::Key_Return);
    QTRY_COMPARE(m_navigator->currentScreen()->findChildren<QWidget*>("orderLine").size(), 2);
    choose("orderBranchInput", m_annex.id());
    screenshot("purchase_order_form");
    click("submitOrderButton");
    QTRY_COMPARE(snack(), QString("Purchase order created successfully"));
    QTRY_COMPARE(m_navigator->currentScreen(), static_cast<QWidget*>(list));
    QTRY_COMPARE(list->records().size(), 1);
    QTRY_VERIFY(!list->isLoading());
    const BackendRecord order = list->records().first();
    QCOMPARE(order.getString("branch_id"), m_annex.id());
    // The order holds only the supplier's id, so the name typed in the form has to have become a
    // supplier record of its own.
    QCOMPARE(mustRun(m_admin->getOne("suppliers", order.getString("supplier_id"))).getString("supplier_name"),
             QString("Mombasa Millers"));
    QCOMPARE(label("orderRowSupplier"), QString("Supplier: Mombasa Millers"));
    QCOMPARE(label("orderRowBranch"), QString("Branch: Westlands"));
    QCOMPARE(label("orderRowStatus"), QString("Status: Pending • Items: 2"));
    // Checks the shape of the date, such as "Jan 5, 2024 3:07 PM", and not its value, which
    // depends on when the test runs.
    QVERIFY2(QRegularExpression("^Created: [A-Z][a-z]{2} \\d{1,2}, \\d{4} \\d{1,2}:\\d{2} (AM|PM)$")
                 .match(label("orderRowCreated"))
                 .hasMatch(),
             qPrintable(label("orderRowCreated")));
    screenshot("purchase_order_list");

    click("receiveOrderButton");
    QTRY_VERIFY(qobject_cast<PurchaseOrderReceiveScreen*>(m_navigator->currentScreen()));
    // The branch chosen in the order form has to be preselected here, so that the goods go where
    // they were ordered for.
    QTRY_COMPARE(find<QComboBox>("receiveBranchInput")->currentData().toString(), m_annex.id());
    QTRY_COMPARE(m_navigator->currentScreen()->findChild<QLabel*>("receivedLineName")->text(),
                 QString("Sugar 2kg"));
    QCOMPARE(label("receiveSupplier"), QString("Supplier: Mombasa Millers"));
    screenshot("purchase_order_receive_screen");
    // A second press while the first runs cannot happen: the button is busy.
    auto* receive = find<QPushButton>("receiveOrderButton");
    // The button has to be disabled as soon as the first click returns, before the server has
    // answered. The second click then does nothing.
    QTest::mouseClick(receive, Qt::LeftButton);
    QVERIFY(!receive->isEnabled());
    QTest::mouseClick(receive, Qt::LeftButton);
    QTRY_COMPARE(snack(), QString("Purchase order received"));
    QTRY_COMPARE(m_navigator->currentScreen(), static_cast<QWidget*>(list));
    QTRY_VERIFY(!list->isLoading());
    QTRY_VERIFY(list->records().first().getString("status") == "received");
    // A received order no longer offers the button, so it cannot be received again from the list.
    QVERIFY(!find<QWidget>("receiveOrderButton"));
    // Sugar goes from 3 to 3 + 3 = 6 and cooking oil from nothing to 6. Receiving twice would give
    // 9 and 12.
    QCOMPARE(stockAt(m_sugar.id(), m_annex.id()), 6);
    QCOMPARE(stockAt(m_cookingOil.id(), m_annex.id()), 6);
    screenshot("purchase_order_list_received");

    // An order for no particular branch: the server sends its branch as empty text.
    mustRun(m_admin->create("purchase_orders", {{"business_id", m_business.id()},
                                                {"supplier_id", "Kisumu Grains"},
                                                {"status", "pending"},
                                                {"items", QJsonArray()}}));
    // The order was created directly on the server, so the list shows it only after a refresh.
    click("refreshOrdersButton");
    QTRY_COMPARE(list->records().size(), 2);
    QTRY_VERIFY(!list->isLoading());
    QStringList branches;
    for (QLabel* label : m_navigator->currentScreen()->findChildren<QLabel*>("orderRowBranch"))
        branches << label->text();
    // Looks for the text among all rows, so the test does not depend on where the new order is
    // listed.
    QVERIFY2(branches.contains("Branch: Any"), qPrintable(branches.join(", ")));
}

// Creates the application object and runs the test slots. The include below is needed because a
// class with Q_OBJECT is defined in this source file rather than in a header.
QTEST_MAIN(InventoryScreensTest)
#include "inventory_screens_test.moc"
