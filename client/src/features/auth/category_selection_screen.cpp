/*
 * Lays out one tile per category in a scrollable grid and opens the country step when a tile is
 * clicked. The constructor creates the tiles once; resizing only moves them to other cells. Each
 * resize derives a column count from the width, and the grid is rebuilt only when that count
 * changes.
 */
#include "features/auth/category_selection_screen.h"

#include "features/auth/category_tile.h"
#include "ui/navigator.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

CategorySelectionScreen::CategorySelectionScreen(const QList<BusinessCategories::Category>& categories,
                                                 QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("categorySelectionScreen"));
    setWindowTitle(tr("Select Your Business Type"));

    auto* page = new QWidget;
    auto* grid = new QWidget(page);
    grid->setMaximumWidth(kMaximumGridWidth);
    auto* pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    pageLayout->addStretch(1);
    pageLayout->addWidget(grid, 100);
    pageLayout->addStretch(1);
    m_grid = new QGridLayout(grid);
    m_grid->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    m_grid->setSpacing(kSpacing);
    for (const BusinessCategories::Category& category : categories) {
        auto* tile = new CategoryTile(category, grid);
        m_tiles.append(tile);
        // The lambda captures its own copy of the key, because the loop's reference is not valid
        // by the time of a click.
        const QString key = category.key;
        connect(tile, &CategoryTile::clicked, this,
                [this, key] { Navigator::of(this)->pushNamed(QStringLiteral("/select-country"), key); });
    }
    // Gives the grid a valid arrangement before the first resize event supplies a real width.
    arrangeTiles(2);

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
    m_scroll = scroll;
}

void CategorySelectionScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // As many columns as tiles of the least width fit, two to five: a wide window shows all ten
    // categories without scrolling, a narrow one keeps two columns.
    // The screen's own width: the scroll area's viewport takes its size only after this event.
    const int scrollBar = m_scroll->verticalScrollBar()->sizeHint().width();
    // Room for the vertical scroll bar is always set aside, so the column count does not depend on
    // whether the bar is showing.
    const int width = std::min(event->size().width() - scrollBar, kMaximumGridWidth) - 2 * kMargin;
    // n columns need n * 168 + (n - 1) * 16 pixels, so one spacing is added before dividing by
    // 184. At the full grid width, 1100 - 32 = 1068 and 1084 / 184 gives 5; an inner width of 500
    // gives 516 / 184 = 2.
    const int fitting = (width + kSpacing) / (CategoryTile::kMinimumWidth + kSpacing);
    arrangeTiles(std::clamp(fitting, 2, 5));
}

void CategorySelectionScreen::arrangeTiles(int columns) {
    // m_columns starts at 0, so the constructor's call always gets past this test.
    if (columns == m_columns) return;
    m_columns = columns;
    for (CategoryTile* tile : m_tiles) m_grid->removeWidget(tile);
    // The grid keeps its row count when tiles are removed, so old stretches must be cleared. Going
    // from five columns to two would otherwise leave row 2 stretched while it holds tiles.
    for (int row = 0; row < m_grid->rowCount(); ++row) m_grid->setRowStretch(row, 0);
    for (qsizetype index = 0; index < m_tiles.size(); ++index)
        m_grid->addWidget(m_tiles.at(index), int(index) / columns, int(index) % columns);
    // The first row below the tiles takes the spare height, which keeps the tiles packed at the
    // top. Ten tiles in four columns give 13 / 4 = 3, and the tiles fill rows 0 to 2.
    m_grid->setRowStretch(int(m_tiles.size() + columns - 1) / columns, 1);
}
