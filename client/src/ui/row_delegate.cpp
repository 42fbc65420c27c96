/*
 * Makes, fills, places and measures the widgets that stand over a view's items. createEditor()
 * builds one and setEditorData() fills it from the model's id and row roles. sizeHint() asks a
 * row's own widget if it has one, and otherwise measures through a spare widget and remembers the
 * height by shape. The gap added to the height there is taken off again in updateEditorGeometry(),
 * so the two must change together.
 */
#include "ui/row_delegate.h"

#include "ui/record_list_model.h"

#include <QAbstractItemView>
#include <QPushButton>

RowDelegate::RowDelegate(const QString& rowObjectName, const QByteArray& idProperty, QObject* parent)
    : QStyledItemDelegate(parent), m_rowObjectName(rowObjectName), m_idProperty(idProperty) {}

RowDelegate::~RowDelegate() = default;

// Looked up when a button is made: buttons already in a row stay as they are, and a second factory
// for the same name replaces the first.
void RowDelegate::setButtonFactory(const QString& buttonName, ButtonFactory factory) {
    m_factories.insert(buttonName, std::move(factory));
}

QAbstractButton* RowDelegate::makeButton(const QString& name, QWidget* parent) const {
    if (const auto factory = m_factories.constFind(name); factory != m_factories.cend())
        return (*factory)(parent);
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    // Return on the focused button presses it, as Space does.
    button->setAutoDefault(true);
    button->setIconSize(QSize(22, 22));
    button->setFixedSize(36, 36);
    return button;
}

// The row keeps a callback into this delegate, so it must not need new buttons once the delegate
// is gone.
RowWidget* RowDelegate::makeRow(QWidget* parent) const {
    return new RowWidget(
        m_rowObjectName, m_idProperty,
        [this](const QString& name, QWidget* rowParent) { return makeButton(name, rowParent); }, parent);
}

QWidget* RowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
    return makeRow(parent);
}

void RowDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    if (auto* row = qobject_cast<RowWidget*>(editor))
        row->setRow(index.data(RecordListModel::IdRole).toString(),
                    index.data(RecordListModel::RowRole).value<ListRow>());
}

void RowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                       const QModelIndex&) const {
    // As wide as the view shows, whatever width the items were laid out with.
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // In a viewport 400 wide, an item starting at 10 gets a widget 390 wide.
    const int width = view ? view->viewport()->width() - option.rect.left() : option.rect.width();
    editor->setGeometry(option.rect.left(), option.rect.top(), width, option.rect.height() - kRowGap);
}

void RowDelegate::destroyEditor(QWidget* editor, const QModelIndex&) const {
    // Out of the screen at once (nothing finds a row that left), deleted once its events are done.
    editor->hide();
    editor->setParent(nullptr);
    editor->deleteLater();
}

namespace {

// A 24x24 picture, a one-line title, no detail, one button "edit" and two one-line texts give
// "24x24:0:-1:1:2,0,0,edit". The -1 keeps a missing detail apart from a one-line one, which counts
// 0 line breaks.
QString shapeOf(const ListRow& row) {
    const auto lineCount = [](const RowText& text) { return text.text.count(QLatin1Char('\n')); };
    QString shape = QStringLiteral("%1x%2:%3:%4:%5:%6")
                        .arg(row.leading.width())
                        .arg(row.leading.height())
                        .arg(lineCount(row.title))
                        .arg(row.detail.text.isEmpty() ? -1 : lineCount(row.detail))
                        .arg(row.buttons.size())
                        .arg(row.lines.size());
    for (const RowText& line : row.lines) shape += QLatin1Char(',') + QString::number(lineCount(line));
    for (const RowButton& button : row.buttons) shape += QLatin1Char(',') + button.objectName;
    return shape;
}

}  // namespace

QSize RowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (QWidget* row = view ? view->indexWidget(index) : nullptr) {
        // Style sheet fonts must be applied before the height is read.
        row->ensurePolished();
        return QSize(1, row->sizeHint().height() + kRowGap);
    }
    const QString shape = shapeOf(index.data(RecordListModel::RowRole).value<ListRow>());
    // Entries stay as long as the delegate, so anything else that comes to affect a row's height
    // must go into shapeOf().
    if (const auto known = m_heights.constFind(shape); known != m_heights.cend()) return QSize(1, *known);
    if (!m_measure) m_measure.reset(makeRow(nullptr));
    setEditorData(m_measure.get(), index);
    m_measure->ensurePolished();
    const int height = m_measure->sizeHint().height() + kRowGap;
    m_heights.insert(shape, height);
    return QSize(1, height);
}
