/*
 * A tool button that pushes the recent sales route on the navigator that Navigator::of() finds for
 * it; where there is none, a press does nothing.
 */
#include "app/recent_sales_button.h"

#include "ui/icons.h"
#include "ui/navigator.h"

RecentSalesButton::RecentSalesButton(const QColor& ink, QWidget* parent) : QToolButton(parent) {
    setObjectName(QStringLiteral("recentSalesButton"));
    setIcon(Icons::named(Icon::RecentSales, ink));
    setIconSize({24, 24});
    setMinimumSize(44, 40);
    setToolTip(tr("Recent Sales"));
    setAccessibleName(tr("Recent Sales"));
    setAutoRaise(true);
    connect(this, &QToolButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this)) navigator->pushNamed(kRoute);
    });
}
