/*
 * Makes the styled pieces that report screens are put together from: a card with one large figure,
 * section headings, selectable labels and the currency text for chart axes. The card builds its
 * labels in the constructor and keeps pointers to the value and the caption; its setters write to
 * those labels and its getters read them back, so the labels themselves are the only store of the
 * texts. Font sizes are set relative to the widget's default font, and a colour passed in goes
 * through Theme::readableOn against white before it is used.
 */
#include "features/reports/report_widgets.h"

#include "providers/auth_provider.h"
#include "ui/form_helpers.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

SummaryCard::SummaryCard(const QString& objectName, Icon icon, const QString& title, QColor color,
                         QWidget* parent)
    : QFrame(parent) {
    setObjectName(objectName);
    setStyleSheet(cardStyleSheet(objectName));
    // An invalid QColor, the default argument, means no colour was asked for: the icon then takes
    // the primary colour, the title the palette's text colour, and the value gets no colour of its
    // own.
    const QColor ink = color.isValid() ? Theme::readableOn(color, Qt::white) : Theme::primary();

    auto* iconLabel = new QLabel(this);
    iconLabel->setPixmap(Icons::named(icon, ink).pixmap(24, 24));
    auto* titleLabel = new QLabel(title, this);
    // The labels' names grow from the card's own, so "costCard" gives "costCardTitle",
    // "costCardValue" and "costCardCaption".
    titleLabel->setObjectName(objectName + QStringLiteral("Title"));
    titleLabel->setStyleSheet(
        QStringLiteral("color: %1;").arg(color.isValid() ? ink.name() : QStringLiteral("palette(text)")));
    QFont titleFont = titleLabel->font();
    titleFont.setWeight(QFont::DemiBold);
    titleLabel->setFont(titleFont);

    m_value = new QLabel(this);
    m_value->setObjectName(objectName + QStringLiteral("Value"));
    m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont valueFont = m_value->font();
    valueFont.setPointSize(valueFont.pointSize() + 8);
    valueFont.setBold(true);
    m_value->setFont(valueFont);
    if (color.isValid()) m_value->setStyleSheet(QStringLiteral("color: %1;").arg(ink.name()));

    m_caption = new QLabel(this);
    m_caption->setObjectName(objectName + QStringLiteral("Caption"));
    QFont captionFont = m_caption->font();
    // One point smaller than the default but not below 7: 9 gives 8, and 7 stays 7.
    captionFont.setPointSize(std::max(7, captionFont.pointSize() - 1));
    m_caption->setFont(captionFont);
    m_caption->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::secondaryText().name()));
    // Hidden until setCaption brings a text, so a card without a caption leaves no gap under its
    // value.
    m_caption->hide();

    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    top->addWidget(iconLabel);
    top->addWidget(titleLabel, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(6);
    layout->addLayout(top);
    layout->addWidget(m_value);
    layout->addWidget(m_caption);
    // Cards share out the width, but keep the height of their contents when the page has room to
    // spare.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SummaryCard::setValue(const QString& value) {
    m_value->setText(value);
}

// An empty caption hides the label again, which also gives its space back.
void SummaryCard::setCaption(const QString& caption) {
    m_caption->setText(caption);
    m_caption->setVisible(!caption.isEmpty());
}

QString SummaryCard::value() const {
    return m_value->text();
}

QString SummaryCard::caption() const {
    return m_caption->text();
}

QLabel* makeSectionHeading(const QString& text, const QString& objectName, QWidget* parent, QColor color) {
    auto* heading = new QLabel(text, parent);
    heading->setObjectName(objectName);
    QFont font = heading->font();
    font.setPointSize(font.pointSize() + 4);
    font.setBold(true);
    heading->setFont(font);
    if (color.isValid())
        heading->setStyleSheet(QStringLiteral("color: %1;").arg(Theme::readableOn(color, Qt::white).name()));
    return heading;
}

QLabel* makeTextLabel(const QString& text, const QString& objectName, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    // Plain text keeps names and figures that contain markup characters from being read as rich
    // text.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// An empty symbol or code counts the same as one that is not set, so the result is not blank for
// either reason.
QString currencyLabel(const AuthProvider& auth) {
    if (const auto& symbol = auth.currencySymbol(); symbol && !symbol->isEmpty()) return *symbol;
    if (const auto& code = auth.currencyCode(); code && !code->isEmpty()) return *code;
    return QStringLiteral("KES");
}
