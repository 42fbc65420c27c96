/*
 * Replaces the combo box's own pop-up with a frame that holds a search field above a list. The
 * combo's model reaches the list through a filter proxy, so a list row is a proxy row and must be
 * mapped back before it serves as a combo index. The pop-up is built once, on first use, and the
 * methods that work on its parts rely on that having happened. Keyboard focus stays in the search
 * field, whose key presses are turned into moves of the list's current row.
 */
#include "ui/searchable_drop_down.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

#include <algorithm>

SearchableDropDown::SearchableDropDown(QWidget* parent) : QComboBox(parent) {
    setObjectName(QStringLiteral("searchableDropDown"));
    // The size hint follows the minimum contents length, so one long item does not widen the
    // closed box.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(16);
}

void SearchableDropDown::setSearchPlaceholderText(const QString& text) {
    m_searchPlaceholder = text;
    // Before the pop-up exists the text is only stored; ensurePopup() applies it later.
    if (m_search) m_search->setPlaceholderText(text);
}

QWidget* SearchableDropDown::popup() {
    ensurePopup();
    return m_popup;
}

QLineEdit* SearchableDropDown::searchBox() {
    ensurePopup();
    return m_search;
}

QListView* SearchableDropDown::listView() {
    ensurePopup();
    return m_list;
}

bool SearchableDropDown::isPopupVisible() const {
    return m_popup && m_popup->isVisible();
}

void SearchableDropDown::showPopup() {
    ensurePopup();
    // Set at each opening, because setModel() may have replaced the model since the last one.
    m_filter->setSourceModel(model());
    m_search->clear();
    // Must follow clear(): clearing old text runs the textChanged handler, which selects row 0.
    // With no filter text, proxy rows equal combo rows, so currentIndex() fits as it is; -1
    // (nothing chosen) becomes row 0.
    selectRow(std::max(currentIndex(), 0));
    placePopup();
    m_popup->show();
    m_popup->raise();
    m_popup->activateWindow();
    m_search->setFocus(Qt::PopupFocusReason);
}

void SearchableDropDown::hidePopup() {
    if (m_popup) m_popup->hide();
}

void SearchableDropDown::ensurePopup() {
    if (m_popup) return;

    m_popup = new QFrame(this, Qt::Popup);
    m_popup->setObjectName(QStringLiteral("dropDownPopup"));
    static_cast<QFrame*>(m_popup)->setFrameShape(QFrame::StyledPanel);
    // Clicking the drop-down while the pop-up is open only closes it.
    m_popup->setAttribute(Qt::WA_NoMouseReplay);

    m_search = new QLineEdit(m_popup);
    m_search->setObjectName(QStringLiteral("dropDownSearch"));
    m_search->setPlaceholderText(m_searchPlaceholder);
    m_search->setClearButtonEnabled(true);
    // Lets eventFilter() see key presses before the search field uses them.
    m_search->installEventFilter(this);

    m_filter = new QSortFilterProxyModel(this);
    m_filter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_filter->setFilterKeyColumn(modelColumn());

    m_list = new QListView(m_popup);
    m_list->setObjectName(QStringLiteral("dropDownList"));
    m_list->setModel(m_filter);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setUniformItemSizes(true);
    // Focus given to the list lands in the search field, so typing goes on working after a click
    // there.
    m_list->setFocusProxy(m_search);

    auto* layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(6);
    layout->addWidget(m_search);
    layout->addWidget(m_list);

    // A fixed-string filter matches the items that contain the text.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_filter->setFilterFixedString(text);
        // The former current row may be filtered out, so the first match becomes current and Enter
        // takes it.
        selectRow(0);
    });
    connect(m_list, &QListView::clicked, this, &SearchableDropDown::choose);
    connect(m_list, &QListView::activated, this, &SearchableDropDown::choose);
}

bool SearchableDropDown::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_search || event->type() != QEvent::KeyPress)
        return QComboBox::eventFilter(watched, event);

    const auto* key = static_cast<QKeyEvent*>(event);
    // The row is -1 when nothing matches. Down then asks for min(0, -1) = -1 and selectRow()
    // ignores it; on the last of 4 rows it asks for min(4, 3) = 3 and stays.
    const int row = m_list->currentIndex().row();
    switch (key->key()) {
        case Qt::Key_Down:
            selectRow(std::min(row + 1, m_filter->rowCount() - 1));
            return true;
        case Qt::Key_Up:
            selectRow(std::max(row - 1, 0));
            return true;
        case Qt::Key_PageDown:
        case Qt::Key_PageUp:
            QCoreApplication::sendEvent(m_list, event);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (m_list->currentIndex().isValid()) choose(m_list->currentIndex());
            // Enter is consumed even without a match, which leaves the pop-up open.
            return true;
        case Qt::Key_Escape:
            hidePopup();
            return true;
        default:
            return QComboBox::eventFilter(watched, event);
    }
}

void SearchableDropDown::choose(const QModelIndex& filteredIndex) {
    // With Apple, Banana and Cherry narrowed by "ch", Cherry is list row 0 but combo row 2.
    const QModelIndex sourceIndex = m_filter->mapToSource(filteredIndex);
    if (!sourceIndex.isValid()) return;
    hidePopup();
    setCurrentIndex(sourceIndex.row());
    // setCurrentIndex() does not emit the activated signals, so they are sent by hand, also when
    // the index stays the same.
    Q_EMIT activated(sourceIndex.row());
    Q_EMIT textActivated(currentText());
    Q_EMIT itemChosen(currentText());
}

void SearchableDropDown::selectRow(int row) {
    // Also protects the clamp below, whose upper bound would be -1 for an empty list.
    if (m_filter->rowCount() == 0) return;
    const QModelIndex index = m_filter->index(std::clamp(row, 0, m_filter->rowCount() - 1), modelColumn());
    m_list->setCurrentIndex(index);
    m_list->scrollTo(index);
}

void SearchableDropDown::placePopup() {
    // sizeHintForRow() gives -1 for an empty list; the font height then stands in.
    const int rowHeight = std::max(m_list->sizeHintForRow(0), fontMetrics().height() + 4);
    const int listHeight = rowHeight * std::max<int>(count(), 1) + 2 * m_list->frameWidth();
    const QMargins margins = m_popup->layout()->contentsMargins();
    const int chrome =
        margins.top() + margins.bottom() + m_popup->layout()->spacing() + m_search->sizeHint().height();
    // With 20-pixel rows, a 1-pixel frame and 42 pixels of chrome, 5 items give 144; 30 items
    // would give 644, so the pop-up stops at 350 and the list scrolls.
    const int height = std::min(kMaxPopupHeight, chrome + listHeight);
    const int width = std::max(this->width(), 240);

    QPoint topLeft = mapToGlobal(QPoint(0, this->height()));
    if (const QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        // No room below: the pop-up's bottom edge moves to the box's top edge.
        if (topLeft.y() + height > available.bottom()) topLeft.setY(mapToGlobal(QPoint(0, 0)).y() - height);
        // The inner max keeps the upper bound from falling below the lower one when the pop-up is
        // wider than the screen.
        topLeft.setX(
            std::clamp(topLeft.x(), available.left(), std::max(available.left(), available.right() - width)));
        topLeft.setY(std::max(topLeft.y(), available.top()));
    }
    m_popup->setGeometry(QRect(topLeft, QSize(width, height)));
}
