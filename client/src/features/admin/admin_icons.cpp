/*
 * Paints small icons in a given colour on a transparent 48×48 pixmap. The public functions pass
 * their shapes to drawn() as a callback; it prepares the painter, runs the callback at once and
 * wraps the pixmap in a QIcon. The callbacks can therefore capture by reference, and their pen and
 * brush changes end with the icon.
 */
#include "features/admin/admin_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace AdminIcons {
namespace {

constexpr int kSize = 48;

// Draws on a 48×48 canvas with a round 4-pixel pen of `color`.
QIcon drawn(const QColor& color, const std::function<void(QPainter&)>& draw) {
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    draw(painter);
    return QIcon(pixmap);
}

}  // namespace

QIcon person(const QColor& color) {
    return drawn(color, [&](QPainter& p) {
        p.setBrush(color);
        p.drawEllipse(QPointF(24, 16), 9, 9);
        QPainterPath body;
        body.moveTo(8, 42);
        // The control points at y 28 only pull the curve: it peaks at (24, 31.5), below the
        // circle, which ends at y 25.
        body.cubicTo(8, 28, 40, 28, 40, 42);
        body.closeSubpath();
        p.drawPath(body);
    });
}

QIcon store(const QColor& color, bool outlined) {
    return drawn(color, [&](QPainter& p) {
        if (!outlined) p.setBrush(color);
        p.drawRect(QRectF(10, 22, 28, 18));
        p.drawPolygon(QPolygonF({QPointF(6, 20), QPointF(12, 8), QPointF(36, 8), QPointF(42, 20)}));
        // On the filled shape the inner rectangle is white so that it stands out; in the outlined
        // one it is only a line in `color`.
        p.setBrush(outlined ? QBrush(Qt::NoBrush) : QBrush(Qt::white));
        p.setPen(QPen(outlined ? color : QColor(Qt::white), 3));
        p.drawRect(QRectF(20, 28, 8, 12));
    });
}

QIcon lockReset(const QColor& color) {
    return drawn(color, [&](QPainter& p) {
        // Angles are in sixteenths of a degree, counterclockwise from three o'clock. From 100°
        // through 300° the arc ends at 40°, leaving a 60° gap at the upper right.
        p.drawArc(QRectF(6, 6, 36, 36), 100 * 16, 300 * 16);
        p.drawLine(QPointF(17, 4), QPointF(19, 10));
        p.drawLine(QPointF(19, 10), QPointF(13, 12));
        p.setBrush(color);
        p.drawRect(QRectF(17, 23, 14, 10));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(19, 15, 10, 12), 0, 180 * 16);
    });
}

QIcon trash(const QColor& color) {
    return drawn(color, [&](QPainter& p) {
        p.drawLine(QPointF(10, 12), QPointF(38, 12));
        p.drawLine(QPointF(19, 6), QPointF(29, 6));
        p.drawRect(QRectF(14, 16, 20, 26));
        p.drawLine(QPointF(21, 21), QPointF(21, 37));
        p.drawLine(QPointF(27, 21), QPointF(27, 37));
    });
}

QIcon refresh(const QColor& color) {
    return drawn(color, [&](QPainter& p) {
        // Runs from 30° to 330°, so the gap is centred on three o'clock. The triangle below covers
        // the arc's start, near (38, 16).
        p.drawArc(QRectF(8, 8, 32, 32), 30 * 16, 300 * 16);
        p.setBrush(color);
        p.drawPolygon(QPolygonF({QPointF(38, 4), QPointF(40, 18), QPointF(27, 15)}));
    });
}

QIcon image(const QColor& color) {
    return drawn(color, [&](QPainter& p) {
        p.drawRoundedRect(QRectF(6, 8, 36, 32), 4, 4);
        p.drawPolyline(QPolygonF({QPointF(8, 36), QPointF(20, 22), QPointF(28, 30), QPointF(33, 25), QPointF(40, 34)}));
        p.setBrush(color);
        p.drawEllipse(QPointF(32, 17), 3, 3);
    });
}

}  // namespace AdminIcons
