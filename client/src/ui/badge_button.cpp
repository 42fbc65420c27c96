#include "ui/badge_button.h"

#include "ui/theme.h"

#include <QKeyEvent>
#include <QPainter>

BadgeButton::BadgeButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setIconSize(QSize(24, 24));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void BadgeButton::setCount(qint64 count) {
    if (count == m_count) return;
    m_count = count;
    update();
}

QString BadgeButton::badgeText() const {
    return m_count > 0 ? QString::number(m_count) : QString();
}

QSize BadgeButton::sizeHint() const {
    // Room for the badge beside the icon.
    return QToolButton::sizeHint() + QSize(10, 6);
}

void BadgeButton::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    const QString text = badgeText();
    if (text.isEmpty()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(10);
    font.setBold(true);
    painter.setFont(font);
    const int textWidth = painter.fontMetrics().horizontalAdvance(text);
    const int height = 16;
    const int width = qMax(height, textWidth + 8);
    const QRect badge(this->width() - width - 1, 1, width, height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::danger());
    painter.drawRoundedRect(badge, height / 2.0, height / 2.0);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, text);
}

void BadgeButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QToolButton::keyPressEvent(event);
}
