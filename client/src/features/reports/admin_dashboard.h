#pragma once

#include "core/backend/backend_record.h"
#include "core/services/sales_reports.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <functional>

class AmountBarChart;
class AuthProvider;
class LoadingView;
class PocketBaseService;
class QVBoxLayout;
class SummaryCard;

// The administrator's first tab: today's and this month's sales, the staff count, the items low
// on stock (each with a Restock button), for pharmacies the items expiring within 30 days, the
// ten newest sales, and charts of the last seven days and of today's payment methods. When a figure
// cannot be read, the error and "Retry" stand in place of them all.
//
// Object names: "adminDashboard", "dashboardRefreshButton", the cards "todaySalesCard",
// "monthSalesCard", "staffCard", "lowStockCard" (see SummaryCard), the charts "weekSalesChart"
// and "paymentMethodChart", "lowStockHeading" with one "lowStockRow" per item (property "itemId",
// button "restockButton"), "expiringHeading" with "expiringRow"s, "recentSalesHeading" with
// "recentSaleRow"s or "noRecentSalesText"; "dashboardErrorText" and "dashboardRetryButton".
class AdminDashboard : public QWidget {
    Q_OBJECT

public:
    // Opens the item form for `item` over `from` and completes when the form is closed.
    using Restock = std::function<QCoro::Task<void>(QWidget* from, BackendRecord item)>;

    AdminDashboard(PocketBaseService& service, AuthProvider& auth, Restock restock,
                   QWidget* parent = nullptr);

    bool isLoading() const { return m_loading; }
    const SalesTotals& today() const { return m_today; }
    const SalesTotals& month() const { return m_month; }

    QCoro::Task<void> _loadData();

public Q_SLOTS:
    // Loads the figures again (the home screen calls it when its Dashboard tab is chosen).
    void reload() { _loadData(); }

private:
    struct Figures;
    void showFigures(const Figures& figures);
    void showLowStock();
    void showExpiring();
    void showRecentSales();
    void showCharts(const MonthlySalesReport& week);
    QCoro::Task<void> _restock(BackendRecord item);

    PocketBaseService& m_service;
    AuthProvider& m_auth;
    Restock m_restock;
    QString m_businessId;
    bool m_loading = false;
    bool m_loadedOnce = false;

    SalesTotals m_today;
    SalesTotals m_month;
    LowStockItems m_lowStock;
    int m_staffCount = 0;
    QList<BackendRecord> m_recentSales;
    QList<BackendRecord> m_expiring;

    LoadingView* m_body;
    SummaryCard* m_todayCard;
    SummaryCard* m_monthCard;
    SummaryCard* m_staffCard;
    SummaryCard* m_lowStockCard;
    AmountBarChart* m_weekChart;
    AmountBarChart* m_paymentChart;
    QVBoxLayout* m_lowStockSection;
    QVBoxLayout* m_expiringSection;
    QVBoxLayout* m_recentSection;
};
