#pragma once

#include "core/services/sales_reports.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QWidget>

class AmountBarChart;
class AuthProvider;
class LoadingView;
class PocketBaseService;
class QLabel;
class QStackedWidget;
class QVBoxLayout;
class SummaryCard;

// "Profit & Margin": revenue, cost of goods sold, gross profit and margin over every sale, and
// the five items with the highest margin, as rows and as horizontal bars.
//
// Object names: "profitMarginScreen", "profitRefreshButton", "profitErrorText", the cards
// "revenueCard", "costCard", "profitCard", "marginCard" (see SummaryCard), "itemBreakdownHeading",
// "itemMarginChart", "noItemMarginsText", one "itemMarginRow" per item (property "itemId", labels
// "itemMarginRowName", "itemMarginRowId", "itemMarginRowMargin").
class ProfitMarginScreen : public QWidget {
    Q_OBJECT

public:
    // A top item as shown: its id (empty when absent), name ("Unknown Item" when not found) and margin.
    struct ShownMargin {
        QString itemId;
        QString itemName;
        double margin = 0.0;
    };

    ProfitMarginScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent = nullptr);

    bool isLoading() const { return m_loading; }
    const ProfitMarginData& data() const { return m_data; }
    const QList<ShownMargin>& topMargins() const { return m_topMargins; }

    QCoro::Task<void> _loadMarginData();

private:
    void showData();

    PocketBaseService& m_service;
    AuthProvider& m_auth;
    bool m_loading = true;
    ProfitMarginData m_data;
    QList<ShownMargin> m_topMargins;

    LoadingView* m_body;
    QStackedWidget* m_pages;
    QLabel* m_error;
    SummaryCard* m_revenue;
    SummaryCard* m_cost;
    SummaryCard* m_profit;
    SummaryCard* m_margin;
    AmountBarChart* m_chart;
    QVBoxLayout* m_rows;
};
