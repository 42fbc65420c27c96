#pragma once

#include <QToolButton>

// The title bars' way to this till's sales of the day ("Recent Sales"), from which any receipt can
// be printed or shared again. `ink` colours its icon (white on the blue bars).
//
// Object name: "recentSalesButton".
class RecentSalesButton : public QToolButton {
    Q_OBJECT

public:
    static inline const QString kRoute = QStringLiteral("/recent-sales");

    explicit RecentSalesButton(const QColor& ink, QWidget* parent = nullptr);
};
