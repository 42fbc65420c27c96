#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QChart;
class QChartView;
class QLabel;
class QStackedWidget;

// A bar chart of amounts: one bar per label, in the theme's colours, both axes titled (the value
// axis names the currency). With no bars, or none but zeros, it shows its empty text instead.
//
// Object names: the chart's own name, its "<name>View" and "<name>Empty".
class AmountBarChart : public QWidget {
    Q_OBJECT

public:
    enum class Direction { Vertical, Horizontal };

    AmountBarChart(const QString& objectName, const QString& title, Direction direction,
                   QWidget* parent = nullptr);

    void setAxisTitles(const QString& categoryTitle, const QString& valueTitle);
    void setEmptyText(const QString& text);
    void setBars(const QStringList& labels, const QList<double>& values);

    bool isEmpty() const;
    QStringList labels() const { return m_labels; }
    QList<double> values() const { return m_values; }
    QChart* chart() const { return m_chart; }

private:
    void rebuild();

    Direction m_direction;
    QString m_categoryTitle;
    QString m_valueTitle;
    QStringList m_labels;
    QList<double> m_values;
    QChart* m_chart;
    QChartView* m_view;
    QLabel* m_empty;
    QStackedWidget* m_pages;
};
