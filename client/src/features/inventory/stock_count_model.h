#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QJsonObject>
#include <QList>

#include <optional>

// The sheet of a stock take: one row per item with what the branch holds of it (expected), the
// quantity counted by hand (blank until entered) and the difference. Only the count is editable;
// it takes a whole number of at least 0, and a blank count leaves the item out of the count.
class StockCountModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { ItemColumn, ExpectedColumn, CountedColumn, VarianceColumn, ColumnCount };
    // The item id of a row, for any column.
    static constexpr int ItemIdRole = Qt::UserRole + 1;

    explicit StockCountModel(QObject* parent = nullptr);

    // Rows from {item_id, item_name, expected}; counts entered before are dropped.
    void setSheet(const QList<QJsonObject>& sheet);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Item id -> counted quantity, for the counted rows.
    QHash<QString, qint64> counts() const;
    int countedRows() const;
    // Counted minus expected over the counted rows.
    qint64 totalVariance() const;

Q_SIGNALS:
    void countsChanged();

private:
    struct Row {
        QString itemId;
        QString itemName;
        qint64 expected = 0;
        std::optional<qint64> counted;
    };
    QList<Row> m_rows;
};
