/*
 * Draws itself as a closed combo box but opens a date picker instead of a list. A mouse click or
 * an opening key leads to pick(), which awaits the dialog and hands the result to setDate(), where
 * the limits are applied and dateChanged is emitted only for a real change. Painting and size
 * calculation share initStyleOption().
 */
#include "ui/date_field.h"

#include "ui/date_picker_dialog.h"
#include "ui/icons.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QStyleOptionComboBox>
#include <QStylePainter>

DateField::DateField(QWidget* parent)
    : QWidget(parent),
      m_placeholder(tr("Tap to select")),
      m_icon(Icons::named(Icon::Calendar, palette().color(QPalette::Highlight))) {
    setObjectName(QStringLiteral("dateField"));
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
}

void DateField::setDateRange(QDate earliest, QDate latest) {
    // A reversed range shrinks to one day: earliest 10 May with latest 3 May leaves only 10 May.
    if (earliest.isValid() && latest.isValid() && latest < earliest) latest = earliest;
    m_earliest = earliest;
    m_latest = latest;
    // Runs the present date through the new limits; dateChanged follows if that alters it.
    setDate(m_date);
}

void DateField::setDate(QDate date) {
    date = clampDate(date, m_earliest, m_latest);
    if (date == m_date) return;
    m_date = date;
    update();
    Q_EMIT dateChanged(m_date);
}

void DateField::setPlaceholderText(const QString& text) {
    m_placeholder = text;
    updateGeometry();
    update();
}

void DateField::setDisplayFormat(const QString& format) {
    m_format = format;
    updateGeometry();
    update();
}

QString DateField::text() const {
    return m_date.isValid() ? m_date.toString(m_format) : m_placeholder;
}

QCoro::Task<> DateField::pick() {
    QPointer<DateField> self(this);
    // m_initial only decides where the dialog opens; it does not become the field's date by
    // itself.
    const QDate start = m_date.isValid() ? m_date : m_initial;
    const std::optional<QDate> picked =
        co_await DatePickerDialog::pickAsync(this, start, m_earliest, m_latest);
    if (!self || !picked) co_return;
    setDate(*picked);
    // Sent even when the user picks the day already set, where setDate() returns without a signal.
    Q_EMIT datePicked(m_date);
}

void DateField::initStyleOption(QStyleOptionComboBox* option) const {
    option->initFrom(this);
    option->editable = false;
    option->frame = true;
    option->currentText = text();
    option->currentIcon = m_icon;
    option->iconSize = QSize(16, 16);
    option->subControls = QStyle::SC_All;
    if (m_pressed) option->state |= QStyle::State_Sunken;
}

QSize DateField::sizeHint() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QFontMetrics metrics = fontMetrics();
    // Measures the placeholder and a sample date with two-digit day and month, not the current
    // text, so the field keeps its size when the date changes.
    const int textWidth = std::max(metrics.horizontalAdvance(m_placeholder),
                                   metrics.horizontalAdvance(QDate(2000, 12, 30).toString(m_format)));
    const QSize content(option.iconSize.width() + 4 + textWidth,
                        std::max(metrics.height(), option.iconSize.height()));
    return style()->sizeFromContents(QStyle::CT_ComboBox, &option, content, this);
}

QSize DateField::minimumSizeHint() const {
    return sizeHint();
}

void DateField::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    // Drawn before the palette is altered below, so the hint colour reaches the label but not the
    // frame and arrow.
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // The placeholder reads as a hint, as in a drop-down without a choice.
    if (!m_date.isValid()) {
        const QColor hint = palette().color(QPalette::PlaceholderText);
        option.palette.setColor(QPalette::ButtonText, hint);
        option.palette.setColor(QPalette::Text, hint);
    }
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void DateField::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    m_pressed = true;
    update();
}

void DateField::mouseReleaseEvent(QMouseEvent* event) {
    // A release counts only if the press began on this field.
    if (event->button() != Qt::LeftButton || !m_pressed) return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    update();
    // Letting go outside the field cancels the click, as with a button. The pressed state is
    // already cleared, so the field does not look sunken behind the dialog.
    if (rect().contains(event->position().toPoint())) pick();
}

void DateField::keyPressEvent(QKeyEvent* event) {
    // Down opens the picker only together with Alt; on its own it goes to the base class like
    // other keys.
    const bool opens = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
                       event->key() == Qt::Key_Enter || event->key() == Qt::Key_F4 ||
                       (event->key() == Qt::Key_Down && event->modifiers() & Qt::AltModifier);
    if (!opens) return QWidget::keyPressEvent(event);
    pick();
}
