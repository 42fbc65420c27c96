#pragma once

#include "core/data/business_categories.h"

#include <QAbstractButton>

// One category of the category grid: a raised, rounded card tinted with the category's colour,
// its icon and its label. It keeps a width of 1.2 times its height.
class CategoryTile : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int kMinimumWidth = 168;

    explicit CategoryTile(const BusinessCategories::Category& category, QWidget* parent = nullptr);

    const BusinessCategories::Category& category() const { return m_category; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

    // The card's fill where it is most tinted by `colour`, and the ink for the icon and label on
    // it: the category's colour, darkened where needed to keep WCAG AA contrast.
    static QColor tileBackground(const QColor& colour);
    static QColor inkFor(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;
    // Return and Enter press the tile as Space does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    BusinessCategories::Category m_category;
};
