#include "features/auth/category_selection_screen.h"

#include "features/auth/category_tile.h"
#include "ui/navigator.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

CategorySelectionScreen::CategorySelectionScreen(const QList<BusinessCategories::Category>& categories,
                                                 QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("categorySelectionScreen"));
    setWindowTitle(tr("Select Your Business Type"));

    auto* page = new QWidget;
    auto* grid = new QWidget(page);
    grid->setMaximumWidth(760);
    auto* pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addStretch(1);
    pageLayout->addWidget(grid, 100);
    pageLayout->addStretch(1);
    auto* gridLayout = new QGridLayout(grid);
    gridLayout->setContentsMargins(16, 16, 16, 16);
    gridLayout->setSpacing(16);
    for (int index = 0; index < categories.size(); ++index) {
        auto* tile = new CategoryTile(categories.at(index), grid);
        gridLayout->addWidget(tile, index / 2, index % 2);
        const QString key = categories.at(index).key;
        connect(tile, &CategoryTile::clicked, this,
                [this, key] { Navigator::of(this)->pushNamed(QStringLiteral("/select-country"), key); });
    }
    gridLayout->setRowStretch(int(categories.size() + 1) / 2, 1);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("categoryScroll"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scroll);
}
