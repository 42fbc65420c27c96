#pragma once

#include "core/backend/backend_record.h"
#include "ui/list_row.h"

#include <QAbstractListModel>
#include <QList>

#include <functional>

// The rows of a list screen: backend records in the order given, each presented as a ListRow.
//
// setRecords() turns the rows into a new list by record id: rows that left are removed, new ones
// inserted, moved ones moved and changed ones changed, each with its own signal and never with a
// reset. Views therefore keep their selection, current row, scroll position and row widgets
// across a live feed's updates.
class RecordListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,  // QString
        RowRole,                    // ListRow
        SearchTextRole,             // QString
    };

    using Presenter = std::function<ListRow(const BackendRecord&)>;

    explicit RecordListModel(Presenter present, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const QList<BackendRecord>& records() const { return m_records; }
    // The row holding the record with that id, or -1.
    int rowOf(const QString& id) const;

    // The rows become `records`, in their order. Of several records with the same id the first
    // counts.
    void setRecords(const QList<BackendRecord>& records);
    // Presents the record with that id again (what its row shows depends on more than the
    // record, say whether it is expanded); nothing when there is none.
    void represent(const QString& id);
    // Presents every row again (what the presenter reads besides the record changed).
    void representAll();

private:
    void insertRecords(int row, const QList<BackendRecord>& records);

    Presenter m_present;
    QList<BackendRecord> m_records;
    QList<ListRow> m_rows;  // m_present(m_records[i]), kept so that drawing does not present again
};
