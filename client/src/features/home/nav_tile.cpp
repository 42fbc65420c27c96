/*
 * Paints a card-shaped button by hand and leaves the press logic to QAbstractButton. The
 * constructor stores the label as the button's text, and paintEvent reads it back along with the
 * hover, press and focus state. It draws from back to front: shadow, card, icon, label, chevron.
 */
#include "features/home/nav_tile.h"

#include "ui/theme.h"

#include <QKeyEvent>
#include <QPainter>

NavTile::NavTile(const QString& label, Icon icon, QWidget* parent)
    : QAbstractButton(parent), m_icon(Icons::named(icon, Theme::primaryDark())) {
    setText(label);
    setAccessibleName(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize NavTile::sizeHint() const {
    return {360, 56};
}

QSize NavTile::minimumSizeHint() const {
    return {200, 56};
}

void NavTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The margins leave room for the shadow: at height 56 the card spans 2 to 52 and its shadow, 2
    // lower, ends at 54.
    const QRectF card = QRectF(rect()).adjusted(2, 2, -2, -4);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 20));
    painter.drawRoundedRect(card.translated(0, 2), 8, 8);
    painter.setBrush(underMouse() || isDown() ? Theme::primaryLight() : QColor(Qt::white));
    painter.setPen(hasFocus() ? QPen(Theme::primary(), 2) : QPen(QColor(0xE0, 0xE0, 0xE0), 1));
    painter.drawRoundedRect(card, 8, 8);

    const QRect symbolArea(int(card.left()) + 16, int(card.top()), 40, int(card.height()));
    m_icon.paint(&painter, symbolArea.adjusted(4, 0, -4, 0));

    QFont labelFont = font();
    labelFont.setPointSize(13);
    painter.setFont(labelFont);
    painter.setPen(QColor(0x21, 0x21, 0x21));
    // At width 360 the symbol ends at 57, so the label starts at 73 and is 358 - 57 - 64 = 237
    // wide. It stops at 310, clear of the chevron, which begins at 328.
    const QRect labelArea(symbolArea.right() + 16, int(card.top()),
                          int(card.right()) - symbolArea.right() - 64, int(card.height()));
    painter.drawText(labelArea, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(text(), Qt::ElideRight, labelArea.width()));

    painter.setPen(QPen(QColor(0x75, 0x75, 0x75), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const QPointF tip(card.right() - 24, card.center().y());
    painter.drawPolyline(QList<QPointF>{tip + QPointF(-6, -8), tip, tip + QPointF(-6, 8)});
}

void NavTile::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
