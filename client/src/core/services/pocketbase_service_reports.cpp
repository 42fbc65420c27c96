#include "core/services/pocketbase_service.h"

#include "core/errors/error_text.h"
#include "core/services/report_dates.h"
#include "core/services/sales_aggregation.h"
#include "core/time/clock.h"

#include <QDebug>
#include <QSet>

// The dashboard and the reports add up every sale of their period, however many pages that takes:
// a total of the first page only would be wrong for any shop busier than thirty sales a day.

namespace {

// What the lists of sales show and export; the lines (`items`) stay on the server.
const QString kSaleListFields = QStringLiteral(
    "id,created,receipt_no,user_email,payment_method,payment_reference,total_amount,branch_id");
const QString kSaleTotalFields = QStringLiteral("id,created,total_amount");

QString salesInRange(const QString& businessId, const ReportDates::Range& range) {
    return PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId) +
           QStringLiteral(" && ") +
           PocketBaseService::filterCondition(QStringLiteral("created"), QStringLiteral(">="), range.start) +
           QStringLiteral(" && ") +
           PocketBaseService::filterCondition(QStringLiteral("created"), QStringLiteral("<"), range.end);
}

void logFailure(const QString& operation) {
    qWarning().noquote() << QStringLiteral("❌ ") + operation + QStringLiteral(" failed: ") +
                                errorText(std::current_exception());
}

}  // namespace

QCoro::Task<QList<BackendRecord>> PocketBaseService::_readAllSales(QString filter, QString fields) {
    QList<BackendRecord> sales;
    QSet<QString> seen;
    ListOptions options(1, BackendClient::kFullListBatchSize, filter, QStringLiteral("-created"), true,
                        fields);
    for (;; ++options.page) {
        const ResultList page = co_await m_adminPb->getList(Collections::sales, options);
        // A sale made while the pages are read moves the older ones down a place: the next page
        // then starts with one already read.
        for (const BackendRecord& sale : page.items)
            if (!seen.contains(sale.id())) {
                seen.insert(sale.id());
                sales.append(sale);
            }
        if (page.items.size() < options.perPage) break;
    }
    co_return sales;
}

QCoro::Task<SalesTotals> PocketBaseService::getTodaySalesData(QString businessId) {
    _ensureInitialised();
    co_await ensureAdminAuth();
    try {
        const QString filter = salesInRange(businessId, ReportDates::dayRange(Clock::now().date()));
        const SalesTotals today = SalesAggregation::totals(co_await _readAllSales(filter, kSaleListFields));
        qInfo().noquote()
            << QStringLiteral("📊 getTodaySalesData: total=%1, count=%2").arg(today.total).arg(today.count);
        co_return today;
    } catch (...) {
        logFailure(QStringLiteral("getTodaySalesData"));
    }
    co_return SalesTotals();
}

QCoro::Task<SalesTotals> PocketBaseService::getMonthSalesData(QString businessId, int year, int month) {
    _ensureInitialised();
    co_await ensureAdminAuth();
    try {
        const QString filter = salesInRange(businessId, ReportDates::monthRange(year, month));
        SalesTotals totals = SalesAggregation::totals(co_await _readAllSales(filter, kSaleTotalFields));
        totals.sales.clear();
        co_return totals;
    } catch (...) {
        logFailure(QStringLiteral("getMonthSalesData"));
    }
    co_return SalesTotals();
}

QCoro::Task<LowStockItems> PocketBaseService::getLowStockItems(QString businessId) {
    _ensureInitialised();
    co_await ensureAdminAuth();
    try {
        const ListOptions options(1, 30,
                                  filterEquals(QStringLiteral("business_id"), businessId) +
                                      QStringLiteral(" && stock_qty <= %1").arg(kLowStockThreshold),
                                  QStringLiteral("stock_qty"));
        const ResultList page = co_await m_adminPb->getList(Collections::items, options);
        LowStockItems low;
        low.items = page.items;
        low.total = std::max(page.totalItems, int(page.items.size()));
        co_return low;
    } catch (...) {
        logFailure(QStringLiteral("getLowStockItems"));
    }
    co_return LowStockItems();
}

QCoro::Task<int> PocketBaseService::getStaffCount(QString businessId) {
    _ensureInitialised();
    co_await ensureAdminAuth();
    try {
        const ListOptions options(
            1, 1,
            filterEquals(QStringLiteral("business_id"), businessId) + QStringLiteral(" && role = \"staff\""));
        const ResultList page = co_await m_adminPb->getList(Collections::user, options);
        co_return page.totalItems;
    } catch (...) {
        logFailure(QStringLiteral("getStaffCount"));
    }
    co_return 0;
}

QCoro::Task<QList<BackendRecord>> PocketBaseService::getRecentSales(QString businessId) {
    _ensureInitialised();
    co_await ensureAdminAuth();
    try {
        const ListOptions options(1, kRecentSalesCount,
                                  filterEquals(QStringLiteral("business_id"), businessId),
                                  QStringLiteral("-created,-id"), true, kSaleListFields);
        const ResultList page = co_await m_adminPb->getList(Collections::sales, options);
        co_return page.items;
    } catch (...) {
        logFailure(QStringLiteral("getRecentSales"));
    }
    co_return QList<BackendRecord>();
}

QCoro::Task<QList<BackendRecord>> PocketBaseService::getExpiringSoonItems(QString businessId) {
    _ensureInitialised();
    co_await ensureAdminAuth();
    try {
        const QList<BackendRecord> items = co_await m_adminPb->getFullList(
            Collections::items, filterEquals(QStringLiteral("business_id"), businessId),
            QStringLiteral("name"));
        const QList<BackendRecord> expiring = SalesAggregation::expiringWithin30Days(items, Clock::now());
        qInfo().noquote() << QStringLiteral("✅ Found %1 items expiring within 30 days").arg(expiring.size());
        co_return expiring;
    } catch (...) {
        logFailure(QStringLiteral("getExpiringSoonItems"));
    }
    co_return QList<BackendRecord>();
}

QCoro::Task<MonthlySalesReport> PocketBaseService::getMonthlySalesData(QString businessId, int year,
                                                                       int month) {
    _ensureInitialised();
    co_await ensureAdminAuth();
    try {
        const QString filter = salesInRange(businessId, ReportDates::monthRange(year, month));
        co_return SalesAggregation::monthly(co_await _readAllSales(filter, kSaleListFields));
    } catch (...) {
        logFailure(QStringLiteral("getMonthlySalesData"));
    }
    co_return MonthlySalesReport();
}

QCoro::Task<MonthlySalesReport> PocketBaseService::getDailySalesTotals(QString businessId, QDate first,
                                                                       QDate last) {
    _ensureInitialised();
    co_await ensureAdminAuth();
    try {
        const QString filter = salesInRange(businessId, ReportDates::daysRange(first, last));
        MonthlySalesReport report =
            SalesAggregation::monthly(co_await _readAllSales(filter, kSaleTotalFields));
        report.sales.clear();
        co_return report;
    } catch (...) {
        logFailure(QStringLiteral("getDailySalesTotals"));
    }
    co_return MonthlySalesReport();
}

QCoro::Task<ProfitMarginData> PocketBaseService::getProfitMarginData(QString businessId) {
    _ensureInitialised();
    co_await ensureAdminAuth();
    const QString filter = filterEquals(QStringLiteral("business_id"), businessId);
    const QList<BackendRecord> items = co_await m_adminPb->getFullList(Collections::items, filter);
    const QList<BackendRecord> sales = co_await m_adminPb->getFullList(Collections::sales, filter);
    co_return SalesAggregation::profitMargins(items, sales);
}

QCoro::Task<QList<BackendRecord>> PocketBaseService::getItemNames(QString businessId) {
    _ensureInitialised();
    co_await ensureAdminAuth();
    co_return co_await m_adminPb->getFullList(Collections::items,
                                              filterEquals(QStringLiteral("business_id"), businessId));
}
