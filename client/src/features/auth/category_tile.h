#pragma once

#include "core/data/business_categories.h"

#include <QAbstractButton>

// One category of the category grid: a raised, rounded card tinted with the category's colour,
// its symbol and its label. It keeps a width of 1.2 times its height.
class CategoryTile : public QAbstractButton {
    Q_OBJECT

public:
    explicit CategoryTile(const BusinessCategories::Category& category, QWidget* parent = nullptr);

    const BusinessCategories::Category& category() const { return m_category; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Return and Enter press the tile as Space does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    BusinessCategories::Category m_category;
};
