#include "ui/row_list_view.h"

#include "ui/row_delegate.h"
#include "ui/row_widget.h"

#include <QAbstractButton>
#include <QKeyEvent>

#include <algorithm>

RowListView::RowListView(QWidget* parent) : QListView(parent) {
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows are not selectable and the view takes no focus of its own: Tab goes to the row buttons.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_ordering.setSingleShot(true);
    m_ordering.setInterval(0);
    connect(&m_ordering, &QTimer::timeout, this, &RowListView::orderRows);
    m_sighting.setSingleShot(true);
    m_sighting.setInterval(0);
    connect(&m_sighting, &QTimer::timeout, this, &RowListView::openRowsInSight);
}

void RowListView::setLazyRows(bool lazy) {
    m_lazyRows = lazy;
    if (lazy) m_sighting.start();
}

void RowListView::setModel(QAbstractItemModel* model) {
    QListView::setModel(model);
    if (!model) return;
    connect(model, &QAbstractItemModel::layoutChanged, &m_ordering, qOverload<>(&QTimer::start));
    // Rows that come back in a layout change (a search cleared) get their widgets again.
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] { openRowsWithoutWidget(); });
    openRows(0, model->rowCount(rootIndex()) - 1);
}

void RowListView::setFitToRows(bool fit) {
    m_fitToRows = fit;
    setVerticalScrollBarPolicy(fit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Preferred, fit ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    updateGeometry();
}

void RowListView::settle() {
    executeDelayedItemsLayout();
    if (m_lazyRows) {
        m_sighting.stop();
        openRowsInSight();
    }
    if (m_ordering.isActive()) {
        m_ordering.stop();
        orderRows();
    }
}

RowWidget* RowListView::rowWidget(const QModelIndex& index) const {
    return qobject_cast<RowWidget*>(indexWidget(index));
}

RowWidget* RowListView::rowWidget(int row) const {
    return model() ? rowWidget(model()->index(row, 0, rootIndex())) : nullptr;
}

int RowListView::rowsHeight() const {
    if (!model()) return 0;
    const int rows = model()->rowCount(rootIndex());
    int height = 0;
    for (int row = 0; row < rows; ++row)
        height += sizeHintForIndex(model()->index(row, 0, rootIndex())).height();
    // The gap below the last row is not part of the list.
    return rows > 0 ? height - RowDelegate::kRowGap : 0;
}

QSize RowListView::sizeHint() const {
    const QSize hint = QListView::sizeHint();
    return m_fitToRows ? QSize(hint.width(), rowsHeight()) : hint;
}

QSize RowListView::minimumSizeHint() const {
    return m_fitToRows ? QSize(QListView::minimumSizeHint().width(), rowsHeight())
                       : QListView::minimumSizeHint();
}

void RowListView::reset() {
    QListView::reset();
    if (model()) openRows(0, model()->rowCount(rootIndex()) - 1);
}

void RowListView::rowsInserted(const QModelIndex& parent, int start, int end) {
    QListView::rowsInserted(parent, start, end);
    if (parent == rootIndex()) openRows(start, end);
}

void RowListView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                              const QList<int>& roles) {
    QListView::dataChanged(topLeft, bottomRight, roles);
    // A changed row may have other lines (another height) and other buttons (another Tab chain).
    scheduleDelayedItemsLayout();
    m_ordering.start();
}

void RowListView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QListView::selectionChanged(selected, deselected);
    for (const QModelIndex& index : deselected.indexes())
        if (RowWidget* row = rowWidget(index)) row->setSelected(false);
    for (const QModelIndex& index : selected.indexes())
        if (RowWidget* row = rowWidget(index)) row->setSelected(true);
}

void RowListView::updateGeometries() {
    QListView::updateGeometries();
    if (m_fitToRows) updateGeometry();
    if (m_lazyRows) m_sighting.start();
}

void RowListView::scrollContentsBy(int dx, int dy) {
    QListView::scrollContentsBy(dx, dy);
    if (m_lazyRows) openRowsInSight();
}

void RowListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    if (m_lazyRows) m_sighting.start();
}

void RowListView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    QListView::rowsAboutToBeRemoved(parent, start, end);
    if (m_lazyRows) m_sighting.start();
}

void RowListView::openRowsInSight() {
    if (!model()) return;
    executeDelayedItemsLayout();
    const int rows = model()->rowCount(rootIndex());
    int first = 0;
    int last = -1;
    if (rows > 0) {
        const QRect sight = viewport()->rect();
        const QModelIndex top = indexAt(QPoint(1, sight.top()));
        const QModelIndex bottom = indexAt(QPoint(1, sight.bottom()));
        // A few rows beyond each edge, so that scrolling by a row finds its widget made.
        constexpr int kMargin = 3;
        first = qMax(0, (top.isValid() ? top.row() : 0) - kMargin);
        last = qMin(rows - 1, (bottom.isValid() ? bottom.row() : rows - 1) + kMargin);
    }
    QList<QPersistentModelIndex> stillOpen;
    for (const QPersistentModelIndex& index : std::as_const(m_openRows)) {
        if (!index.isValid()) continue;
        if (index.row() >= first && index.row() <= last)
            stillOpen.append(index);
        else
            closePersistentEditor(index);
    }
    m_openRows = stillOpen;
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        if (!indexWidget(index)) openRow(index);
    }
    m_ordering.start();
}

void RowListView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        Q_EMIT rowKeyActivated(currentIndex());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void RowListView::openRows(int first, int last) {
    if (m_lazyRows) {
        m_sighting.start();
        return;
    }
    for (int row = first; row <= last; ++row) openRow(model()->index(row, 0, rootIndex()));
    if (first <= last) m_ordering.start();
}

void RowListView::openRowsWithoutWidget() {
    if (m_lazyRows) {
        m_sighting.start();
        return;
    }
    const int rows = model()->rowCount(rootIndex());
    for (int row = 0; row < rows; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        if (!indexWidget(index)) openRow(index);
    }
    m_ordering.start();
}

void RowListView::openRow(const QModelIndex& index) {
    openPersistentEditor(index);
    RowWidget* widget = rowWidget(index);
    if (!widget) return;
    if (m_lazyRows) m_openRows.append(index);
    connect(widget, &RowWidget::buttonClicked, this, &RowListView::buttonClicked, Qt::UniqueConnection);
    widget->setSelected(selectionModel() && selectionModel()->isSelected(index));
}

void RowListView::placeInTabChainAfter(QWidget* widget) {
    linkInTabChain(widget, this);
    m_ordering.start();
}

// Row widgets join the window's Tab chain, and their parent's children, where they are made, which
// for a row inserted later is not where it shows. Put both in the order of the rows: Tab goes
// from the view through the buttons row by row, and whatever walks the widget tree (a screen
// reader, a test) meets the rows top to bottom.
void RowListView::orderRows() {
    if (!model()) return;
    QWidget* previous = this;
    QList<int> rows;
    if (m_lazyRows) {
        for (const QPersistentModelIndex& index : std::as_const(m_openRows))
            if (index.isValid()) rows.append(index.row());
        std::sort(rows.begin(), rows.end());
    } else {
        for (int row = 0; row < model()->rowCount(rootIndex()); ++row) rows.append(row);
    }
    for (int row : std::as_const(rows)) {
        RowWidget* widget = rowWidget(row);
        if (!widget) continue;
        widget->raise();
        for (QAbstractButton* button : widget->buttons()) {
            if (!(button->focusPolicy() & Qt::TabFocus)) continue;
            linkInTabChain(previous, button);
            previous = button;
        }
    }
}

void RowListView::linkInTabChain(QWidget* first, QWidget* second) {
    // setTabOrder() leaves out widgets that take no focus; the view is a link in the chain even
    // when it takes none itself.
    const Qt::FocusPolicy policy = focusPolicy();
    setFocusPolicy(Qt::StrongFocus);
    setTabOrder(first, second);
    setFocusPolicy(policy);
}
