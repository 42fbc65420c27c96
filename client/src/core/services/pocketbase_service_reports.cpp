/*
 * Answers the dashboard's and the reports' questions about sales, stock, expiry and staff. Most
 * methods take the same path: sign in, wrap the work in a `read` lambda and hand it to readReport,
 * which lets the caller choose between an exception and an empty result. Sales figures come from
 * salesInRange, which picks the records on the server, _readAllSales, which fetches them, and
 * SalesAggregation, which adds them up here. Signing in happens outside the lambda, so its failure
 * reaches the caller whichever choice was made. The till's sales, profit margins and item names
 * bypass readReport and let failures through.
 */
#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"
#include "core/backend/newest_first_reader.h"
#include "core/services/report_dates.h"
#include "core/services/sales_aggregation.h"
#include "core/time/clock.h"

#include <QDebug>

#include <algorithm>

// The dashboard and the reports add up every sale of their period, however many pages that takes:
// a total of the first page only would be wrong for any shop busier than thirty sales a day.

namespace {

// What the lists of sales show and export; the lines (`items`) stay on the server.
const QString kSaleListFields = QStringLiteral(
    "id,created,sold_at,receipt_no,user_email,payment_method,payment_reference,total_amount,branch_id");
// Enough to date a sale and add it up. Used where the sales themselves are dropped before the
// result is returned.
const QString kSaleTotalFields = QStringLiteral("id,created,sold_at,total_amount");
// The dashboard's charts split today's sales by payment method.
const QString kSaleDashboardFields = QStringLiteral("id,created,sold_at,total_amount,payment_method");
// Margins need each sale's lines.
// A receipt printed again needs what it shows, and no more.
const QString kTillSaleFields = QStringLiteral(
    "id,created,sold_at,receipt_no,user_email,payment_method,payment_reference,total_amount,items,kra_"
    "invoice_id");
// `items` makes these records larger than those of the other reports, so only the margin
// calculation asks for them in this form.
const QString kSaleMarginFields = QStringLiteral("id,created,sold_at,receipt_no,total_amount,items");

// A sale counts on the day it was made: its sold_at where it has one, else its created.
QString salesInRange(const QString& businessId, const ReportDates::Range& range) {
    // The start belongs to the range and the end does not, so two ranges that meet at a bound
    // never both count a sale made at that instant.
    const auto within = [&range](const QString& field) {
        return PocketBaseService::filterCondition(field, QStringLiteral(">="), range.start) +
               QStringLiteral(" && ") +
               PocketBaseService::filterCondition(field, QStringLiteral("<"), range.end);
    };
    // The two alternatives exclude each other: a sale with a sold_at is judged by it alone, and
    // `created` is looked at only when sold_at is empty. A sale made on the 31st but stored on the
    // 1st therefore counts for the 31st. The outer brackets keep the business condition in force
    // for both alternatives.
    const QString soldAt = QStringLiteral("sold_at");
    return PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId) +
           QStringLiteral(" && ((") +
           PocketBaseService::filterCondition(soldAt, QStringLiteral("!="), QString()) +
           QStringLiteral(" && ") + within(soldAt) + QStringLiteral(") || (") +
           PocketBaseService::filterEquals(soldAt, QString()) + QStringLiteral(" && ") +
           within(QStringLiteral("created")) + QStringLiteral("))");
}

// Must choose the same moment as the filter in salesInRange. getDashboardSales sorts the fetched
// sales by it, and a different choice would put a sale in a range the server did not pick it for.
QString momentOf(const BackendRecord& sale) {
    return ReportDates::saleMoment(sale.getString(QStringLiteral("sold_at")), sale.created());
}

// Two ids give two conditions joined by "||". An empty list gives an empty text, which would
// restrict nothing, so the caller checks for that first.
QString anyOfIds(const QStringList& ids) {
    QStringList terms;
    for (const QString& id : ids) terms.append(PocketBaseService::filterEquals(QStringLiteral("id"), id));
    return terms.join(QStringLiteral(" || "));
}

// The result of `read`; when it fails, the failure, or for callers that take the empty result, that
// result with the failure logged under the operation's name.
template <typename T, typename Read>
QCoro::Task<T> readReport(ReadFailure onFailure, QString operation, Read read) {
    // The lambdas passed in refer to the calling method's parameters and locals by reference. That
    // holds because each caller awaits this coroutine, which keeps those alive until the read has
    // finished.
    Outcome<T> outcome = co_await attempt(std::move(read));
    if (outcome) co_return std::move(*outcome);
    if (onFailure == ReadFailure::Raise) outcome.rethrow();
    qWarning().noquote() << QStringLiteral("❌ ") + operation + QStringLiteral(" failed: ") +
                                outcome.errorText();
    // For a count this is 0 and for a list an empty one, so a caller that takes the empty result
    // cannot tell a failed read from a business with nothing to show.
    co_return T();
}

}  // namespace

// Returns the records of all pages in one list. Only the named fields are fetched, so an
// aggregation that needs another field needs it added to the list its caller passes.
QCoro::Task<QList<BackendRecord>> PocketBaseService::_readAllSales(QString filter, QString fields) {
    // By key, newest first: a sale made while the pages are read moves no other sale onto a page
    // already read, and sales made in the same instant are told apart by their id.
    co_return co_await readNewestFirst(*m_pb, NewestFirstRead(Collections::sales, filter, fields));
}

// Keeps the sales beside the total and count, hence the fuller field list. The day is taken from
// Clock when the read runs, not given by the caller.
QCoro::Task<SalesTotals> PocketBaseService::getTodaySalesData(QString businessId, ReadFailure onFailure) {
    _ensureInitialised();
    co_await ensureSignedIn();
    const auto read = [&]() -> QCoro::Task<SalesTotals> {
        const QString filter = salesInRange(businessId, ReportDates::dayRange(Clock::now().date()));
        const SalesTotals today = SalesAggregation::totals(co_await _readAllSales(filter, kSaleListFields));
        qInfo().noquote()
            << QStringLiteral("📊 getTodaySalesData: total=%1, count=%2").arg(today.total).arg(today.count);
        co_return today;
    };
    const QString operation = QStringLiteral("getTodaySalesData");
    co_return co_await readReport<SalesTotals>(onFailure, operation, read);
}

QCoro::Task<SalesTotals> PocketBaseService::getMonthSalesData(QString businessId, int year, int month,
                                                              ReadFailure onFailure) {
    _ensureInitialised();
    co_await ensureSignedIn();
    const auto read = [&]() -> QCoro::Task<SalesTotals> {
        const QString filter = salesInRange(businessId, ReportDates::monthRange(year, month));
        // The shorter field list is enough because the records serve only to work out the figures.
        SalesTotals totals = SalesAggregation::totals(co_await _readAllSales(filter, kSaleTotalFields));
        // Total and count are already worked out, so dropping the records leaves them as they are
        // and spares the caller a month of sales.
        totals.sales.clear();
        co_return totals;
    };
    const QString operation = QStringLiteral("getMonthSalesData");
    co_return co_await readReport<SalesTotals>(onFailure, operation, read);
}

QCoro::Task<LowStockItems> PocketBaseService::getLowStockItems(QString businessId, ReadFailure onFailure) {
    _ensureInitialised();
    co_await ensureSignedIn();
    const auto read = [&]() -> QCoro::Task<LowStockItems> { co_return co_await _readLowStock(businessId); };
    const QString operation = QStringLiteral("getLowStockItems");
    co_return co_await readReport<LowStockItems>(onFailure, operation, read);
}

// Low stock is a branch's: a shop with 40 at the main store and 2 at its kiosk must hear about the
// kiosk. One row per stock record at or below the threshold, lowest first, named by item and branch.
QCoro::Task<LowStockItems> PocketBaseService::_readLowStock(QString businessId) {
    // Fetches at most the 30 lowest records; `total` tells the caller how many there are
    // altogether. Sorting by item_id as well gives records with equal quantities a settled order.
    const ListOptions options(1, 30,
                              filterEquals(QStringLiteral("business_id"), businessId) +
                                  QStringLiteral(" && quantity_on_hand <= %1").arg(kLowStockThreshold),
                              QStringLiteral("quantity_on_hand,item_id"));
    const ResultList page = co_await m_pb->getList(Collections::stock, options);
    // An item that is low at two branches has two stock records but is asked for once.
    QStringList itemIds;
    for (const BackendRecord& record : page.items)
        if (!itemIds.contains(record.getString(QStringLiteral("item_id"))))
            itemIds.append(record.getString(QStringLiteral("item_id")));
    QHash<QString, BackendRecord> items;
    // Without this check an empty page would send an empty filter, which matches items of any
    // kind. With at most 30 ids, the page of 500 has room for every match.
    if (!itemIds.isEmpty()) {
        const ResultList found =
            co_await m_pb->getList(Collections::items, ListOptions(1, 500, anyOfIds(itemIds), {}, true));
        for (const BackendRecord& item : found.items) items.insert(item.id(), item);
    }
    QHash<QString, QString> branchNames;
    const QList<BackendRecord> branches = co_await getBranches(businessId);
    for (const BackendRecord& branch : branches)
        branchNames.insert(branch.id(), branch.getString(QStringLiteral("branch_name")));

    LowStockItems low;
    for (const BackendRecord& record : page.items) {
        const auto item = items.constFind(record.getString(QStringLiteral("item_id")));
        if (item == items.constEnd()) continue;  // a record left behind by a deleted item
        // A row is the item's own record with the stock figures laid over it. An item low at two
        // branches gives two rows that differ only in the fields added here, so branch_id is
        // needed to tell them apart.
        QJsonObject row = item->toJson();
        row.insert(QStringLiteral("stock_qty"), record.getInt(QStringLiteral("quantity_on_hand")));
        row.insert(QStringLiteral("branch_id"), record.getString(QStringLiteral("branch_id")));
        // A branch that is not in the list gives an empty name, and the row is still shown.
        row.insert(QStringLiteral("branch_name"),
                   branchNames.value(record.getString(QStringLiteral("branch_id"))));
        low.items.append(BackendRecord::fromJson(row));
    }
    // The server's count covers the records beyond the first 30: with 45 matches and 30 rows the
    // total is 45. Taking the larger value keeps the total from falling below the number of rows
    // listed.
    low.total = std::max(page.totalItems, int(low.items.size()));
    co_return low;
}

QCoro::Task<int> PocketBaseService::getStaffCount(QString businessId, ReadFailure onFailure) {
    _ensureInitialised();
    co_await ensureSignedIn();
    const auto read = [&]() -> QCoro::Task<int> {
        // One row is requested because only the count of matches is used, and that covers all
        // pages.
        const ListOptions options(
            1, 1,
            filterEquals(QStringLiteral("business_id"), businessId) + QStringLiteral(" && role = \"staff\""));
        const ResultList page = co_await m_pb->getList(Collections::user, options);
        co_return page.totalItems;
    };
    const QString operation = QStringLiteral("getStaffCount");
    co_return co_await readReport<int>(onFailure, operation, read);
}

QCoro::Task<QList<BackendRecord>> PocketBaseService::getRecentSales(QString businessId,
                                                                    ReadFailure onFailure) {
    _ensureInitialised();
    co_await ensureSignedIn();
    const auto read = [&]() -> QCoro::Task<QList<BackendRecord>> {
        // Ordered by when the server stored the sale, not by sold_at as the totals are. A sale
        // made earlier but stored late therefore comes near the top. The id settles the order of
        // sales stored at the same instant.
        const ListOptions options(1, kRecentSalesCount,
                                  filterEquals(QStringLiteral("business_id"), businessId),
                                  QStringLiteral("-created,-id"), true, kSaleListFields);
        const ResultList page = co_await m_pb->getList(Collections::sales, options);
        co_return page.items;
    };
    const QString operation = QStringLiteral("getRecentSales");
    co_return co_await readReport<QList<BackendRecord>>(onFailure, operation, read);
}

QCoro::Task<QList<BackendRecord>> PocketBaseService::getExpiringSoonItems(QString businessId,
                                                                          ReadFailure onFailure) {
    _ensureInitialised();
    co_await ensureSignedIn();
    const auto read = [&]() -> QCoro::Task<QList<BackendRecord>> {
        // All items are read because the expiry test is made here and not in the filter. The list
        // is requested in order of name.
        const QList<BackendRecord> items = co_await m_pb->getFullList(
            Collections::items, filterEquals(QStringLiteral("business_id"), businessId),
            QStringLiteral("name"));
        const QList<BackendRecord> expiring = SalesAggregation::expiringWithin30Days(items, Clock::now());
        qInfo().noquote() << QStringLiteral("✅ Found %1 items expiring within 30 days").arg(expiring.size());
        co_return expiring;
    };
    const QString operation = QStringLiteral("getExpiringSoonItems");
    co_return co_await readReport<QList<BackendRecord>>(onFailure, operation, read);
}

// Returns the month's sales together with the figures, so it asks for the fields a list shows.
// getDailySalesTotals uses the same aggregation but gives back the figures alone.
QCoro::Task<MonthlySalesReport> PocketBaseService::getMonthlySalesData(QString businessId, int year,
                                                                       int month, ReadFailure onFailure) {
    _ensureInitialised();
    co_await ensureSignedIn();
    const auto read = [&]() -> QCoro::Task<MonthlySalesReport> {
        const QString filter = salesInRange(businessId, ReportDates::monthRange(year, month));
        co_return SalesAggregation::monthly(co_await _readAllSales(filter, kSaleListFields));
    };
    const QString operation = QStringLiteral("getMonthlySalesData");
    co_return co_await readReport<MonthlySalesReport>(onFailure, operation, read);
}

QCoro::Task<MonthlySalesReport> PocketBaseService::getDailySalesTotals(QString businessId, QDate first,
                                                                       QDate last, ReadFailure onFailure) {
    _ensureInitialised();
    co_await ensureSignedIn();
    const auto read = [&]() -> QCoro::Task<MonthlySalesReport> {
        // Takes any span of days, which may cross from one month into the next.
        const QString filter = salesInRange(businessId, ReportDates::daysRange(first, last));
        MonthlySalesReport report =
            SalesAggregation::monthly(co_await _readAllSales(filter, kSaleTotalFields));
        // Only the figures are wanted; the records were fetched with too few fields to be shown as
        // a list.
        report.sales.clear();
        co_return report;
    };
    const QString operation = QStringLiteral("getDailySalesTotals");
    co_return co_await readReport<MonthlySalesReport>(onFailure, operation, read);
}

// Fills three parts of the dashboard from one read of the sales, which also means that today's,
// the month's and the recent days' figures come from the same set of records.
QCoro::Task<DashboardSales> PocketBaseService::getDashboardSales(QString businessId, QDate today, int days,
                                                                 ReadFailure onFailure) {
    _ensureInitialised();
    co_await ensureSignedIn();
    const auto read = [&]() -> QCoro::Task<DashboardSales> {
        const ReportDates::Range day = ReportDates::dayRange(today);
        const ReportDates::Range month = ReportDates::monthRange(today.year(), today.month());
        // Today is one of the days: with 7 days on the 10th the first is the 4th, and the 4th to
        // the 10th make seven.
        const ReportDates::Range recent = ReportDates::daysRange(today.addDays(1 - days), today);
        // The bounds are texts in the server's own layout, so they compare as the server compares.
        const ReportDates::Range all{std::min({day.start, month.start, recent.start}),
                                     std::max({day.end, month.end, recent.end})};
        // One read over the widest span. On the 3rd, with 7 days, the recent days begin in the
        // previous month while the month's range runs on past today, so neither range alone would
        // cover both.
        const QList<BackendRecord> sales =
            co_await _readAllSales(salesInRange(businessId, all), kSaleDashboardFields);
        QList<BackendRecord> ofToday;
        QList<BackendRecord> ofMonth;
        QList<BackendRecord> ofRecentDays;
        // The tests are independent, not alternatives: a sale made today normally belongs to all
        // three lists.
        for (const BackendRecord& sale : sales) {
            const QString moment = momentOf(sale);
            if (ReportDates::contains(day, moment)) ofToday.append(sale);
            if (ReportDates::contains(month, moment)) ofMonth.append(sale);
            if (ReportDates::contains(recent, moment)) ofRecentDays.append(sale);
        }
        DashboardSales result;
        // Today's records stay in the result because their payment methods are needed for the
        // charts. Those of the month and the recent days are cleared once added up.
        result.today = SalesAggregation::totals(std::move(ofToday));
        result.month = SalesAggregation::totals(std::move(ofMonth));
        result.month.sales.clear();
        result.days = SalesAggregation::monthly(std::move(ofRecentDays));
        result.days.sales.clear();
        qInfo().noquote() << QStringLiteral("📊 getDashboardSales: today=%1 (%2), month=%3 (%4)")
                                 .arg(result.today.total)
                                 .arg(result.today.count)
                                 .arg(result.month.total)
                                 .arg(result.month.count);
        co_return result;
    };
    const QString operation = QStringLiteral("getDashboardSales");
    co_return co_await readReport<DashboardSales>(onFailure, operation, read);
}

// The server keeps no device on a sale: a branch with two tills shows both tills' sales.
QCoro::Task<QList<BackendRecord>> PocketBaseService::getTillSalesOfToday(QString businessId,
                                                                         QString branchId) {
    _ensureInitialised();
    co_await ensureSignedIn();
    // Uses the same day range as getTodaySalesData, so the till's list and the day's total agree
    // on which sales are today's.
    QString filter = salesInRange(businessId, ReportDates::dayRange(Clock::now().date()));
    // An empty branch id means no restriction: the sales of all the business's branches are
    // returned.
    if (!branchId.isEmpty())
        filter += QStringLiteral(" && ") + filterEquals(QStringLiteral("branch_id"), branchId);
    co_return co_await _readAllSales(filter, kTillSaleFields);
}

// Has no date range: it reads all the items and all the sales of the business, so the time it
// takes grows with the shop's history.
QCoro::Task<ProfitMarginData> PocketBaseService::getProfitMarginData(QString businessId) {
    _ensureInitialised();
    co_await ensureSignedIn();
    const QString filter = filterEquals(QStringLiteral("business_id"), businessId);
    // Only the cost price is requested of each item; the selling side comes from the sales' own
    // lines.
    const QList<BackendRecord> items = co_await readNewestFirst(
        *m_pb, NewestFirstRead(Collections::items, filter, QStringLiteral("cost_price")));
    const QList<BackendRecord> sales = co_await _readAllSales(filter, kSaleMarginFields);
    co_return SalesAggregation::profitMargins(items, sales);
}

// Returns records fetched for their names, for the whole business. The overload that takes a list
// of ids returns a map from id to name instead.
QCoro::Task<QList<BackendRecord>> PocketBaseService::getItemNames(QString businessId) {
    _ensureInitialised();
    co_await ensureSignedIn();
    co_return co_await readNewestFirst(
        *m_pb, NewestFirstRead(Collections::items, filterEquals(QStringLiteral("business_id"), businessId),
                               QStringLiteral("name")));
}
