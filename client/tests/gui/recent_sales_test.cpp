/*
 * Seeds a shop, then gives the signed-in till two sales: one created straight through its service,
 * and one taken through checkout while its connectivity is set offline. The list screen is then
 * checked in stages: row texts, reprinted and reshared receipts, a stopped and restarted server,
 * and finally the return online. The order matters, since each stage builds on the rows and the
 * share count left by the one before. FakePlatform collects what the till shares, so receipts are
 * compared as plain text.
 */
#include "app_under_test.h"
#include "core/services/pocketbase_service.h"
#include "core/services/report_dates.h"
#include "core/store/box.h"
#include "fake_platform.h"
#include "features/cart/recent_sales_screen.h"
#include "modal_helpers.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPointer>

// The till's sales of the day through the real screens against a real server: a sale the server
// recorded and one kept on the till, each printed and shared again from the list.
class RecentSalesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void recordedAndWaitingSalesArePrintedAgain();

private:
    // The row of the sale with that receipt number, or null.
    static QWidget* row(QWidget* screen, const QString& receiptNo) {
        // Every row carries the same object name, so the receiptNo property tells them apart.
        for (QWidget* card : screen->findChildren<QWidget*>("tillSaleRow"))
            if (card->property("receiptNo").toString() == receiptNo) return card;
        return nullptr;
    }
    // A missing row or label gives a readable placeholder such as "<no tillSaleRowState>" instead
    // of a crash, so a comparison can fail with a clear message or be polled while the row is
    // absent.
    static QString text(QWidget* card, const QString& label) {
        auto* found = card ? card->findChild<QLabel*>(label) : nullptr;
        return found ? found->text() : QStringLiteral("<no %1>").arg(label);
    }
    // Returns void because QVERIFY2 leaves the function with a bare return when it fails.
    static void press(QWidget* card, const QString& button) {
        QVERIFY2(card, qPrintable(button));
        auto* found = card->findChild<QAbstractButton*>(button);
        QVERIFY2(found, qPrintable(button));
        QTest::mouseClick(found, Qt::LeftButton);
    }

    // Started once and shared by the whole class; m_admin is declared after it and so is destroyed
    // first.
    ZanoServerProcess m_server;
    std::unique_ptr<BackendClient> m_admin;
};

void RecentSalesTest::initTestCase() {
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    // Needs the server running; if the start fails, the check above returns first and m_admin
    // stays null.
    m_admin = signedInAdmin(m_server);
}

void RecentSalesTest::init() {
    // Long enough that the message about the shared receipt is still there when it is checked,
    // after both reprints.
    SnackBar::setDefaultDuration(std::chrono::seconds(60));
}

void RecentSalesTest::cleanup() {
    // The test stops the server midway, so a failure before its restart would otherwise leave the
    // server down.
    if (!m_server.isRunning()) QVERIFY(m_server.start());
}

void RecentSalesTest::recordedAndWaitingSalesArePrintedAgain() {
    const BackendRecord business = seedBusiness(
        *m_admin, {{"business_name", "Mama Mboga"}, {"country", "Kenya"}, {"currency_code", "KES"}});
    const BackendRecord branch = mustRun(m_admin->create(
        "branches", {{"business_id", business.id()}, {"branch_name", "Main Store"}, {"is_active", true}}));
    const BackendRecord staff = seedUser(*m_admin, business.id(), {{"name", "Wanjiru"}});
    const BackendRecord rice =
        seedItem(*m_admin, business.id(), {{"name", "Rice 2kg"}, {"stock_qty", 5}, {"price", 320}});
    FakePlatform platform;
    AppUnderTest app(m_server);
    app.signIn(business.getString("unique_code"), staff.getString("email"), kSeedPassword);
    QTRY_COMPARE_WITH_TIMEOUT(app.screen()->objectName(), QStringLiteral("homeScreen"), 30000);
    // The home screen can show before the till has read its data, so both are awaited.
    QTRY_VERIFY_WITH_TIMEOUT(app.context->till.hasRead(), 30000);

    // Recorded: sold from this till's branch.
    const QString recordedNo = PocketBaseService::generateReceiptNo();
    // Paid by M-Pesa with a reference, so that this row and its receipt have a "Ref:" line to
    // check.
    const BackendRecord recorded = mustRun(app.service().createSale(
        SaleRequest(branch.id(), business.id(), {makeSaleLine(rice.id(), "Rice 2kg", 1, 320)}, "M-Pesa",
                    QStringLiteral("QK7H2X"), 320, recordedNo, staff.getString("email"), staff.id())));
    // Waiting: sold through checkout while the till is offline.
    app.connectivity().setOffline();
    // Only the till's connectivity is offline; the server itself still runs. Two at 320 give the
    // 640.00 expected in the row and on the receipt.
    app.cart.addItem(CartItem(rice.id(), "Rice 2kg", 320, 2, 5));
    app.navigator()->pushNamed("/cart");
    app.click("proceedToCheckoutButton");
    QTRY_VERIFY_WITH_TIMEOUT(
        app.find<QComboBox>("branchSelect") && app.find<QComboBox>("branchSelect")->isVisible(), 30000);
    // Arranged before the click, because the dialog may hold up the click until it is answered.
    clickInNextModal("saleSavedOfflineOkButton");
    app.click("completeSaleButton");
    QTRY_COMPARE_WITH_TIMEOUT(app.screen()->objectName(), QStringLiteral("homeScreen"), 30000);
    QCOMPARE(app.box("pending_sales")->length(), 1);
    // Checkout makes this receipt number itself, so the test takes it from the queued sale to find
    // the row later.
    const QString waitingNo =
        app.box("pending_sales")->values().first().toMap().value("receiptNo").toString();

    // From the selling screen's title bar.
    app.click("recentSalesButton");
    QTRY_COMPARE(app.screen()->objectName(), QStringLiteral("recentSalesScreen"));
    auto* screen = qobject_cast<RecentSalesScreen*>(app.screen());
    // Both rows must exist before they are looked up, or row() would return null.
    QTRY_COMPARE_WITH_TIMEOUT(screen->findChildren<QWidget*>("tillSaleRow").size(), 2, 30000);
    QWidget* waiting = row(screen, waitingNo);
    QWidget* done = row(screen, recordedNo);
    // The waiting sale was made last and is listed first.
    QCOMPARE(screen->sales().first().receiptNo, waitingNo);
    QCOMPARE(text(waiting, "tillSaleRowState"), QStringLiteral("Waiting to be sent"));
    QCOMPARE(text(done, "tillSaleRowState"), QStringLiteral("Recorded"));
    QCOMPARE(text(waiting, "tillSaleRowTotal"), QStringLiteral("640.00 KSh"));
    QVERIFY(text(waiting, "tillSaleRowWhen").endsWith(QStringLiteral(" • Cash")));
    // The row shows the server's creation time in local time; the same moment is expected on the
    // reprinted receipt.
    const QDateTime soldAt = ReportDates::parseServerDate(recorded.created()).toLocalTime();
    QCOMPARE(text(done, "tillSaleRowWhen"), ReportDates::shortDateTime(soldAt) + QStringLiteral(" • M-Pesa"));
    QCOMPARE(text(done, "tillSaleRowReference"), QStringLiteral("Ref: QK7H2X"));
    app.screenshot("recent_sales_screen");

    // Each receipt printed again: one footer, the moment of the sale, and for the sale that waits,
    // that its tax invoice follows.
    press(waiting, "reprintReceiptButton");
    // Waiting for each share before the next press fixes the order: index 0 is the waiting sale,
    // index 1 the recorded one.
    QTRY_COMPARE_WITH_TIMEOUT(platform.shareSheet.shares().size(), 1, 30000);
    press(done, "reprintReceiptButton");
    QTRY_COMPARE_WITH_TIMEOUT(platform.shareSheet.shares().size(), 2, 30000);
    const QString waitingText = platform.shareSheet.shares().at(0).text;
    const QString recordedText = platform.shareSheet.shares().at(1).text;
    QCOMPARE(platform.shareSheet.shares().at(0).subject, "Receipt #" + waitingNo + " - ZANO POS");
    QVERIFY2(waitingText.contains("Rice 2kg          2 320.00  640.00\n"), qPrintable(waitingText));
    QVERIFY2(waitingText.endsWith("Payment: Cash\n\nTax invoice to follow\nThank you for your purchase!\n"),
             qPrintable(waitingText));
    QVERIFY2(recordedText.contains('\n' + soldAt.toString("yyyy-MM-dd HH:mm:ss") + "\nSold by: Wanjiru\n"),
             qPrintable(recordedText));
    // With nothing between the reference and the thanks, this also proves that a recorded sale has
    // no "Tax invoice to follow" line.
    QVERIFY2(recordedText.endsWith("Ref: QK7H2X\n\nThank you for your purchase!\n"),
             qPrintable(recordedText));
    for (const QString& receipt : {waitingText, recordedText}) {
        QCOMPARE(receipt.count("Thank you"), 1);
        QVERIFY(!receipt.contains("shopping with us"));
    }
    QTRY_COMPARE(app.snack(), QStringLiteral("Receipt shared - you can now print it"));

    // Shared again through the sheet, which stays until closed.
    QPointer<QDialog> sheet;
    // The action only keeps the pointer, leaving the sheet open for the steps below. QPointer
    // turns null if the dialog is destroyed.
    whenModalShows<QDialog>([&sheet](QDialog* shown) { sheet = shown; });
    press(waiting, "reshareReceiptButton");
    QTRY_VERIFY(sheet);
    QCOMPARE(sheet->objectName(), QStringLiteral("shareOptionsSheet"));
    QTest::mouseClick(sheet->findChild<QAbstractButton*>("shareOtherButton"), Qt::LeftButton);
    QTRY_COMPARE(platform.shareSheet.shares().size(), 3);
    QCOMPARE(platform.shareSheet.shares().last().subject, "Receipt " + waitingNo);
    // Sharing must give the same text as the reprint; only the subject differs.
    QCOMPARE(platform.shareSheet.shares().last().text, waitingText);
    QVERIFY(sheet->isVisible());
    QTest::mouseClick(sheet->findChild<QAbstractButton*>("shareOptionsCloseButton"), Qt::LeftButton);
    QTRY_VERIFY(!QApplication::activeModalWidget());

    // The server down: the waiting sale still shows, under the error and Retry.
    m_server.stop();
    app.click("recentSalesRefreshButton");
    QTRY_VERIFY_WITH_TIMEOUT(app.find<QWidget>("recentSalesErrorText")->isVisible(), 30000);
    QVERIFY(
        app.find<QLabel>("recentSalesErrorText")->text().startsWith("Recorded sales could not be read: "));
    // The recorded sale comes from the server and drops out, while the waiting one is kept on the
    // till.
    QTRY_COMPARE(screen->findChildren<QWidget*>("tillSaleRow").size(), 1);
    QVERIFY(row(screen, waitingNo));
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    app.click("recentSalesRetryButton");
    QTRY_COMPARE_WITH_TIMEOUT(screen->findChildren<QWidget*>("tillSaleRow").size(), 2, 30000);
    QVERIFY(!app.find<QWidget>("recentSalesErrorText")->isVisible());

    // Back online the waiting sale is sent, and the list follows.
    app.connectivity().setOnline();
    // The row is looked up afresh on each try, as the list may be rebuilt meanwhile. The receipt
    // number stays the same once the sale is sent.
    QTRY_COMPARE_WITH_TIMEOUT(text(row(screen, waitingNo), "tillSaleRowState"), QStringLiteral("Recorded"),
                              30000);
    // Still two rows: the sent sale has replaced its waiting entry and is not listed twice.
    QCOMPARE(screen->findChildren<QWidget*>("tillSaleRow").size(), 2);
}

QTEST_MAIN(RecentSalesTest)
#include "recent_sales_test.moc"
