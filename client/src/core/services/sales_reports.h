#pragma once

#include "core/backend/backend_record.h"

#include <QList>
#include <QString>

#include <utility>

// What a report read does when the server cannot be read: give its empty result (figures that read
// as zero, for callers that need a value whatever happens) or fail, so that a screen can say so.
enum class ReadFailure { GiveEmpty, Raise };

// The sales of a period added up: the sum of their `total_amount` (a missing or unreadable amount
// counts as 0) and how many there are.
struct SalesTotals {
    double total = 0.0;
    int count = 0;
    // The sales themselves, newest first, when the operation gives them.
    QList<BackendRecord> sales;
};

// One month of sales, as the monthly report shows it.
struct MonthlySalesReport {
    double total = 0.0;
    int count = 0;
    // The sum of each local day that has sales, keyed "yyyy-MM-dd", newest day first.
    QList<std::pair<QString, double>> dailySales;
    // Every sale of the month, newest first.
    QList<BackendRecord> sales;

    double totalSales() const { return total; }
    int totalTransactions() const { return count; }
};

// What the dashboard shows of the sales, taken from one read of them: today's sales (with their
// total, payment method and time only), the month's total and count (its sales are not kept), and
// the sums per local day of the last days (their sales are not kept either).
struct DashboardSales {
    SalesTotals today;
    SalesTotals month;
    MonthlySalesReport days;
};

// The items at or below the low-stock threshold: the first page of them, lowest stock first, and
// how many there are in all.
struct LowStockItems {
    QList<BackendRecord> items;
    int total = 0;
};

struct ItemMargin {
    QString itemId;
    double margin = 0.0;
};

// Revenue from the sales' totals; cost and item margins from their lines and the items' current
// cost prices.
struct ProfitMarginData {
    double revenue = 0.0;
    double cost = 0.0;
    double profit = 0.0;
    // Profit as a percentage of revenue; 0 when there is no revenue.
    double marginPercent = 0.0;
    int transactions = 0;
    // At most five, highest margin first.
    QList<ItemMargin> topItemMargins;
};
