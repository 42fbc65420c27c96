/*
 * Draws a checkable button as a track and a knob, taking position and colours from isChecked() at
 * each repaint, so the class keeps no state of its own that could drift from the button's.
 */
#include "features/admin/branch_active_switch.h"

#include "ui/theme.h"

#include <QPainter>

BranchActiveSwitch::BranchActiveSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize BranchActiveSwitch::sizeHint() const {
    return QSize(46, 28);
}

void BranchActiveSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(3, 7, width() - 6, 14);
    QColor trackColor = isChecked() ? Theme::success() : Theme::muted();
    trackColor.setAlpha(isEnabled() ? 140 : 60);
    painter.setPen(Qt::NoPen);
    painter.setBrush(trackColor);
    painter.drawRoundedRect(track, 7, 7);

    const qreal knobDiameter = 22;
    // At the hinted size of 46 by 28 the knob's left edge is at 1 when off and at 46 - 22 - 1 = 23
    // when on. Its top is at (28 - 22) / 2 = 3, which centres it on the track between 7 and 21.
    const qreal knobX = isChecked() ? width() - knobDiameter - 1 : 1;
    painter.setBrush(isChecked() ? Theme::success() : QColor(0xFA, 0xFA, 0xFA));
    painter.setPen(QPen(QColor(0, 0, 0, 50), 1));
    painter.drawEllipse(QRectF(knobX, (height() - knobDiameter) / 2, knobDiameter, knobDiameter));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(palette().highlight().color(), 1, Qt::DotLine));
        painter.drawRoundedRect(rect().adjusted(0, 0, -1, -1), 6, 6);
    }
}
