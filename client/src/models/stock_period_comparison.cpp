/*
 * Compares two stock snapshots entry by entry, driven by the starting one, and sums each of them
 * separately.
 */
#include "models/stock_period_comparison.h"

#include <QJsonObject>

namespace {

// A quantity that is not a whole number, such as "5" sent as text or 2.5, also reads as 0.
qint64 quantityOf(const QJsonObject& entry) {
    return entry.value(QStringLiteral("quantity_on_hand")).toInteger(0);
}

qint64 totalOf(const QJsonArray& snapshot) {
    qint64 total = 0;
    for (const QJsonValue& entry : snapshot) total += quantityOf(entry.toObject());
    return total;
}

qint64 endingQuantity(const QJsonArray& ending, const QString& itemId) {
    for (const QJsonValue& entry : ending)
        if (entry.toObject().value(QStringLiteral("item_id")).toString() == itemId)
            return quantityOf(entry.toObject());
    return 0;
}

}  // namespace

StockPeriodComparison StockPeriodComparison::of(const QJsonArray& starting, const QJsonArray& ending) {
    StockPeriodComparison comparison;
    comparison.startingTotal = totalOf(starting);
    comparison.endingTotal = totalOf(ending);
    comparison.stockChange = comparison.endingTotal - comparison.startingTotal;
    // With A 10 and B 4 at the start, then A 7 and C 5 at the end, the change is -2, itemsSold is
    // 2 and itemsAdded is 0.
    for (const QJsonValue& value : starting) {
        const QJsonObject entry = value.toObject();
        const qint64 difference =
            endingQuantity(ending, entry.value(QStringLiteral("item_id")).toString()) - quantityOf(entry);
        if (difference < 0) ++comparison.itemsSold;
        if (difference > 0) ++comparison.itemsAdded;
    }
    return comparison;
}
