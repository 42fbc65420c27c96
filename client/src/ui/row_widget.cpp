/*
 * Shows one record as a card and refits the same widgets to each new one. setRow() stores the row
 * and hands its parts to showText(), setLines() and setButtons(), which reuse the labels and
 * buttons they can. A click is reported with the record id and button name, after which the button
 * is put back to the state stored in m_row. That relies on m_buttons and m_row.buttons having the
 * same order.
 */
#include "ui/row_widget.h"

#include "ui/elided_label.h"
#include "ui/form_helpers.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

constexpr int kLeadingGap = 8;

void showText(QLabel* label, const RowText& text) {
    label->setText(text.text);
    label->setObjectName(text.objectName);
    // With no colour and no bold the style stays empty, which clears what an earlier record left
    // on a reused label.
    QString style;
    if (text.color.isValid()) style += QStringLiteral("color: %1;").arg(text.color.name());
    if (text.bold) style += QStringLiteral("font-weight: bold;");
    label->setStyleSheet(style);
}

QLabel* makeTextLabel(QWidget* parent) {
    return new ElidedLabel(parent);
}

}  // namespace

RowWidget::RowWidget(const QString& objectName, const QByteArray& idProperty, ButtonMaker makeButton,
                     QWidget* parent)
    : QFrame(parent), m_idProperty(idProperty), m_makeButton(std::move(makeButton)) {
    // The name comes first, because setSelected() builds the card's style sheet from it.
    setObjectName(objectName);
    setSelected(false);

    m_leading = new QLabel(this);
    m_title = makeTextLabel(this);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_detail = new QLabel(this);
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_detail->hide();

    m_texts = new QVBoxLayout;
    m_texts->setSpacing(2);
    m_texts->addWidget(m_title);
    m_leadingGap = new QSpacerItem(kLeadingGap, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(12, 8, 8, 8);
    m_layout->addWidget(m_leading);
    m_layout->addSpacerItem(m_leadingGap);
    // The stretch gives the texts the spare width and keeps the detail and buttons at the right
    // edge.
    m_layout->addLayout(m_texts, 1);
    m_layout->addWidget(m_detail);
}

void RowWidget::setRow(const QString& recordId, const ListRow& row) {
    m_recordId = recordId;
    m_row = row;
    setProperty(m_idProperty.constData(), recordId);

    m_leading->setPixmap(row.leading);
    m_leading->setObjectName(row.leadingName);
    m_leading->setVisible(!row.leading.isNull());
    // A spacer cannot be hidden, so it shrinks to 0 when there is no picture. The new size counts
    // only after the layout is invalidated, at the end of this method.
    m_leadingGap->changeSize(row.leading.isNull() ? 0 : kLeadingGap, 0, QSizePolicy::Fixed,
                             QSizePolicy::Minimum);
    m_layout->setAlignment(m_leading, row.leadingAlignment);

    showText(m_title, row.title);
    setLines(row.lines);
    showText(m_detail, row.detail);
    m_detail->setVisible(!row.detail.text.isEmpty());
    setButtons(row.buttons);
    m_layout->invalidate();
}

void RowWidget::setSelected(bool selected) {
    setStyleSheet(selected ? cardStyleSheet(objectName(), Theme::primary()) : cardStyleSheet(objectName()));
}

void RowWidget::setLines(const QList<RowText>& lines) {
    while (m_lines.size() > lines.size()) delete m_lines.takeLast();
    while (m_lines.size() < lines.size()) {
        QLabel* label = makeTextLabel(this);
        m_texts->addWidget(label);
        m_lines.append(label);
    }
    for (int i = 0; i < lines.size(); ++i) showText(m_lines.at(i), lines.at(i));
}

void RowWidget::setButtons(const QList<RowButton>& buttons) {
    int kept = 0;
    // Only the matching buttons at the front are kept. Going from edit, delete to edit, share,
    // delete keeps edit and makes the other two anew: new buttons are added at the end of the
    // layout, so keeping the old delete would put it before share.
    while (kept < qMin(buttons.size(), m_buttons.size()) &&
           m_buttons.at(kept)->objectName() == buttons.at(kept).objectName)
        ++kept;
    // A button may be the one whose click led here: let it finish its click before it goes.
    while (m_buttons.size() > kept) {
        QAbstractButton* button = m_buttons.takeLast();
        m_layout->removeWidget(button);
        // Deletion waits for the event loop, so the button is hidden to leave the card now.
        button->hide();
        button->deleteLater();
    }
    for (int i = kept; i < buttons.size(); ++i) {
        const QString name = buttons.at(i).objectName;
        QAbstractButton* button = m_makeButton(name, this);
        button->setObjectName(name);
        // Tab reaches it; a click does not take the focus from where the user types (a search
        // field, a form above the list).
        button->setFocusPolicy(Qt::TabFocus);
        // Only the name is captured; the record id is read at the click, so a kept button reports
        // the record now shown.
        connect(button, &QAbstractButton::clicked, this, [this, name] { onButtonClicked(name); });
        m_layout->addWidget(button);
        m_buttons.append(button);
    }
    for (int i = 0; i < buttons.size(); ++i) {
        const RowButton& spec = buttons.at(i);
        QAbstractButton* button = m_buttons.at(i);
        // An empty icon or text leaves what the button already has, such as what its maker gave
        // it.
        if (!spec.icon.isNull()) button->setIcon(spec.icon);
        if (!spec.text.isEmpty()) button->setText(spec.text);
        button->setToolTip(spec.toolTip);
        button->setCheckable(spec.checked.has_value());
        // setChecked() does not emit clicked(), so updating a row never reports a button click.
        if (spec.checked) button->setChecked(*spec.checked);
    }
}

void RowWidget::onButtonClicked(const QString& name) {
    // A slot may delete this row while the signal is being emitted; the pointer is then null and
    // no member is touched.
    QPointer<RowWidget> self(this);
    Q_EMIT buttonClicked(m_recordId, name);
    if (self) showStoredState(name);
}

// A click flips an on/off button at once; what it shows is the record's state, which only a new
// record changes.
void RowWidget::showStoredState(const QString& name) {
    // A switch stored as off turns on when clicked and goes back to off here. If a slot has
    // already called setRow() with the new state, m_row holds that state and the switch stays on.
    for (int i = 0; i < m_buttons.size() && i < m_row.buttons.size(); ++i) {
        const RowButton& spec = m_row.buttons.at(i);
        if (spec.objectName == name && spec.checked) m_buttons.at(i)->setChecked(*spec.checked);
    }
}
