/*
 * Draws a list of amounts as a bar chart, or a text page when there is nothing to draw. Labels,
 * values and axis titles are kept in members, and each setter for them calls rebuild, which throws
 * away the series and axes and makes new ones from those members. The setters can therefore be
 * called in any order. A stacked widget holds the chart and the empty text, and rebuild picks the
 * page.
 */
#include "features/reports/amount_bar_chart.h"

#include "ui/theme.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

namespace {

// A round upper bound for the value axis, so that its ticks fall on readable numbers.
double niceCeiling(double value) {
    // The logarithm below needs a positive value. The caller raises the 0 to a step of 1.
    if (value <= 0) return 0;
    const double magnitude = std::pow(10.0, std::floor(std::log10(value)));
    // For 230 the magnitude is 100; 100 and 200 are too small, so the result is 500. For 75 it is
    // 10, and the result is 100.
    for (double step : {1.0, 2.0, 5.0, 10.0})
        if (value <= step * magnitude) return step * magnitude;
    // By its magnitude the value is at most ten times as large, so this is reached only through
    // rounding in the logarithm.
    return 10 * magnitude;
}

}  // namespace

AmountBarChart::AmountBarChart(const QString& objectName, const QString& title, Direction direction,
                               QWidget* parent)
    : QWidget(parent), m_direction(direction), m_chart(new QChart), m_pages(new QStackedWidget(this)) {
    setObjectName(objectName);
    m_chart->setTitle(title);
    QFont titleFont = m_chart->titleFont();
    titleFont.setBold(true);
    titleFont.setPointSize(titleFont.pointSize() + 1);
    m_chart->setTitleFont(titleFont);
    m_chart->legend()->hide();
    m_chart->setBackgroundRoundness(8);
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_chart->setAnimationOptions(QChart::NoAnimation);

    // The view takes ownership of the chart.
    m_view = new QChartView(m_chart);
    m_view->setObjectName(objectName + QStringLiteral("View"));
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setMinimumHeight(220);

    m_empty = new QLabel;
    m_empty->setObjectName(objectName + QStringLiteral("Empty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setMinimumHeight(80);
    m_empty->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::secondaryText().name()));

    m_pages->addWidget(m_view);
    m_pages->addWidget(m_empty);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);
    // Comes last because rebuild uses both pages. With no values yet it selects the empty one.
    rebuild();
}

void AmountBarChart::setAxisTitles(const QString& categoryTitle, const QString& valueTitle) {
    m_categoryTitle = categoryTitle;
    m_valueTitle = valueTitle;
    rebuild();
}

void AmountBarChart::setEmptyText(const QString& text) {
    // The chart's own title is hidden together with its page, so the text repeats it on a line
    // above.
    m_empty->setText(m_chart->title() + QStringLiteral("\n") + text);
}

// Label and value belong together by position, so both lists should have the same length.
void AmountBarChart::setBars(const QStringList& labels, const QList<double>& values) {
    m_labels = labels;
    m_values = values;
    rebuild();
}

bool AmountBarChart::isEmpty() const {
    // Also true for an empty list. Amounts of 5 and -5 are not empty, although they add up to
    // zero.
    return std::all_of(m_values.cbegin(), m_values.cend(), [](double value) { return value == 0.0; });
}

void AmountBarChart::rebuild() {
    // Removing the series also deletes them, whereas removeAxis hands the axis back to the caller,
    // hence the explicit delete below. The loop runs over a list returned by value, so removing
    // axes does not disturb it.
    m_chart->removeAllSeries();
    for (QAbstractAxis* axis : m_chart->axes()) {
        m_chart->removeAxis(axis);
        delete axis;
    }
    m_pages->setCurrentWidget(isEmpty() ? static_cast<QWidget*>(m_empty) : m_view);
    // Besides saving work, this guarantees at least one value for the minimum and maximum taken
    // further down.
    if (isEmpty()) return;

    auto* set = new QBarSet(m_valueTitle);
    set->setColor(Theme::primary());
    set->setBorderColor(Theme::primaryDark());
    for (double value : m_values) set->append(value);
    QAbstractBarSeries* series = m_direction == Direction::Vertical
                                     ? static_cast<QAbstractBarSeries*>(new QBarSeries)
                                     : static_cast<QAbstractBarSeries*>(new QHorizontalBarSeries);
    series->append(set);
    series->setBarWidth(0.6);
    m_chart->addSeries(series);

    auto* categories = new QBarCategoryAxis;
    categories->append(m_labels);
    categories->setTitleText(m_categoryTitle);
    auto* amounts = new QValueAxis;
    amounts->setTitleText(m_valueTitle);
    amounts->setLabelFormat(QStringLiteral("%.0f"));
    // Ticks on round amounts: a step of 1, 2 or 5 times a power of ten, about four of them.
    const auto [low, high] = std::minmax_element(m_values.cbegin(), m_values.cend());
    // Zero is always part of the range, so the bars start from a visible base line.
    const double lowest = std::min(0.0, *low);
    const double highest = std::max(0.0, *high);
    // Amounts up to 870 give 217.5, hence a step of 500, a top of 1000 and ticks at 0, 500 and
    // 1000. The step is never below 1, which keeps the ticks whole numbers, as the label format
    // without decimals needs.
    const double step = std::max(1.0, niceCeiling((highest - lowest) / 4));
    const double bottom = std::floor(lowest / step) * step;
    const double top = std::max(bottom + step, std::ceil(highest / step) * step);
    amounts->setRange(bottom, top);
    // One tick more than there are steps, since both ends carry one. Rounding guards against a
    // quotient just below a whole number.
    amounts->setTickCount(int(std::lround((top - bottom) / step)) + 1);
    amounts->setGridLineColor(QColor(0xE0, 0xE0, 0xE0));
    const Qt::Alignment categorySide = m_direction == Direction::Vertical ? Qt::AlignBottom : Qt::AlignLeft;
    const Qt::Alignment valueSide = m_direction == Direction::Vertical ? Qt::AlignLeft : Qt::AlignBottom;
    m_chart->addAxis(categories, categorySide);
    m_chart->addAxis(amounts, valueSide);
    // An axis can be attached only after both it and the series have been added to the chart.
    series->attachAxis(categories);
    series->attachAxis(amounts);
}
