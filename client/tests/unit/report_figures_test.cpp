/*
 * Checks the date bounds, sums, margins, expiry selection and CSV output behind the reports, with
 * small records built in memory. The time zone is fixed before the first test runs, since the
 * expected bounds and day keys depend on it. Amounts come as numbers, text or null, as the helpers
 * pass JSON values on unchanged.
 */
#include "core/format/csv.h"
#include "core/services/report_dates.h"
#include "core/services/sales_aggregation.h"

#include <QJsonArray>
#include <QTest>

#include <ctime>

namespace {

// The id joins time and total, so sales that differ in either have different ids; a null total
// adds nothing to it.
BackendRecord sale(const QString& created, QJsonValue total, QJsonArray items = {}) {
    return BackendRecord::fromJson({{"id", created + total.toVariant().toString()},
                                    {"created", created},
                                    {"total_amount", total},
                                    {"items", items}});
}

QJsonObject line(const QString& itemId, QJsonValue quantity, QJsonValue price) {
    return {{"item_id", itemId}, {"quantity", quantity}, {"price", price}};
}

BackendRecord item(const QString& id, QJsonValue costPrice, QJsonObject customData = {}) {
    QJsonObject json{{"id", id}, {"name", id}, {"custom_data", customData}};
    // A null is not undefined: QJsonValue() still writes the key, with null as its value.
    if (!costPrice.isUndefined()) json.insert("cost_price", costPrice);
    return BackendRecord::fromJson(json);
}

}  // namespace

// The date rules and arithmetic of the reports, on a device three hours ahead of UTC.
class ReportFiguresTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Nairobi is UTC+3 all year, so no expected value shifts with daylight saving. The C
        // library keeps the zone it has read, hence the tzset() after the change.
        qputenv("TZ", "Africa/Nairobi");
        tzset();
    }
    void cleanupTestCase() { qunsetenv("TZ"); }

    void boundsAreLocalMidnightsInTheServersLayout_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("wantedStart");
        QTest::addColumn<QString>("wantedEnd");
        // Local midnight of 5 March is 21:00 UTC on the 4th. The end is the next local midnight,
        // so the end of one day equals the start of the following one.
        const auto day = ReportDates::dayRange(QDate(2026, 3, 5));
        QTest::newRow("a day") << day.start << day.end << "2026-03-04 21:00:00.000Z"
                               << "2026-03-05 21:00:00.000Z";
        const auto lastDay = ReportDates::dayRange(QDate(2026, 12, 31));
        QTest::newRow("new year's eve") << lastDay.start << lastDay.end << "2026-12-30 21:00:00.000Z"
                                        << "2026-12-31 21:00:00.000Z";
        const auto march = ReportDates::monthRange(2026, 3);
        QTest::newRow("March") << march.start << march.end << "2026-02-28 21:00:00.000Z"
                               << "2026-03-31 21:00:00.000Z";
        const auto december = ReportDates::monthRange(2026, 12);
        QTest::newRow("December") << december.start << december.end << "2026-11-30 21:00:00.000Z"
                                  << "2026-12-31 21:00:00.000Z";
        // A month past December runs on into the next year: month 13 of 2026 is January 2027.
        const auto thirteenth = ReportDates::monthRange(2026, 13);
        QTest::newRow("month 13") << thirteenth.start << thirteenth.end << "2026-12-31 21:00:00.000Z"
                                  << "2027-01-31 21:00:00.000Z";
        // The last day given is included: 25 February to 3 March makes seven days and ends at the
        // midnight that begins 4 March.
        const auto week = ReportDates::daysRange(QDate(2026, 2, 25), QDate(2026, 3, 3));
        QTest::newRow("a week") << week.start << week.end << "2026-02-24 21:00:00.000Z"
                                << "2026-03-03 21:00:00.000Z";
    }
    void boundsAreLocalMidnightsInTheServersLayout() {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, wantedStart);
        QFETCH(QString, wantedEnd);
        QCOMPARE(start, wantedStart);
        QCOMPARE(end, wantedEnd);
        // The server compares dates as text: a stored time of that day must sort inside.
        QVERIFY(QStringLiteral("2026-03-05 10:00:00.000Z") >= ReportDates::dayRange(QDate(2026, 3, 5)).start);
    }

    void monthlySumsFollowTheLocalDay() {
        // 22:30 UTC on 28 February is 1 March here; newest first, as the server gives them.
        const MonthlySalesReport report = SalesAggregation::monthly({
            sale("2026-03-02 08:00:00.000Z", 50),
            sale("2026-03-01 09:00:00.000Z", "25.5"),
            sale("2026-02-28 22:30:00.000Z", 100),
            sale("2026-02-28 20:00:00.000Z", QJsonValue()),
        });
        // The sale without a total still counts as a transaction and adds 0; the total given as
        // text adds 25.5. Together 50 + 25.5 + 100 + 0 = 175.5.
        QCOMPARE(report.count, 4);
        QCOMPARE(report.total, 175.5);
        QCOMPARE(report.totalSales(), 175.5);
        QCOMPARE(report.totalTransactions(), 4);
        // 1 March gets 25.5 + 100 = 125.5 because of the late UTC sale. Days keep the order newest
        // first, and a day whose sum is 0 is still listed.
        const QList<std::pair<QString, double>> wanted{
            {"2026-03-02", 50.0}, {"2026-03-01", 125.5}, {"2026-02-28", 0.0}};
        QCOMPARE(report.dailySales, wanted);
        QCOMPARE(ReportDates::localDayKey("2026-02-28T22:30:00Z"), QStringLiteral("2026-03-01"));
        // An unreadable date gives an empty key rather than some default day.
        QCOMPARE(ReportDates::localDayKey("not a date"), QString());
    }

    void marginsCountMissingCostPricesAsZero() {
        const QList<BackendRecord> items{item("soap", 100), item("salt", "abc"), item("rice", QJsonValue()),
                                         item("oil", "40.5")};
        const QList<BackendRecord> sales{
            sale("2026-03-01 09:00:00.000Z", 450, {line("soap", 3, 150)}),
            sale("2026-03-01 10:00:00.000Z", 200,
                 {line("salt", 2, 10), line("rice", 1, 30), line("ghost", 1, 60)}),
            sale("2026-03-01 11:00:00.000Z", 30, {line("oil", 1, 30)}),
            sale("2026-03-01 12:00:00.000Z", QJsonValue(), {}),
        };
        const ProfitMarginData data = SalesAggregation::profitMargins(items, sales);
        // Revenue is the sum of the sale totals, 450 + 200 + 30 + 0, and not of the lines, which
        // come to 590.
        QCOMPARE(data.revenue, 680.0);
        // Soap costs 3 x 100 and oil 40.5. Salt has unreadable text, rice has null and ghost is
        // not in the item list, so these three cost 0.
        QCOMPARE(data.cost, 300.0 + 40.5);
        QCOMPARE(data.profit, 680.0 - 340.5);
        // 339.5 / 680 = 0.49926, shown as 49.93 percent; rounding to text avoids comparing a long
        // fraction.
        QCOMPARE(QString::number(data.marginPercent, 'f', 2), QStringLiteral("49.93"));
        QCOMPARE(data.transactions, 4);
        // The loss (oil: 30 - 40.5) sorts after every gain; at most five.
        QStringList order;
        for (const ItemMargin& margin : data.topItemMargins) order << margin.itemId;
        // The margins are soap 150, ghost 60, rice 30, salt 20 and oil -10.5. An item unknown to
        // the list still appears, under the id from the sale line.
        QCOMPARE(order, QStringList({"soap", "ghost", "rice", "salt", "oil"}));
        QCOMPARE(data.topItemMargins.first().margin, 150.0);
        QCOMPARE(data.topItemMargins.last().margin, -10.5);

        // Without sales the revenue is 0, and the percentage must be 0 instead of the result of a
        // division by it.
        const ProfitMarginData none = SalesAggregation::profitMargins(items, {});
        QCOMPARE(none.marginPercent, 0.0);
        QVERIFY(none.topItemMargins.isEmpty());
        // A bare number stands where a line object belongs. This throws and is not skipped, so a
        // caller has to expect an exception.
        const BackendRecord malformed = sale("2026-03-01 09:00:00.000Z", 10, {QJsonValue(5)});
        QVERIFY_THROWS_EXCEPTION(std::exception, SalesAggregation::profitMargins(items, {malformed}));
    }

    void expiringItemsRunFromTodayToThirtyDaysAhead() {
        // At two in the afternoon an item that expires today must still be kept, so whole days are
        // compared and not times. Day 30 is 26 days to 31 March plus 4, which is 4 April.
        const QDateTime now(QDate(2026, 3, 5), QTime(14, 0), Qt::LocalTime);
        auto expiring = [](const QString& id, const QString& date) {
            return item(id, 0, {{"expiry_date", date}});
        };
        const QList<BackendRecord> kept = SalesAggregation::expiringWithin30Days(
            {expiring("yesterday", "2026-03-04"), expiring("today", "2026-03-05"),
             expiring("day30", "2026-04-04"), expiring("day31", "2026-04-05"), expiring("unreadable", "soon"),
             item("none", 0)},
            now);
        QStringList ids;
        for (const BackendRecord& record : kept) ids << record.id();
        // Records with an unreadable date or none are left out without an error.
        QCOMPARE(ids, QStringList({"today", "day30"}));
    }

    void csvSurvivesARoundTrip() {
        const QList<QStringList> records{
            {"Date", "Receipt No", "Branch"},
            {"2026-03-05 14:07:31", "RCPT-1", "Mama \"Njeri\", Westlands"},
            {"", "line\nbreak", " padded "},
            {"windows\r\nbreak", "comma,only", "ünïcødé ✓"},
        };
        // Covers the fields that need quoting: quotes, commas and both kinds of line break, each
        // of which must come back as it was, along with outer blanks and empty fields.
        const QString text = Csv::document(records);
        QVERIFY(text.endsWith(QStringLiteral("\r\n")));
        QVERIFY(text.contains(QStringLiteral("\"Mama \"\"Njeri\"\", Westlands\"")));
        // The CR LF after the last record must not be read as one more, empty record.
        QCOMPARE(Csv::parse(text), records);
    }
};

QTEST_GUILESS_MAIN(ReportFiguresTest)
#include "report_figures_test.moc"
