/*
 * Paints a 48 by 48 eye in one fixed grey on a transparent pixmap, adding a slash when the text is
 * hidden.
 */
#include "features/auth/eye_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

QIcon eyeIcon(bool textHidden) {
    constexpr int size = 48;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x61, 0x61, 0x61), 4, Qt::SolidLine, Qt::RoundCap));

    QPainterPath outline;
    outline.moveTo(4, 24);
    // A quadratic curve gets only halfway to its control point: aimed at y 2 from y 24, the lid
    // peaks at y 13.
    outline.quadTo(24, 2, 44, 24);
    outline.quadTo(24, 46, 4, 24);
    painter.drawPath(outline);
    painter.setBrush(QColor(0x61, 0x61, 0x61));
    painter.drawEllipse(QPointF(24, 24), 6, 6);
    if (textHidden) painter.drawLine(8, 42, 40, 6);
    painter.end();
    return QIcon(pixmap);
}
