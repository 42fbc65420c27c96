#pragma once

#include <QJsonArray>

// What changed over a closed stock period, read off its starting and ending snapshots.
struct StockPeriodComparison {
    qint64 startingTotal = 0;
    qint64 endingTotal = 0;
    // endingTotal - startingTotal.
    qint64 stockChange = 0;
    // Items of the starting snapshot whose quantity went down, or up. An item that only the ending
    // snapshot holds counts in its total but neither as sold nor as added.
    int itemsSold = 0;
    int itemsAdded = 0;

    // A missing list counts as empty, a missing quantity as 0; each starting entry is compared
    // with the first ending entry of the same item_id (none: 0).
    static StockPeriodComparison of(const QJsonArray& starting, const QJsonArray& ending);
};
