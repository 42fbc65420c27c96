/*
 * Keeps the records and their presented rows in two lists that change together, so an index means
 * the same record in both and data() need not call the presenter. setRecords() edits them into the
 * new order step by step: it drops duplicates, removes rows, then walks the wanted order to move,
 * insert and update. Structural edits sit between their begin and end calls, which views rely on
 * to keep their indexes right.
 */
#include "ui/record_list_model.h"

#include <QSet>

RecordListModel::RecordListModel(Presenter present, QObject* parent)
    : QAbstractListModel(parent), m_present(std::move(present)) {}

int RecordListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : m_records.size();
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
    const ListRow& row = m_rows.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return row.title.text;
        case Qt::DecorationRole:
            return row.leading;
        case IdRole:
            return m_records.at(index.row()).id();
        case RowRole:
            return QVariant::fromValue(row);
        case SearchTextRole:
            return row.searchText.isEmpty() ? row.title.text : row.searchText;
        default:
            return {};
    }
}

int RecordListModel::rowOf(const QString& id) const {
    for (int row = 0; row < m_records.size(); ++row)
        if (m_records.at(row).id() == id) return row;
    return -1;
}

void RecordListModel::setRecords(const QList<BackendRecord>& records) {
    QList<BackendRecord> wanted;
    QSet<QString> wantedIds;
    for (const BackendRecord& record : records) {
        // Unique ids let the steps below match a wanted record with at most one row.
        if (wantedIds.contains(record.id())) continue;
        wantedIds.insert(record.id());
        wanted.append(record);
    }

    // Remove the rows whose record left, a run of neighbours at a time, from the bottom up.
    for (int last = m_records.size() - 1; last >= 0;) {
        if (wantedIds.contains(m_records.at(last).id())) {
            --last;
            continue;
        }
        // With rows a, b, c, d and only a and d wanted, d is passed over, then first = 1 and last
        // = 2 remove b and c in one call. Going upwards leaves the indexes still to be visited
        // unchanged.
        int first = last;
        while (first > 0 && !wantedIds.contains(m_records.at(first - 1).id())) --first;
        beginRemoveRows({}, first, last);
        m_records.remove(first, last - first + 1);
        m_rows.remove(first, last - first + 1);
        endRemoveRows();
        last = first - 1;
    }

    // Every row left is wanted. Walk the wanted order: rows [0, row) are in place; bring the next
    // one up from further down, or insert the run of new records that starts here.
    for (int row = 0; row < wanted.size();) {
        const QString& id = wanted.at(row).id();
        // The rows above are already in place, so the search starts here.
        int at = row;
        while (at < m_records.size() && m_records.at(at).id() != id) ++at;
        if (at == m_records.size()) {
            // With rows a, c and a, x, y, c wanted, the walk stops at row 1: x and y have no row,
            // c has one, so end = 3. Both go in at row 1 and the walk goes on at 3, where c now
            // stands.
            int end = row + 1;
            while (end < wanted.size() && rowOf(wanted.at(end).id()) < 0) ++end;
            insertRecords(row, wanted.mid(row, end - row));
            row = end;
            continue;
        }
        if (at != row) {
            // Rows only move up here, so the same target index suits beginMoveRows(), which counts
            // before the move, and QList::move(), which counts after it.
            beginMoveRows({}, at, at, {}, row);
            m_records.move(at, row);
            m_rows.move(at, row);
            endMoveRows();
        }
        // A record that compares equal keeps its presented row, even if something else the
        // presenter reads has changed; represent() and representAll() are for that.
        if (!(m_records.at(row) == wanted.at(row))) {
            m_records[row] = wanted.at(row);
            m_rows[row] = m_present(wanted.at(row));
            Q_EMIT dataChanged(index(row), index(row));
        }
        ++row;
    }
}

void RecordListModel::represent(const QString& id) {
    const int row = rowOf(id);
    if (row < 0) return;
    m_rows[row] = m_present(m_records.at(row));
    Q_EMIT dataChanged(index(row), index(row));
}

void RecordListModel::representAll() {
    // An empty list has no first and last index to report.
    if (m_records.isEmpty()) return;
    for (int row = 0; row < m_records.size(); ++row) m_rows[row] = m_present(m_records.at(row));
    Q_EMIT dataChanged(index(0), index(int(m_records.size()) - 1));
}

void RecordListModel::insertRecords(int row, const QList<BackendRecord>& records) {
    // The last index is inclusive, so the list must not be empty: three records at row 2 announce
    // rows 2 to 4. setRecords() passes at least one.
    beginInsertRows({}, row, row + records.size() - 1);
    for (int i = 0; i < records.size(); ++i) {
        m_records.insert(row + i, records.at(i));
        m_rows.insert(row + i, m_present(records.at(i)));
    }
    endInsertRows();
}
