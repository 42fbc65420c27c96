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
class RowListView : public QListView {
    Q_OBJECT

public:
    explicit RowListView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    void setFitToRows(bool fit);
    bool fitsToRows() const { return m_fitToRows; }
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
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openRows(int first, int last);
    void orderRows();
    void linkInTabChain(QWidget* first, QWidget* second);
    int rowsHeight() const;

    bool m_fitToRows = false;
    QTimer m_ordering;
};
