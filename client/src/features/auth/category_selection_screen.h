#pragma once

#include "core/data/business_categories.h"

#include <QWidget>

// The first step of registration: a grid of the business categories. Choosing one opens the
// country step with the category's key.
//
// Object names: "categorySelectionScreen", and "categoryTile_<key>" for each tile.
class CategorySelectionScreen : public QWidget {
    Q_OBJECT

public:
    explicit CategorySelectionScreen(const QList<BusinessCategories::Category>& categories,
                                     QWidget* parent = nullptr);
};
