/*
 * Draws a count badge over an ordinary tool button: setCount() stores the number and asks for a
 * repaint, and paintEvent() lets the base class draw the button before the badge goes on top.
 */
#include "ui/badge_button.h"

#include "ui/theme.h"

#include <QPainter>

BadgeButton::BadgeButton(QWidget* parent) : QToolButton(parent) {}

QString BadgeButton::badgeText() const {
    return m_count > 0 ? QString::number(m_count) : QString();
}

void BadgeButton::setCount(qint64 count) {
    if (count == m_count) return;
    m_count = count;
    setAccessibleDescription(badgeText());
    update();
}

void BadgeButton::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    const QString text = badgeText();
    if (text.isEmpty()) return;

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont small = font();
    small.setPixelSize(10);
    small.setBold(true);
    painter.setFont(small);
    const QFontMetrics metrics(small);
    const int height = 16;
    // Never narrower than it is high: text 6 px wide gives max(16, 14) = 16, a circle; 18 px gives
    // 26, a pill.
    const int width = qMax(height, metrics.horizontalAdvance(text) + 8);
    const QRect badge(this->width() - width - 1, 1, width, height);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::danger());
    painter.drawRoundedRect(badge, height / 2.0, height / 2.0);
    painter.setPen(Qt::white);
    painter.drawText(badge, Qt::AlignCenter, text);
}
