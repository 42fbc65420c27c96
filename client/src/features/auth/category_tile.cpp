/*
 * Paints a category as a card-shaped button and gives it a height that follows its width. Painting
 * goes from back to front: shadow, white base, tint with border, then icon and label centred as
 * one block. The ink is computed from the same 15 % tint that the gradient starts with, so the two
 * values must change together.
 */
#include "features/auth/category_tile.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QHash>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// The map is built on the first call and then reused. A key without an entry gets the general
// Store icon, so a new category still shows one.
Icon iconFor(const QString& categoryKey) {
    static const QHash<QString, Icon> icons = {
        {QStringLiteral("boutique"), Icon::Boutique},       {QStringLiteral("pharmacy"), Icon::Pharmacy},
        {QStringLiteral("hardware"), Icon::Hardware},       {QStringLiteral("beauty"), Icon::Beauty},
        {QStringLiteral("liquor"), Icon::Liquor},           {QStringLiteral("bookshop"), Icon::Bookshop},
        {QStringLiteral("electronics"), Icon::Electronics}, {QStringLiteral("timber"), Icon::Furniture},
        {QStringLiteral("nursery"), Icon::Nursery},         {QStringLiteral("general"), Icon::GeneralStore},
    };
    return icons.value(categoryKey, Icon::Store);
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(alpha);
    return color;
}

}  // namespace

QColor CategoryTile::tileBackground(const QColor& colour) {
    // The card's fill at its most tinted: the colour at 15 % over white.
    const double alpha = 0.15;
    // Each channel is blended with white: a channel at 0 becomes 0.85 and one at 1 stays 1, so
    // black gives a light grey of 0.85 throughout.
    return QColor::fromRgbF(1 - alpha + alpha * colour.redF(), 1 - alpha + alpha * colour.greenF(),
                            1 - alpha + alpha * colour.blueF());
}

QColor CategoryTile::inkFor(const QColor& colour) {
    return Theme::readableOn(colour, tileBackground(colour));
}

CategoryTile::CategoryTile(const BusinessCategories::Category& category, QWidget* parent)
    : QAbstractButton(parent), m_category(category) {
    setObjectName(QStringLiteral("categoryTile_") + category.key);
    setText(category.label);
    setAccessibleName(category.label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The minimum height matches the ratio at the minimum width: 168 / 1.2 = 140. Changing
    // kMinimumWidth calls for changing this number too.
    setMinimumSize(kMinimumWidth, 140);
}

int CategoryTile::heightForWidth(int width) const {
    return qRound(width / 1.2);
}

QSize CategoryTile::sizeHint() const {
    return {240, heightForWidth(240)};
}

void CategoryTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour(m_category.color);
    // The insets leave room inside the widget for the shadow, which reaches 3 pixels below the
    // card, and for the outer half of the 2-pixel border.
    const QRectF card = QRectF(rect()).adjusted(3, 2, -3, -5);
    constexpr double radius = 12;

    // Elevation: a soft shadow below the card.
    for (int step = 3; step >= 1; --step) {
        // The three translucent copies overlap most right below the card, so the shadow is darkest
        // there and fades downwards.
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 14));
        painter.drawRoundedRect(card.translated(0, step), radius, radius);
    }
    QLinearGradient fill(card.topLeft(), card.bottomRight());
    fill.setColorAt(0, withAlpha(colour, 0.15));
    fill.setColorAt(1, withAlpha(colour, 0.05));
    // The tint is translucent, so an opaque white card goes under it; without that the shadow
    // would show through and the ink's contrast would be worked out against the wrong background.
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(card, radius, radius);
    painter.setBrush(fill);
    // Keyboard focus and the mouse pointer give the same strong border, so the focused tile can be
    // seen without a mouse.
    painter.setPen(hasFocus() || underMouse() ? QPen(colour, 2) : QPen(withAlpha(colour, 0.25), 1));
    painter.drawRoundedRect(card, radius, radius);

    QFont labelFont = font();
    labelFont.setPointSize(14);
    labelFont.setWeight(QFont::DemiBold);
    const QFontMetrics labelMetrics(labelFont);
    // The height of 1000 is only a generous limit for measuring the wrapped text; the bounds that
    // come back give the real height.
    const QRect labelArea(int(card.left()) + 8, 0, int(card.width()) - 16, 1000);
    const QRect labelBounds =
        labelMetrics.boundingRect(labelArea, Qt::AlignHCenter | Qt::TextWordWrap, m_category.label);
    // Icon, gap and label are centred together. With a label 20 pixels high the block is 80 high
    // and starts 40 above the card's centre; the label is drawn at top + 60, which is the icon's
    // 48 plus the gap of 12.
    const int contentHeight = 48 + 12 + labelBounds.height();
    const int top = int(card.center().y()) - contentHeight / 2;

    // The ink keeps AA contrast on the most tinted corner of the card.
    const QColor ink = inkFor(colour);
    const QIcon icon = Icons::named(iconFor(m_category.key), ink);
    icon.paint(&painter, QRect(int(card.center().x()) - 24, top, 48, 48));
    painter.setPen(ink);
    painter.setFont(labelFont);
    painter.drawText(QRect(labelArea.left(), top + 60, labelArea.width(), labelBounds.height()),
                     Qt::AlignHCenter | Qt::TextWordWrap, m_category.label);
}

void CategoryTile::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // click() emits the same clicked signal as the mouse, so the grid needs no separate
        // handling for the keyboard.
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
