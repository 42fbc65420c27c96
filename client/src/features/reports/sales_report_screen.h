#pragma once

#include "core/services/sales_reports.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QWidget>

class AmountBarChart;
class AuthProvider;
class LoadingView;
class PocketBaseService;
class QFrame;
class QLabel;
class RecordListModel;
class RowListView;
class QStackedWidget;
class QTabBar;
class QToolButton;
class QVBoxLayout;
class SummaryCard;

// The administrator's Reports tab, "Sales Reports": the Daily view lists today's sales with their
// total and count; the Monthly view shows a chosen month's total and count, a chart and a card per
// day of its daily totals, and its ten newest sales. Either view's sales export as CSV. When the
// sales cannot be read, the error and "Retry" stand in place of the view.
//
// Object names: "salesReportScreen", "salesReportTabs" (Daily, Monthly), "selectMonthButton"
// (Monthly only), "salesReportRefreshButton", "exportCsvButton"; Daily: "dailyTotalCard",
// "dailyCountCard", "todaySalesHeading", "noSalesTodayText", "dailySalesList" (its "saleRow"s
// only for the rows in sight); Monthly:
// "selectedMonthText", "monthlyTotalCard", "monthlyCountCard", "monthlySalesChart",
// "dailyBreakdownHeading", "noMonthSalesText", "dayRow"s (property "day", labels "dayRowName",
// "dayRowTotal"), "monthSalesHeading", "saleRow"s.
class SalesReportScreen : public QWidget {
    Q_OBJECT

public:
    enum class View { Daily, Monthly };

    SalesReportScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent = nullptr);

    View view() const { return m_view; }
    void setView(View view);
    QDateTime selectedDate() const { return m_selectedDate; }
    bool isLoading() const { return m_loading; }
    const SalesTotals& daily() const { return m_daily; }
    const MonthlySalesReport& monthly() const { return m_monthly; }

    QCoro::Task<void> _loadReportData();
    QCoro::Task<void> _selectDate();
    // Picks a month as the date picker would: a date other than the selected one reloads.
    QCoro::Task<void> _selectMonth(QDate picked);
    QCoro::Task<void> _exportCsv();

private:
    QWidget* buildDailyPage();
    QWidget* buildMonthlyPage();
    void showDaily();
    void showMonthly();

    PocketBaseService& m_service;
    AuthProvider& m_auth;
    View m_view = View::Daily;
    QDateTime m_selectedDate;
    bool m_loading = false;
    // Each load is numbered; only the newest one's answer is shown.
    int m_loadNumber = 0;
    SalesTotals m_daily;
    MonthlySalesReport m_monthly;

    QTabBar* m_tabs;
    QToolButton* m_selectMonth;
    QToolButton* m_export;
    LoadingView* m_body;
    QStackedWidget* m_pages;
    SummaryCard* m_dailyTotal;
    SummaryCard* m_dailyCount;
    RecordListModel* m_dailySales;
    RowListView* m_dailyList;
    QFrame* m_noSalesToday;
    QLabel* m_monthText;
    SummaryCard* m_monthlyTotal;
    SummaryCard* m_monthlyCount;
    AmountBarChart* m_monthChart;
    QVBoxLayout* m_dayRows;
    QVBoxLayout* m_monthSales;
};
