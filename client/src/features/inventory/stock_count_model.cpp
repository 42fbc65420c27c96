/*
 * Holds the rows of a stock take and serves them to a table view. setSheet fills the rows and
 * drops earlier counts, setData takes typed counts, and the variance is worked out from the two
 * stored numbers whenever it is read. Both setters end in countsChanged, which tells a listener to
 * read countedRows and totalVariance again. A row without a count is left out of counts and both
 * totals.
 */
#include "features/inventory/stock_count_model.h"

namespace {

QString signedNumber(qint64 value) {
    return value > 0 ? QStringLiteral("+%1").arg(value) : QString::number(value);
}

}  // namespace

StockCountModel::StockCountModel(QObject* parent) : QAbstractTableModel(parent) {}

void StockCountModel::setSheet(const QList<QJsonObject>& sheet) {
    beginResetModel();
    m_rows.clear();
    // An "expected" that is missing or not a whole number becomes 0, and the row is still added.
    for (const QJsonObject& line : sheet)
        m_rows.append(Row{line.value(QStringLiteral("item_id")).toString(),
                          line.value(QStringLiteral("item_name")).toString(),
                          line.value(QStringLiteral("expected")).toInteger(0), std::nullopt});
    endResetModel();
    Q_EMIT countsChanged();
}

int StockCountModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int StockCountModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant StockCountModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const Row& row = m_rows.at(index.row());
    if (role == ItemIdRole) return row.itemId;
    if (role == Qt::TextAlignmentRole && index.column() != ItemColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    switch (index.column()) {
        case ItemColumn:
            return row.itemName;
        case ExpectedColumn:
            return QString::number(row.expected);
        case CountedColumn:
            return row.counted ? QString::number(*row.counted) : QString();
        // Blank until a count is entered, since a count of 0 is a real answer: with 10 expected, a
        // count of 8 shows "-2", 0 shows "-10" and no count shows nothing.
        case VarianceColumn:
            return row.counted ? signedNumber(*row.counted - row.expected) : QString();
        default:
            return {};
    }
}

bool StockCountModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || index.column() != CountedColumn || role != Qt::EditRole) return false;
    const QString text = value.toString().trimmed();
    std::optional<qint64> counted;
    // Blank text passes as "no count", so clearing a cell takes the item back out of the count.
    if (!text.isEmpty()) {
        bool isNumber = false;
        const qint64 number = text.toLongLong(&isNumber);
        // Refusing "2.5", "abc" or "-1" here leaves the earlier count in place.
        if (!isNumber || number < 0) return false;
        counted = number;
    }
    Row& row = m_rows[index.row()];
    // An unchanged count is accepted without signals, so nothing is redrawn or summed again.
    if (row.counted == counted) return true;
    row.counted = counted;
    // The variance changes with the count, so both cells are reported; the range works because the
    // two columns are neighbours.
    Q_EMIT dataChanged(this->index(index.row(), CountedColumn), this->index(index.row(), VarianceColumn));
    Q_EMIT countsChanged();
    return true;
}

Qt::ItemFlags StockCountModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.column() == CountedColumn) flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant StockCountModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case ItemColumn:
            return tr("Item");
        case ExpectedColumn:
            return tr("Expected");
        case CountedColumn:
            return tr("Counted");
        case VarianceColumn:
            return tr("Variance");
        default:
            return {};
    }
}

QHash<QString, qint64> StockCountModel::counts() const {
    QHash<QString, qint64> counts;
    for (const Row& row : m_rows)
        if (row.counted) counts.insert(row.itemId, *row.counted);
    return counts;
}

int StockCountModel::countedRows() const {
    int counted = 0;
    for (const Row& row : m_rows) counted += row.counted ? 1 : 0;
    return counted;
}

// Surpluses and losses cancel out: +3 on one item and -3 on another give 0.
qint64 StockCountModel::totalVariance() const {
    qint64 variance = 0;
    for (const Row& row : m_rows)
        if (row.counted) variance += *row.counted - row.expected;
    return variance;
}
