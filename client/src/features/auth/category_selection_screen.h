#pragma once

#include "core/data/business_categories.h"

#include <QList>
#include <QWidget>

class CategoryTile;
class QGridLayout;
class QScrollArea;

// The first step of registration: a grid of the business categories, two to five columns as the
// width allows. Choosing one opens the country step with the category's key.
//
// Object names: "categorySelectionScreen", and "categoryTile_<key>" for each tile.
class CategorySelectionScreen : public QWidget {
    Q_OBJECT

public:
    explicit CategorySelectionScreen(const QList<BusinessCategories::Category>& categories,
                                     QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    static constexpr int kMaximumGridWidth = 1100;
    static constexpr int kMargin = 16;
    static constexpr int kSpacing = 16;

    void arrangeTiles(int columns);

    QList<CategoryTile*> m_tiles;
    QGridLayout* m_grid = nullptr;
    QScrollArea* m_scroll = nullptr;
    int m_columns = 0;
};
