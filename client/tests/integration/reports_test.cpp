/*
 * Runs the shop's report queries against a server and compares them with figures worked out by
 * hand. Each test makes its own shop through the shared fixture, fills it with sales or items,
 * then reads the reports back through the service. Records get in two ways: through createSale
 * where stock and order matter, or straight through the admin client where a test needs bulk or a
 * chosen status. Time is shifted on the reading side, by fixing Clock after the records exist.
 */
#include "core/time/clock.h"
#include "shop_fixture.h"

#include <QtTest>

// The report operations against a real server. Sales are made through the service, so the
// server stamps them now; a fixed clock then moves "today" and "this month" around them.
class ReportsTest : public QObject {
    Q_OBJECT

private slots:
    // The server is started once for the whole run. Tests stay apart because each makes a new shop
    // and queries by that shop's id.
    void initTestCase() { m_fx.start(); }
    // Qt Test calls this after each test function, even one that a failed QCOMPARE left early, so
    // a fixed clock can't leak into the next test.
    void cleanup() { Clock::setFixed(std::nullopt); }

    void todayAndMonthCountEverySaleOfTheirPeriod();
    void everyPageOfABusyMonthCounts();
    void dashboardFiguresFollowTheirRules();
    void profitMarginsTakeCurrentCostPrices();
    void kraListsHidePendingSalesForFiveMinutes();

private:
    // Sells `count` units of a fresh item one sale at a time; gives the receipts, newest last.
    QStringList sell(const Shop& shop, int count, double price) {
        // The item's own stock is 0 and the branch gets exactly `count` units, so the last sale
        // takes the last unit.
        const BackendRecord item = m_fx.newItem(shop, uniqueTag("Item"), 0, price);
        m_fx.setBranchStock(shop, item.id(), count);
        QStringList receipts;
        for (int i = 0; i < count; ++i) {
            // The index keeps receipts distinct even if two generated numbers were equal. That
            // matters because the service records a repeated receipt only once, which would leave
            // the reports short.
            const QString receipt = PocketBaseService::generateReceiptNo() + QString::number(i);
            // Each sale finishes before the next starts, so list order is creation order. With one
            // unit per sale, the price is also the total.
            mustRun(m_fx.service->createSale(m_fx.sale(
                shop, {makeSaleLine(item.id(), item.getString("name"), 1, price)}, price, receipt)));
            receipts << receipt;
        }
        return receipts;
    }

    ShopFixture m_fx;
};

void ReportsTest::todayAndMonthCountEverySaleOfTheirPeriod() {
    // Each shop sells while its owner is signed in; the reports are read as the first shop's owner.
    const Shop other = m_fx.newShop();
    // This 99 must not show up below: the expected 361.5 is 3 x 120.5 from the second shop alone.
    sell(other, 1, 99);
    const Shop shop = m_fx.newShop();
    sell(shop, 3, 120.5);

    const QDateTime now = QDateTime::currentDateTime();
    const SalesTotals today = mustRun(m_fx.service->getTodaySalesData(shop.businessId()));
    QCOMPARE(today.count, 3);
    QCOMPARE(today.total, 361.5);
    QCOMPARE(today.sales.size(), 3);
    const SalesTotals month =
        mustRun(m_fx.service->getMonthSalesData(shop.businessId(), now.date().year(), now.date().month()));
    QCOMPARE(month.count, 3);
    QCOMPARE(month.total, 361.5);
    const MonthlySalesReport report =
        mustRun(m_fx.service->getMonthlySalesData(shop.businessId(), now.date().year(), now.date().month()));
    QCOMPARE(report.count, 3);
    // The three sales fall on one day, so they fold into a single pair of day and sum.
    QCOMPARE(report.dailySales.size(), 1);
    QCOMPARE(report.dailySales.first().first, now.date().toString("yyyy-MM-dd"));
    QCOMPARE(report.dailySales.first().second, 361.5);

    // Tomorrow has none of them, nor has the next month (13 for December is next January), nor
    // the previous one.
    Clock::setFixed(now.addDays(1));
    QCOMPARE(mustRun(m_fx.service->getTodaySalesData(shop.businessId())).count, 0);
    Clock::setFixed(std::nullopt);
    const SalesTotals next = mustRun(
        m_fx.service->getMonthSalesData(shop.businessId(), now.date().year(), now.date().month() + 1));
    QCOMPARE(next.count, 0);
    // addMonths carries over the year, so January gives December of the year before, and it
    // shortens a day such as the 31st to fit the month.
    const QDate previous = now.date().addMonths(-1);
    QCOMPARE(mustRun(m_fx.service->getMonthlySalesData(shop.businessId(), previous.year(), previous.month()))
                 .count,
             0);
    // The week's chart has today's sum on today.
    const MonthlySalesReport week =
        mustRun(m_fx.service->getDailySalesTotals(shop.businessId(), now.date().addDays(-6), now.date()));
    // From six days back to today is seven days with both ends included. If the end day were left
    // out, this count would be 0.
    QCOMPARE(week.count, 3);
}

void ReportsTest::everyPageOfABusyMonthCounts() {
    const Shop shop = m_fx.newShop();
    // More than one page of 500: written straight to the server, this is about reading them.
    constexpr int kSales = 523;
    // 523 sales fill one page of 500 and leave 23 for a second, so a reader that stops after the
    // first page would report 500.
    for (int i = 0; i < kSales; ++i)
        mustRun(m_fx.admin->create("sales", {{"business_id", shop.businessId()},
                                             {"branch_id", shop.branchId()},
                                             {"receipt_no", QStringLiteral("RCPT-%1").arg(i)},
                                             {"payment_method", "Cash"},
                                             {"total_amount", 2.5}}));
    const QDate today = QDate::currentDate();
    const SalesTotals day = mustRun(m_fx.service->getTodaySalesData(shop.businessId()));
    QCOMPARE(day.count, kSales);
    QCOMPARE(day.total, 2.5 * kSales);
    const MonthlySalesReport month =
        mustRun(m_fx.service->getMonthlySalesData(shop.businessId(), today.year(), today.month()));
    QCOMPARE(month.count, kSales);
    QCOMPARE(month.sales.size(), kSales);
    // A count of 523 alone could hide one page read twice and another skipped. Counting distinct
    // receipts rules that out.
    QSet<QString> receipts;
    for (const BackendRecord& sale : month.sales) receipts.insert(sale.getString("receipt_no"));
    QCOMPARE(receipts.size(), kSales);
}

void ReportsTest::dashboardFiguresFollowTheirRules() {
    const Shop shop = m_fx.newShop(QStringLiteral("pharmacy"));
    // Low stock is what a branch holds.
    for (const auto& [name, quantity] :
         {std::pair{"At ten", 10}, std::pair{"At eleven", 11}, std::pair{"Empty", 0}})
        m_fx.setBranchStock(shop, m_fx.newItem(shop, name, 0).id(), quantity);
    const QDate today = QDate::currentDate();
    // The three expiry dates mark the edges of the window: today is still inside, while yesterday
    // and 31 days ahead are outside.
    m_fx.newItem(shop, "Expires today", 50, 1,
                 {{"custom_data", QJsonObject{{"expiry_date", today.toString(Qt::ISODate)}}}});
    m_fx.newItem(shop, "Expired", 50, 1,
                 {{"custom_data", QJsonObject{{"expiry_date", today.addDays(-1).toString(Qt::ISODate)}}}});
    m_fx.newItem(shop, "Day 31", 50, 1,
                 {{"custom_data", QJsonObject{{"expiry_date", today.addDays(31).toString(Qt::ISODate)}}}});

    // Quantities 0 and 10 count as low and 11 does not, with the emptiest first. The dated items
    // were made with 50 and given no branch stock here, and they stay out of the total.
    const LowStockItems low = mustRun(m_fx.service->getLowStockItems(shop.businessId()));
    QCOMPARE(low.total, 2);
    QCOMPARE(low.items.first().getString("name"), QStringLiteral("Empty"));
    QCOMPARE(low.items.last().getString("name"), QStringLiteral("At ten"));
    QCOMPARE(low.items.last().getString("branch_name"), QStringLiteral("Main Store"));
    // The fixture's user is the owner, who does not count; nor does another administrator.
    QCOMPARE(mustRun(m_fx.service->getStaffCount(shop.businessId())), 0);
    // Of the two users seeded here only the one with role staff raises the count, from 0 to 1.
    seedUser(*m_fx.admin, shop.businessId(), {{"role", "admin"}});
    seedUser(*m_fx.admin, shop.businessId(), {{"role", "staff"}});
    QCOMPARE(mustRun(m_fx.service->getStaffCount(shop.businessId())), 1);
    // A shop without sales gives an empty list, not an error. This has to be read before the sales
    // made further down.
    QVERIFY(mustRun(m_fx.service->getRecentSales(shop.businessId())).isEmpty());
    const QList<BackendRecord> expiring = mustRun(m_fx.service->getExpiringSoonItems(shop.businessId()));
    QCOMPARE(expiring.size(), 1);
    QCOMPARE(expiring.first().getString("name"), QStringLiteral("Expires today"));

    // Twelve sales exceed the ten that the recent list returns. It runs newest first, so its first
    // entry is the last receipt sold.
    const QStringList receipts = sell(shop, 12, 5);
    const QList<BackendRecord> recent = mustRun(m_fx.service->getRecentSales(shop.businessId()));
    QCOMPARE(recent.size(), 10);
    QCOMPARE(recent.first().getString("receipt_no"), receipts.last());
}

void ReportsTest::profitMarginsTakeCurrentCostPrices() {
    const Shop shop = m_fx.newShop();
    const BackendRecord soap = m_fx.newItem(shop, "Soap", 0, 150, {{"cost_price", 100}});
    // Salt has no cost price, which the report takes as zero cost, so its whole revenue becomes
    // profit.
    const BackendRecord salt = m_fx.newItem(shop, "Salt", 0, 10);
    m_fx.setBranchStock(shop, soap.id(), 10);
    m_fx.setBranchStock(shop, salt.id(), 10);
    mustRun(m_fx.service->createSale(m_fx.sale(shop, {makeSaleLine(soap.id(), "Soap", 3, 150)}, 450,
                                               PocketBaseService::generateReceiptNo())));
    mustRun(m_fx.service->createSale(m_fx.sale(shop, {makeSaleLine(salt.id(), "Salt", 2, 10)}, 20,
                                               PocketBaseService::generateReceiptNo())));
    // Revenue is 3 x 150 + 2 x 10 = 470. Only soap has a cost, 3 x 100 = 300, which leaves a
    // profit of 170.
    const ProfitMarginData data = mustRun(m_fx.service->getProfitMarginData(shop.businessId()));
    QCOMPARE(data.revenue, 470.0);
    QCOMPARE(data.cost, 300.0);
    QCOMPARE(data.profit, 170.0);
    QCOMPARE(data.transactions, 2);
    QCOMPARE(data.topItemMargins.size(), 2);
    // Items come with the largest margin first. The margin is an amount over all units sold, not a
    // percentage or a figure per unit: soap gives 450 - 300 = 150 and salt 20 - 0 = 20.
    QCOMPARE(data.topItemMargins.at(0).itemId, soap.id());
    QCOMPARE(data.topItemMargins.at(0).margin, 150.0);
    QCOMPARE(data.topItemMargins.at(1).margin, 20.0);
}

void ReportsTest::kraListsHidePendingSalesForFiveMinutes() {
    const Shop shop = m_fx.newShop();
    // Written through the admin client so that the status and the attempt count can be chosen
    // freely.
    auto kraSale = [&](const QString& status) {
        return mustRun(m_fx.admin->create("sales", {{"business_id", shop.businessId()},
                                                    {"receipt_no", uniqueTag("RCPT-")},
                                                    {"total_amount", 10},
                                                    {"kra_status", status},
                                                    {"kra_sync_attempts", 2}}));
    };
    const BackendRecord pending = kraSale("pending");
    const BackendRecord failed = kraSale("failed");
    kraSale("submitted");

    // The pending sale is seconds old and still held back, while a failed one is listed at once.
    QCOMPARE(mustRun(m_fx.service->getKraPendingSales(shop.businessId())).size(), 0);
    QCOMPARE(mustRun(m_fx.service->getKraFailedSales(shop.businessId())).size(), 1);
    // The offset is added to the real time, not to Clock, so this step and the next don't add up:
    // they stand at 2 minutes and at 5 minutes 5 seconds.
    Clock::setFixed(QDateTime::currentDateTime().addSecs(2 * 60));
    QCOMPARE(mustRun(m_fx.service->getKraPendingSales(shop.businessId())).size(), 0);
    Clock::setFixed(QDateTime::currentDateTime().addSecs(5 * 60 + 5));
    const QList<BackendRecord> shown = mustRun(m_fx.service->getKraPendingSales(shop.businessId()));
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().id(), pending.id());

    // A retry puts the status back to pending but leaves the attempt count at 2. The clock is
    // still fixed ahead, so the retried sale appears beside the first pending one.
    mustRun(m_fx.service->retryKraSubmission(failed.id()));
    const BackendRecord retried = mustRun(m_fx.admin->getOne("sales", failed.id()));
    QCOMPARE(retried.getString("kra_status"), QStringLiteral("pending"));
    QCOMPARE(retried.getInt("kra_sync_attempts"), 2);
    QCOMPARE(mustRun(m_fx.service->getKraPendingSales(shop.businessId())).size(), 2);
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ReportsTest)
#include "reports_test.moc"
