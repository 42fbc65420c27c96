/*
 * Turns sale and item records into totals, sums per day, margins and a list of expiring items.
 * Money values pass through one lenient number reader, so an unreadable amount adds 0 instead of
 * stopping a report. Sums by day and by item are kept in a list, which holds the order of first
 * appearance, beside a hash from the key to its position in that list.
 */
#include "core/services/sales_aggregation.h"

#include "core/errors/app_exception.h"
#include "core/services/report_dates.h"
#include "models/item_model.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace {

double numberOf(const QJsonValue& value) {
    if (value.isDouble()) return value.toDouble();
    if (value.isString()) {
        bool ok = false;
        const double number = value.toString().trimmed().toDouble(&ok);
        return ok ? number : 0.0;
    }
    return 0.0;
}

}  // namespace

namespace SalesAggregation {

double amountOf(const BackendRecord& sale) {
    return numberOf(sale.value(QStringLiteral("total_amount")));
}

SalesTotals totals(QList<BackendRecord> sales) {
    SalesTotals result;
    for (const BackendRecord& sale : sales) result.total += amountOf(sale);
    // The count has to be read before the next line moves the list away.
    result.count = int(sales.size());
    result.sales = std::move(sales);
    return result;
}

MonthlySalesReport monthly(QList<BackendRecord> sales) {
    MonthlySalesReport report;
    QHash<QString, qsizetype> dayIndex;
    // Reading a date and moving it to local time is the dearest step of a busy month; sales of the
    // same minute share their local day (no time zone is offset by less than a minute), so each
    // minute of the server's layout ("2026-03-05 14:07:31.512Z") is converted once.
    QHash<QString, QString> dayOfMinute;
    const auto localDay = [&dayOfMinute](const QString& created) {
        // Other layouts skip the cache: a text with its own offset could share its first 16
        // characters with a UTC one and still fall on another local day.
        const bool serverLayout = created.size() == 24 && created.endsWith(u'Z');
        if (!serverLayout) return ReportDates::localDayKey(created);
        const QString minute = created.first(16);
        auto found = dayOfMinute.constFind(minute);
        if (found == dayOfMinute.cend())
            found = dayOfMinute.insert(minute, ReportDates::localDayKey(created));
        return *found;
    };
    for (const BackendRecord& sale : sales) {
        const double amount = amountOf(sale);
        report.total += amount;
        // A date that cannot be read gives an empty day. Such sales are summed under that empty
        // key rather than dropped, so the daily sums still add up to the total.
        const QString day =
            localDay(ReportDates::saleMoment(sale.getString(QStringLiteral("sold_at")), sale.created()));
        auto found = dayIndex.constFind(day);
        if (found == dayIndex.cend()) {
            // The size before the append is the position the new entry is about to take.
            found = dayIndex.insert(day, report.dailySales.size());
            report.dailySales.append({day, 0.0});
        }
        report.dailySales[*found].second += amount;
    }
    report.count = int(sales.size());
    report.sales = std::move(sales);
    return report;
}

ProfitMarginData profitMargins(const QList<BackendRecord>& items, const QList<BackendRecord>& sales) {
    QHash<QString, double> unitCost;
    for (const BackendRecord& item : items)
        unitCost.insert(item.id(), numberOf(item.value(QStringLiteral("cost_price"))));

    ProfitMarginData data;
    QList<ItemMargin> margins;
    QHash<QString, qsizetype> marginIndex;
    for (const BackendRecord& sale : sales) {
        data.revenue += amountOf(sale);
        const QJsonArray lines = sale.getList(QStringLiteral("items"));
        for (const QJsonValue& lineValue : lines) {
            // Throwing abandons the whole report, so no figures are given that leave a line out;
            // the receipt number tells which sale to look at.
            if (!lineValue.isObject())
                throw AppException(QStringLiteral("Malformed line in sale ") +
                                   sale.getString(QStringLiteral("receipt_no")));
            const BackendRecord line = BackendRecord::fromJson(lineValue.toObject());
            const QString itemId = line.getString(QStringLiteral("item_id"));
            const qint64 quantity = line.getInt(QStringLiteral("quantity"));
            const double price = numberOf(line.value(QStringLiteral("price")));
            // An item missing from the given list costs 0, so its full price counts as margin.
            const double cost = unitCost.value(itemId, 0.0);
            data.cost += cost * double(quantity);
            auto found = marginIndex.constFind(itemId);
            if (found == marginIndex.cend()) {
                found = marginIndex.insert(itemId, margins.size());
                margins.append({itemId, 0.0});
            }
            // Price 150, cost 100 and quantity 3 add 150 to the item's margin and 300 to the cost.
            // Revenue comes from the sales' stored totals instead, so the item margins need not
            // add up to the profit.
            margins[*found].margin += (price - cost) * double(quantity);
        }
    }
    data.profit = data.revenue - data.cost;
    // Revenue 1000 and cost 750 give 25. The test keeps a period without revenue from dividing by
    // zero.
    data.marginPercent = data.revenue > 0 ? (data.revenue - data.cost) / data.revenue * 100.0 : 0.0;
    data.transactions = int(sales.size());
    // Being stable, the sort leaves items of equal margin in the order they were first sold, so
    // the cut to five gives the same items for the same input.
    std::stable_sort(margins.begin(), margins.end(),
                     [](const ItemMargin& a, const ItemMargin& b) { return a.margin > b.margin; });
    data.topItemMargins = margins.mid(0, 5);
    return data;
}

QList<BackendRecord> expiringWithin30Days(const QList<BackendRecord>& items, const QDateTime& now) {
    const QDateTime localNow = now.toLocalTime();
    const QDateTime limit = localNow.addDays(30);
    const QDate today = localNow.date();
    QList<BackendRecord> kept;
    for (const BackendRecord& item : items) {
        const std::optional<QDateTime> expiry = ItemModel::fromRecord(item.toJson()).expiryDate();
        if (!expiry) continue;
        const QDate expiryDay = expiry->date();
        // Compared by day, so an item that expires today is kept although its midnight has passed.
        if (expiryDay < today) continue;
        // With now at March 5, 14:00 the limit is April 4, 14:00: an expiry on April 4 is kept,
        // one on April 5 is not.
        if (QDateTime(expiryDay, QTime(0, 0), Qt::LocalTime) > limit) continue;
        kept.append(item);
    }
    return kept;
}

}  // namespace SalesAggregation
