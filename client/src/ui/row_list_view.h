#pragma once

#include <QListView>
#include <QTimer>

class RowWidget;

// A list view whose every row is a RowWidget (see RowDelegate): it opens a row's widget when the
// row appears, keeps the row widgets (as children, and their buttons in the Tab chain) in the order
// of the rows, and tells which button of which row was clicked.
//
// With fitToRows it is as tall as its rows and does not scroll itself, for a list that scrolls
// together with the page around it.
//
// With lazyRows only the rows in sight (and a few around them) have a widget: a list of many
// thousand records then costs the widgets of one screenful, and filtering or scrolling it stays
// quick. Tab then reaches the buttons of the rows in sight only.
class RowListView : public QListView {
    Q_OBJECT

public:
    explicit RowListView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    void setFitToRows(bool fit);
    bool fitsToRows() const { return m_fitToRows; }
    void setLazyRows(bool lazy);
    bool hasLazyRows() const { return m_lazyRows; }
    // Lays the rows out and puts their widgets in order now instead of on the next pass of the
    // event loop.
    void settle();
    // Tab goes from `widget` to the row buttons.
    void placeInTabChainAfter(QWidget* widget);

    RowWidget* rowWidget(const QModelIndex& index) const;
    RowWidget* rowWidget(int row) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void reset() override;

Q_SIGNALS:
    void buttonClicked(const QString& recordId, const QString& buttonName);
    // Enter or Return on the current row.
    void rowKeyActivated(const QModelIndex& index);

protected:
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles = QList<int>()) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openRows(int first, int last);
    void openRowsWithoutWidget();
    void openRow(const QModelIndex& index);
    // Lazy rows: opens the rows in sight, closes the others.
    void openRowsInSight();
    void orderRows();
    void linkInTabChain(QWidget* first, QWidget* second);
    int rowsHeight() const;

    bool m_fitToRows = false;
    bool m_lazyRows = false;
    QTimer m_ordering;
    QTimer m_sighting;
    QList<QPersistentModelIndex> m_openRows;  // lazy rows only
};
