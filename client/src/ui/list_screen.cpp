/*
 * Shows records as a searchable, filterable list, with an empty text, an error page and a loading
 * state. Records pass from RecordListModel, which presents them as rows, through RecordFilter to
 * RowListView; clicks travel back as record ids or filter indexes and are turned into the record
 * before a screen's action runs. m_pages holds the list at index 0 and the error page after it,
 * and m_body wraps both in the loading view. Screens set up buttons, search and filters first,
 * then call load() or setRecords().
 */
#include "ui/list_screen.h"

#include "core/async/attempt.h"
#include "ui/loading_view.h"
#include "ui/record_list_model.h"
#include "ui/row_list_view.h"
#include "ui/snack_bar.h"

#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSortFilterProxyModel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The last widget inside `container` that Tab reaches, or null.
QWidget* lastTabStopIn(QWidget* container) {
    QWidget* last = nullptr;
    // The focus chain is a ring through the whole window, so the walk ends on coming back to the
    // container, and widgets outside it are skipped below.
    for (QWidget* widget = container->nextInFocusChain(); widget && widget != container;
         widget = widget->nextInFocusChain()) {
        if (container->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus)) last = widget;
    }
    return last;
}

}  // namespace

// The search (the rows' search text contains the typed text) and the screen's own record filter.
class ListScreen::RecordFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    // Does not filter again by itself; ListScreen::setRecordFilter() calls refilter() right after.
    void setKeep(std::function<bool(const BackendRecord&)> keep) { m_keep = std::move(keep); }
    void setSearch(const QString& text) {
        m_search = text;
        refilter();
    }
    // One layout change for the view, where invalidateFilter() would announce every run of removed
    // or returning rows on its own: with thousands of rows and scattered matches the view then laid
    // itself out once per run, and one keystroke could take most of a minute.
    void refilter() { invalidate(); }

protected:
    // A row must pass both tests. The screen's filter sees the record itself, while the search
    // sees the text of the presented row. With no filter and no search, every row stays.
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override {
        if (m_keep) {
            const auto* records = static_cast<const RecordListModel*>(sourceModel());
            // Source rows and records() share their numbering, so the row is used directly as the
            // index.
            if (!m_keep(records->records().at(sourceRow))) return false;
        }
        if (m_search.isEmpty()) return true;
        const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
        return index.data(RecordListModel::SearchTextRole).toString().contains(m_search, Qt::CaseInsensitive);
    }

private:
    std::function<bool(const BackendRecord&)> m_keep;
    QString m_search;
};

// Builds the whole widget tree up front and starts in the loading state, with no records. The
// parts that not every screen needs (search field, form card, header buttons, row activation) are
// added later by their own methods, which rely on the order of the layouts made here.
ListScreen::ListScreen(const QString& title, ListScreenNames names, Presenter present, QWidget* parent)
    : QWidget(parent), m_names(std::move(names)) {
    setWindowTitle(title);

    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("screenTitle"));
    QFont titleFont = titleLabel->font();
    titleFont.setPointSize(16);
    titleFont.setBold(true);
    titleLabel->setFont(titleFont);
    // Screens inside a bar that already names them go without.
    titleLabel->setVisible(!title.isEmpty());
    m_header = new QHBoxLayout;
    m_header->setContentsMargins(16, 12, 16, 0);
    m_header->addWidget(titleLabel, 1);
    // Keeps the buttons at the right end when the title is hidden.
    m_header->addStretch(1);

    m_model = new RecordListModel(std::move(present), this);
    // The view sees only this proxy, so a row number from the view is not a row number in m_model.
    m_filter = new RecordFilter(this);
    m_filter->setSourceModel(m_model);
    m_delegate = new RowDelegate(m_names.row, m_names.rowIdProperty, this);
    m_view = new RowListView;
    m_view->setObjectName(m_names.view);
    m_view->setItemDelegate(m_delegate);
    m_view->setModel(m_filter);
    connect(m_view, &RowListView::buttonClicked, this, &ListScreen::dispatchButton);
    for (auto change : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_filter, change, this, &ListScreen::showRowsOrEmptyText);
    connect(m_filter, &QAbstractItemModel::modelReset, this, &ListScreen::showRowsOrEmptyText);
    // A new search or filter arrives as a layout change, not as inserted or removed rows, so the
    // empty text has to follow this signal as well.
    connect(m_filter, &QAbstractItemModel::layoutChanged, this, [this] { showRowsOrEmptyText(); });

    m_empty = new QLabel;
    m_empty->setObjectName(m_names.emptyText);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setTextFormat(Qt::PlainText);

    m_listPage = new QWidget;
    m_listColumn = new QVBoxLayout(m_listPage);
    m_listColumn->setContentsMargins(16, 16, 16, 16);
    m_listColumn->setSpacing(12);
    m_listColumn->addWidget(m_view, 1);
    m_listColumn->addWidget(m_empty, 1);

    m_errorText = new QLabel;
    m_errorText->setObjectName(m_names.errorText);
    m_errorText->setAlignment(Qt::AlignCenter);
    m_errorText->setWordWrap(true);
    m_errorText->setTextFormat(Qt::PlainText);
    m_retry = new QPushButton(tr("Retry"));
    m_retry->setObjectName(m_names.retry);
    connect(m_retry, &QPushButton::clicked, this, &ListScreen::retryRequested);
    m_errorPage = new QWidget;
    auto* errorColumn = new QVBoxLayout(m_errorPage);
    errorColumn->setContentsMargins(0, 0, 0, 0);
    errorColumn->addWidget(m_errorText, 1);
    errorColumn->addWidget(m_retry, 0, Qt::AlignHCenter | Qt::AlignTop);
    // Item 2 of the column, after the text and the button; setRetryable() changes its stretch by
    // that index.
    errorColumn->addStretch(0);
    // Needs the text, the button and all three items of the column, so it comes after them.
    setRetryable(false);

    m_pages = new QStackedWidget;
    m_pages->addWidget(m_listPage);
    m_pages->addWidget(m_errorPage);
    m_body = new LoadingView(m_pages, this);
    // Stays on until load(), setRecords(), showError() or setLoading() turns it off, so an empty
    // list is not taken for an answer before any records have come.
    m_body->setLoading(true);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addLayout(m_header);
    m_layout->addWidget(m_body, 1);

    showRowsOrEmptyText();
}

ListScreen::~ListScreen() = default;

void ListScreen::addHeaderButton(QAbstractButton* button) {
    // Right-aligned, also when the screen's title is hidden under the shell's title bar.
    m_header->addWidget(button, 0, Qt::AlignRight);
}

// The first call creates the field; later calls only change its placeholder.
void ListScreen::setSearchField(const QString& placeholder) {
    if (!m_search) {
        m_search = new QLineEdit(this);
        m_search->setObjectName(m_names.search);
        m_search->setClearButtonEnabled(true);
        connect(m_search, &QLineEdit::textChanged, this, &ListScreen::applySearch);
        auto* row = new QHBoxLayout;
        row->setContentsMargins(16, 8, 16, 0);
        row->addWidget(m_search);
        // Index 0 is the header, so the search sits right below it, above rows from addAboveList()
        // even when those were added first.
        m_layout->insertLayout(1, row);
        m_view->placeInTabChainAfter(m_search);
    }
    m_search->setPlaceholderText(placeholder);
}

// Call it once: afterwards the stack holds the scroll area in place of m_listPage, and this code
// looks for m_listPage in the stack.
void ListScreen::setFormCard(QWidget* card) {
    // The page scrolls as one: the card, then the rows at their full height, the empty text.
    const bool showingList = m_pages->currentWidget() == m_listPage;
    // The page must leave the stack before the scroll area takes it over. That can change the
    // current page, which is why it was noted first.
    m_pages->removeWidget(m_listPage);
    m_listColumn->insertWidget(0, card);
    m_listColumn->setStretchFactor(m_view, 0);
    m_listColumn->setStretchFactor(m_empty, 0);
    m_listColumn->addStretch();
    m_view->setFitToRows(true);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(m_names.scroll);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(m_listPage);
    // Back at index 0, where setRecords() expects the list whether or not it is wrapped in a
    // scroll area.
    m_pages->insertWidget(0, scroll);
    m_pages->setCurrentIndex(showingList ? 0 : m_pages->indexOf(m_errorPage));

    // Tab goes from the form to the page (whose arrow and page keys scroll it), then to the rows.
    if (QWidget* last = lastTabStopIn(card)) setTabOrder(last, scroll);
    m_view->placeInTabChainAfter(scroll);
}

QSortFilterProxyModel* ListScreen::filter() const {
    return m_filter;
}

// Goes directly before the body, so several widgets appear in the order in which they were added.
void ListScreen::addAboveList(QWidget* widget) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(16, 8, 16, 0);
    row->addWidget(widget);
    m_layout->insertLayout(m_layout->indexOf(m_body), row);
}

void ListScreen::setLazyRows(bool lazy) {
    m_view->setLazyRows(lazy);
}

void ListScreen::setRecordFilter(std::function<bool(const BackendRecord&)> keep) {
    m_filter->setKeep(std::move(keep));
    refilter();
}

// Screens call this when something their record filter reads has changed, because the proxy cannot
// notice that on its own.
void ListScreen::refilter() {
    m_filter->refilter();
    m_view->settle();
    showRowsOrEmptyText();
}

void ListScreen::setEmptyText(const QString& text) {
    m_emptyText = text;
    showRowsOrEmptyText();
}

void ListScreen::setNoMatchText(const QString& text) {
    m_noMatchText = text;
    showRowsOrEmptyText();
}

void ListScreen::setRetryable(bool retryable) {
    // Without the button the message sits in the middle of the page; with it, just above the
    // button, which sits just below the middle.
    m_retry->setVisible(retryable);
    m_errorText->setAlignment(retryable ? Qt::AlignHCenter | Qt::AlignBottom : Qt::AlignCenter);
    // With stretch 1 the space below the button equals the share of the text above it; with 0 the
    // text takes all the room.
    static_cast<QBoxLayout*>(m_errorPage->layout())->setStretch(2, retryable ? 1 : 0);
}

// The name is the button's object name in the row. dispatchButton() ignores a click on a name that
// has no action here.
void ListScreen::onButton(const QString& buttonName, RecordAction action) {
    m_buttonActions.insert(buttonName, std::move(action));
}

void ListScreen::setButtonFactory(const QString& buttonName, RowDelegate::ButtonFactory factory) {
    m_delegate->setButtonFactory(buttonName, std::move(factory));
}

void ListScreen::onRowActivated(RecordAction action) {
    // The signals are connected only while no action is set. Connecting again on each change would
    // run the action twice for one click.
    if (!m_rowAction) {
        m_view->setSelectionMode(QAbstractItemView::SingleSelection);
        m_view->setFocusPolicy(Qt::StrongFocus);
        connect(m_view, &QAbstractItemView::clicked, this, &ListScreen::activate);
        connect(m_view, &RowListView::rowKeyActivated, this, &ListScreen::activate);
    }
    m_rowAction = std::move(action);
}

const QList<BackendRecord>& ListScreen::records() const {
    return m_model->records();
}

void ListScreen::setRecords(const QList<BackendRecord>& records) {
    m_model->setRecords(records);
    m_view->settle();
    // By index, not by m_listPage, which is inside the scroll area once there is a form card.
    m_pages->setCurrentIndex(0);
    m_body->setLoading(false);
}

void ListScreen::representRows() {
    m_model->representAll();
    m_view->settle();
}

// Only the page changes: records() still returns what was loaded before, and the next setRecords()
// brings the list back.
void ListScreen::showError(const QString& message) {
    m_errorText->setText(tr("Error: ") + message);
    m_pages->setCurrentWidget(m_errorPage);
    m_body->setLoading(false);
}

void ListScreen::setLoading(bool loading) {
    m_body->setLoading(loading);
}

bool ListScreen::isLoading() const {
    return m_body->isLoading();
}

// True once the records are shown, false after an error or when the screen was destroyed during
// the wait.
QCoro::Task<bool> ListScreen::load(QCoro::Task<QList<BackendRecord>> task) {
    QPointer<ListScreen> self(this);
    LoadingView::Loading loading(m_body);
    // Clears the flag that the constructor set, but only after `loading` exists.
    m_body->setLoading(false);
    const Outcome<QList<BackendRecord>> records = co_await attempt(std::move(task));
    // The screen may be gone after the wait, so no member may be touched before this check.
    if (!self) co_return false;
    if (!records) {
        showError(records.errorText());
        co_return false;
    }
    setRecords(*records);
    co_return true;
}

// Unlike load(), a failure leaves the list on show and is reported in a snack bar. Success changes
// no records here, so the caller reloads if needed. The prefix is taken by value because the
// coroutine can outlive the caller's string.
QCoro::Task<bool> ListScreen::performTask(QCoro::Task<void> task, QString failurePrefix) {
    QPointer<ListScreen> self(this);
    LoadingView::Loading loading(m_body);
    const Outcome<void> done = co_await attempt(std::move(task));
    if (!self) co_return false;
    if (!done) {
        SnackBar::show(this, failurePrefix + done.errorText());
        co_return false;
    }
    co_return true;
}

void ListScreen::applySearch(const QString& text) {
    m_filter->setSearch(text);
    m_view->settle();
}

// The filtered count decides between rows and text, and the unfiltered count decides which text.
// With 5 records and no match it shows m_noMatchText, or m_emptyText if the former is not set;
// with 0 records it shows m_emptyText. When 2 of 5 match, the label gets a text but stays hidden.
void ListScreen::showRowsOrEmptyText() {
    const bool none = m_filter->rowCount() == 0;
    const bool searchLeftNone = m_model->rowCount() > 0 && !m_noMatchText.isEmpty();
    m_empty->setText(searchLeftNone ? m_noMatchText : m_emptyText);
    m_empty->setVisible(none);
    m_view->setVisible(!none);
}

// Goes by the record's id because the index belongs to the filter: its row 0 may be row 7 of
// m_model. Gives nothing for an invalid index or an id the model does not have.
std::optional<BackendRecord> ListScreen::recordAt(const QModelIndex& index) const {
    if (!index.isValid()) return std::nullopt;
    const int row = m_model->rowOf(index.data(RecordListModel::IdRole).toString());
    if (row < 0) return std::nullopt;
    return m_model->records().at(row);
}

void ListScreen::dispatchButton(const QString& recordId, const QString& buttonName) {
    const auto action = m_buttonActions.constFind(buttonName);
    const int row = m_model->rowOf(recordId);
    // The record may have left the model since the row was drawn, and a button may have no action;
    // both are ignored.
    if (action == m_buttonActions.cend() || row < 0) return;
    // Copies: the action may change the list, or the actions.
    const RecordAction act = *action;
    const BackendRecord record = m_model->records().at(row);
    act(record);
}

// Serves both the mouse and the keyboard. recordAt() returns a copy, so the action may replace the
// records while it uses its argument.
void ListScreen::activate(const QModelIndex& index) {
    if (!m_rowAction) return;
    if (const std::optional<BackendRecord> record = recordAt(index)) m_rowAction(*record);
}
