#pragma once

#include "core/backend/backend_record.h"
#include "core/services/sales_reports.h"

#include <QDateTime>
#include <QList>

// The arithmetic of the reports, apart from reading: the records in, the figures out.
namespace SalesAggregation {

// `total_amount` as a number: a number as it is, a numeric text read, anything else 0.
double amountOf(const BackendRecord& sale);
SalesTotals totals(QList<BackendRecord> sales);
// Sums per local day of `created`, in the order the days first appear (sales given newest first).
MonthlySalesReport monthly(QList<BackendRecord> sales);
// Fails with AppException when a sale's line is not a map.
ProfitMarginData profitMargins(const QList<BackendRecord>& items, const QList<BackendRecord>& sales);
// The items whose `expiry_date` falls from today's date up to `now` plus 30 days, in their order.
QList<BackendRecord> expiringWithin30Days(const QList<BackendRecord>& items, const QDateTime& now);

}  // namespace SalesAggregation
