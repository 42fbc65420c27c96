#pragma once

#include "ui/row_widget.h"

#include <QHash>
#include <QStyledItemDelegate>

#include <memory>

// Draws the rows of a RecordListModel as RowWidget cards, 8 pixels apart. Each row's widget is
// opened as a persistent editor (RowListView does that), so the card stands over the item and
// follows the model: a changed record updates its widget in place.
//
// Buttons are flat icon buttons unless a maker is set for their name (a switch, say).
class RowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kRowGap = 8;

    using ButtonFactory = std::function<QAbstractButton*(QWidget* parent)>;

    // Row cards are called `rowObjectName`, with the record id in their property `idProperty`.
    RowDelegate(const QString& rowObjectName, const QByteArray& idProperty, QObject* parent = nullptr);
    ~RowDelegate() override;

    void setButtonFactory(const QString& buttonName, ButtonFactory factory);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The row's widget covers the item; there is nothing to paint under it.
    void paint(QPainter*, const QStyleOptionViewItem&, const QModelIndex&) const override {}

protected:
    // Row widgets are not editors of a value: keys and focus changes in them commit and close nothing.
    bool eventFilter(QObject*, QEvent*) override { return false; }

private:
    QAbstractButton* makeButton(const QString& name, QWidget* parent) const;
    RowWidget* makeRow(QWidget* parent) const;

    QString m_rowObjectName;
    QByteArray m_idProperty;
    QHash<QString, ButtonFactory> m_factories;
    // Measures rows that have no widget yet.
    mutable std::unique_ptr<RowWidget> m_measure;
    // Row heights by the shape of the row (picture size, lines, detail, buttons): the labels do
    // not wrap, so rows of one shape are equally tall, and a list of thousands of rows is laid
    // out without measuring each one.
    mutable QHash<QString, int> m_heights;
};
