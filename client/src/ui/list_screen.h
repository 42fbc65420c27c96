#pragma once

#include "core/backend/backend_record.h"
#include "ui/list_row.h"
#include "ui/row_delegate.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>
#include <type_traits>

class LoadingView;
class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSortFilterProxyModel;
class QStackedWidget;
class QVBoxLayout;
class RecordListModel;
class RowListView;

// The object names a list screen gives its parts, so that GUI tests find them.
struct ListScreenNames {
    QString row = QStringLiteral("listRow");  // each row's card
    QByteArray rowIdProperty = "recordId";    // the card's property holding the record id
    QString view = QStringLiteral("listView");
    QString scroll = QStringLiteral("listScroll");  // the page, when it scrolls as one
    QString search = QStringLiteral("searchInput");
    QString errorText = QStringLiteral("listErrorText");
    QString retry = QStringLiteral("retryButton");
    QString emptyText = QStringLiteral("listEmptyText");
};

// A screen that lists records: the title (with buttons beside it if wanted), an optional search
// field, an optional form card above the rows, one card per record, the progress indicator while
// loading, an error page, and a text when there is nothing to show.
//
// The rows come from a RecordListModel through a QSortFilterProxyModel (the search: contains,
// ignoring case) into a RowListView. New records are applied in place by id, so a live feed keeps
// the selection and the scroll position. A screen with a form card scrolls as one page, the card
// above the rows; without one, the list scrolls on its own under the title and the search field.
//
//   class TillsScreen : public ListScreen {
//   public:
//       TillsScreen(PocketBaseService& service, QWidget* parent)
//           : ListScreen(tr("Tills"), names(), &present, parent), m_service(service) {
//           setEmptyText(tr("No tills yet."));
//           setRetryable(true);
//           onButton("deleteTillButton", [this](const BackendRecord& till) { _deleteTill(till); });
//           connect(this, &ListScreen::retryRequested, this, &TillsScreen::_loadTills);
//           _loadTills();
//       }
//       QCoro::Task<void> _loadTills() { co_await load(m_service.getTills()); }
//       QCoro::Task<void> _deleteTill(BackendRecord till) {
//           // Not `if (co_await …)`: GCC 12 mishandles the temporaries of a co_await in a condition.
//           const bool deleted = co_await perform(m_service.deleteTill(till.id()), tr("Error deleting till:
//           ")); if (deleted) co_await _loadTills();
//       }
//   private:
//       static ListScreenNames names() {
//           ListScreenNames names;
//           names.row = "tillRow";
//           names.rowIdProperty = "tillId";
//           return names;
//       }
//       static ListRow present(const BackendRecord& till) {
//           ListRow row;
//           row.title = {till.getString("name"), "tillRowName"};
//           row.buttons = {{"deleteTillButton", trashIcon, tr("Delete Till")}};
//           return row;
//       }
//       PocketBaseService& m_service;
//   };
class ListScreen : public QWidget {
    Q_OBJECT

public:
    using Presenter = std::function<ListRow(const BackendRecord&)>;
    using RecordAction = std::function<void(const BackendRecord&)>;

    ListScreen(const QString& title, ListScreenNames names, Presenter present, QWidget* parent = nullptr);
    ~ListScreen() override;

    // --- Building ---------------------------------------------------------------------------
    // Right of the title, in the order added.
    void addHeaderButton(QAbstractButton* button);
    // A search field above the list; typing filters the rows to those whose search text (the
    // title unless the row says otherwise) contains the typed text, ignoring case.
    void setSearchField(const QString& placeholder);
    // Above the rows; the screen then scrolls as one page.
    void setFormCard(QWidget* card);
    // Between the search field (if any) and the rows, staying in place while the rows scroll.
    void addAboveList(QWidget* widget);
    // Only rows in sight get a widget (see RowListView::setLazyRows): for lists of thousands.
    void setLazyRows(bool lazy);
    // Only the records `keep` accepts are shown (besides the search); call refilter() when what
    // it accepts changes. A list whose records are all filtered out shows the no-match text.
    void setRecordFilter(std::function<bool(const BackendRecord&)> keep);
    void refilter();
    // Shown when there are no records, and (unless setNoMatchText) when the search leaves none.
    void setEmptyText(const QString& text);
    void setNoMatchText(const QString& text);
    // The error page gets a "Retry" button that emits retryRequested().
    void setRetryable(bool retryable);
    // What a click on a row's button named `buttonName` does with the row's record.
    void onButton(const QString& buttonName, RecordAction action);
    // The button named `buttonName` is made by `factory` instead of as a flat icon button.
    void setButtonFactory(const QString& buttonName, RowDelegate::ButtonFactory factory);
    // Rows can be selected; a click on a row, or Enter on the current one, does `action`.
    void onRowActivated(RecordAction action);

    // --- State ------------------------------------------------------------------------------
    const QList<BackendRecord>& records() const;
    // Shows `records` in their order, changing the rows in place, in place of the error page and
    // (unless load() or perform() runs) of the progress indicator.
    void setRecords(const QList<BackendRecord>& records);
    // Presents every row again, for when what the presenter shows changed beside the records.
    void representRows();
    // The error page, "Error: " and the message, likewise.
    void showError(const QString& message);
    // The progress indicator in place of the body, until setLoading(false) and while load() or
    // perform() runs.
    void setLoading(bool loading);
    bool isLoading() const;

    // Awaits the records under the progress indicator, then shows them or, if the task failed,
    // the error page. True when the records came.
    QCoro::Task<bool> load(QCoro::Task<QList<BackendRecord>> task);
    // Awaits an action under the progress indicator. A failure shows `failurePrefix` and the
    // error's text form as a transient message. True when the action succeeded.
    template <typename T>
    QCoro::Task<bool> perform(QCoro::Task<T> task, QString failurePrefix);

    // --- Parts, for screens that need more --------------------------------------------------
    RecordListModel* model() const { return m_model; }
    QSortFilterProxyModel* filter() const;
    RowListView* view() const { return m_view; }
    // Null until setSearchField().
    QLineEdit* searchField() const { return m_search; }

Q_SIGNALS:
    void retryRequested();

private:
    QCoro::Task<bool> performTask(QCoro::Task<void> task, QString failurePrefix);
    void applySearch(const QString& text);
    void showRowsOrEmptyText();
    void dispatchButton(const QString& recordId, const QString& buttonName);
    void activate(const QModelIndex& index);
    std::optional<BackendRecord> recordAt(const QModelIndex& index) const;

    ListScreenNames m_names;
    RecordListModel* m_model;
    class RecordFilter;
    RecordFilter* m_filter;
    RowDelegate* m_delegate;
    RowListView* m_view;
    QHash<QString, RecordAction> m_buttonActions;
    RecordAction m_rowAction;
    QString m_emptyText;
    QString m_noMatchText;

    QHBoxLayout* m_header;
    QVBoxLayout* m_layout;
    QLineEdit* m_search = nullptr;
    LoadingView* m_body;
    QStackedWidget* m_pages;
    QWidget* m_listPage;
    QVBoxLayout* m_listColumn;
    QLabel* m_empty;
    QWidget* m_errorPage;
    QLabel* m_errorText;
    QPushButton* m_retry;
};

namespace list_screen_detail {

template <typename T>
QCoro::Task<void> withoutValue(QCoro::Task<T> task) {
    co_await std::move(task);
}

}  // namespace list_screen_detail

template <typename T>
QCoro::Task<bool> ListScreen::perform(QCoro::Task<T> task, QString failurePrefix) {
    if constexpr (std::is_void_v<T>)
        return performTask(std::move(task), std::move(failurePrefix));
    else
        return performTask(list_screen_detail::withoutValue(std::move(task)), std::move(failurePrefix));
}
