/*
 * Animates an arc by advancing an angle on a timer and repainting at that angle. The timer is
 * started and stopped by the show and hide events, so a hidden spinner causes no repaints.
 */
#include "ui/busy_spinner.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr int kFrameMs = 50;
constexpr int kStepDegrees = 30;
constexpr int kArcDegrees = 270;

}  // namespace

BusySpinner::BusySpinner(int diameter, QWidget* parent) : QWidget(parent), m_diameter(diameter) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_timer.setInterval(kFrameMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // Wraps from 330 to 0, so one turn takes 12 frames of 50 ms, or 600 ms.
        m_angle = (m_angle + kStepDegrees) % 360;
        update();
    });
}

void BusySpinner::setColor(const QColor& color) {
    m_color = color;
    update();
}

void BusySpinner::setDiameter(int diameter) {
    m_diameter = diameter;
    updateGeometry();
    update();
}

QSize BusySpinner::sizeHint() const {
    return {m_diameter, m_diameter};
}

void BusySpinner::paintEvent(QPaintEvent*) {
    const int side = std::min(width(), height());
    const qreal penWidth = std::max(2.0, side / 8.0);
    // The pen is centred on the path, so the circle is inset by half its width to keep the stroke
    // inside: side 16 gives a 2 px pen and a 14 px circle starting at 1.
    const QRectF circle((width() - side) / 2.0 + penWidth / 2, (height() - side) / 2.0 + penWidth / 2,
                        side - penWidth, side - penWidth);

    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(m_color.isValid() ? m_color : palette().color(QPalette::Highlight), penWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt measures arcs in 1/16 degree, counter-clockwise; turning the start clockwise spins it.
    painter.drawArc(circle, -m_angle * 16, kArcDegrees * 16);
}

void BusySpinner::showEvent(QShowEvent*) {
    m_timer.start();
}

void BusySpinner::hideEvent(QHideEvent*) {
    m_timer.stop();
}
