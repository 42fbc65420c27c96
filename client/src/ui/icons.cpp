#include "ui/icons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

#include <functional>

namespace Icons {
namespace {

using Drawing = std::function<void(QPainter&, const QColor&)>;

// Draws on a square canvas of `size` pixels with a round 4-pixel pen of `color`.
QIcon drawn(const QColor& color, const Drawing& draw, int size = 48) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    draw(painter, color);
    painter.end();
    return QIcon(pixmap);
}

void back(QPainter& p, const QColor&) {
    p.drawLine(QPointF(8, 24), QPointF(40, 24));
    p.drawPolyline(QList<QPointF>{{22, 10}, {8, 24}, {22, 38}});
}

// A door frame with an arrow leaving it.
void logOut(QPainter& p, const QColor&) {
    p.drawPolyline(QList<QPointF>{{26, 8}, {8, 8}, {8, 40}, {26, 40}});
    p.drawLine(QPointF(18, 24), QPointF(42, 24));
    p.drawPolyline(QList<QPointF>{{34, 16}, {42, 24}, {34, 32}});
}

void person(QPainter& p, const QColor& color) {
    p.setBrush(color);
    p.drawEllipse(QPointF(24, 16), 9, 9);
    QPainterPath body;
    body.moveTo(8, 42);
    body.cubicTo(8, 28, 40, 28, 40, 42);
    body.closeSubpath();
    p.drawPath(body);
}

void store(QPainter& p, const QColor& color, bool outlined) {
    if (!outlined) p.setBrush(color);
    p.drawRect(QRectF(10, 22, 28, 18));
    p.drawPolygon(QPolygonF({QPointF(6, 20), QPointF(12, 8), QPointF(36, 8), QPointF(42, 20)}));
    p.setBrush(outlined ? QBrush(Qt::NoBrush) : QBrush(Qt::white));
    p.setPen(QPen(outlined ? color : QColor(Qt::white), 3));
    p.drawRect(QRectF(20, 28, 8, 12));
}

// A circling arrow around a padlock.
void resetPassword(QPainter& p, const QColor& color) {
    p.drawArc(QRectF(6, 6, 36, 36), 100 * 16, 300 * 16);
    p.drawLine(QPointF(17, 4), QPointF(19, 10));
    p.drawLine(QPointF(19, 10), QPointF(13, 12));
    p.setBrush(color);
    p.drawRect(QRectF(17, 23, 14, 10));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(19, 15, 10, 12), 0, 180 * 16);
}

// A waste bin.
void trash(QPainter& p, const QColor&) {
    p.drawLine(QPointF(10, 12), QPointF(38, 12));
    p.drawLine(QPointF(19, 6), QPointF(29, 6));
    p.drawRect(QRectF(14, 16, 20, 26));
    p.drawLine(QPointF(21, 21), QPointF(21, 37));
    p.drawLine(QPointF(27, 21), QPointF(27, 37));
}

void refresh(QPainter& p, const QColor& color) {
    p.drawArc(QRectF(8, 8, 32, 32), 30 * 16, 300 * 16);
    p.setBrush(color);
    p.drawPolygon(QPolygonF({QPointF(38, 4), QPointF(40, 18), QPointF(27, 15)}));
}

// A framed landscape: hills and a sun.
void image(QPainter& p, const QColor& color) {
    p.drawRoundedRect(QRectF(6, 8, 36, 32), 4, 4);
    p.drawPolyline(
        QPolygonF({QPointF(8, 36), QPointF(20, 22), QPointF(28, 30), QPointF(33, 25), QPointF(40, 34)}));
    p.setBrush(color);
    p.drawEllipse(QPointF(32, 17), 3, 3);
}

// A small calendar sheet on a 32-pixel canvas: a frame with a filled header band, two rings and
// rows of day dots.
void calendar(QPainter& p, const QColor& color) {
    p.setPen(QPen(color, 2.5));
    p.drawRoundedRect(QRectF(4, 6, 24, 22), 3, 3);
    p.fillRect(QRectF(4, 6, 24, 7), color);
    p.drawLine(QPointF(10, 3), QPointF(10, 8));
    p.drawLine(QPointF(22, 3), QPointF(22, 8));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 3; ++column)
            p.drawEllipse(QPointF(10 + column * 6, 18 + row * 5), 1.6, 1.6);
    }
}

void eye(QPainter& p, const QColor& color, bool crossedOut) {
    p.setPen(QPen(color, 4, Qt::SolidLine, Qt::RoundCap));
    QPainterPath outline;
    outline.moveTo(4, 24);
    outline.quadTo(24, 2, 44, 24);
    outline.quadTo(24, 46, 4, 24);
    p.drawPath(outline);
    p.setBrush(color);
    p.drawEllipse(QPointF(24, 24), 6, 6);
    if (crossedOut) p.drawLine(8, 42, 40, 6);
}

QIcon fromStyle(QStyle::StandardPixmap pixmap) {
    return QApplication::style()->standardIcon(pixmap);
}

}  // namespace

QIcon named(Icon icon, const QColor& color) {
    const QColor ink = color.isValid() ? color : QColor(0x61, 0x61, 0x61);
    switch (icon) {
        case Icon::Back:
            return drawn(ink, back);
        case Icon::LogOut:
            return drawn(ink, logOut);
        case Icon::Person:
            return drawn(ink, person);
        case Icon::Store:
            return drawn(ink, [](QPainter& p, const QColor& c) { store(p, c, false); });
        case Icon::StoreInactive:
            return drawn(ink, [](QPainter& p, const QColor& c) { store(p, c, true); });
        case Icon::ResetPassword:
            return drawn(ink, resetPassword);
        case Icon::Delete:
            return drawn(ink, trash);
        case Icon::Refresh:
            return drawn(ink, refresh);
        case Icon::Image:
            return drawn(ink, image);
        case Icon::Calendar:
            return drawn(ink, calendar, 32);
        case Icon::PasswordShown:
            return drawn(ink, [](QPainter& p, const QColor& c) { eye(p, c, false); });
        case Icon::PasswordHidden:
            return drawn(ink, [](QPainter& p, const QColor& c) { eye(p, c, true); });
        case Icon::OpenFile:
            return fromStyle(QStyle::SP_DialogOpenButton);
        case Icon::Dashboard:
            return fromStyle(QStyle::SP_ComputerIcon);
        case Icon::Reports:
            return fromStyle(QStyle::SP_FileDialogDetailedView);
        case Icon::Staff:
            return fromStyle(QStyle::SP_DirHomeIcon);
        case Icon::Manage:
            return fromStyle(QStyle::SP_FileDialogListView);
        case Icon::Copy:
            return QIcon::fromTheme(QStringLiteral("edit-copy"));
    }
    return QIcon();
}

}  // namespace Icons
