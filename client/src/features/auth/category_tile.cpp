#include "features/auth/category_tile.h"

#include <QHash>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// Symbols from the fonts every desktop has, standing for the categories' icons.
QString symbolFor(const QString& icon) {
    static const QHash<QString, QString> symbols = {
        {QStringLiteral("shopping_bag"), QStringLiteral("\u265B")},
        {QStringLiteral("hospital"), QStringLiteral("\u271A")},
        {QStringLiteral("wrench"), QStringLiteral("\u2699")},
        {QStringLiteral("spa"), QStringLiteral("\u273F")},
        {QStringLiteral("bar_glass"), QStringLiteral("\u2697")},
        {QStringLiteral("open_book"), QStringLiteral("\u270E")},
        {QStringLiteral("electrical_services"), QStringLiteral("\u26A1")},
        {QStringLiteral("chair"), QStringLiteral("\u2692")},
        {QStringLiteral("grass"), QStringLiteral("\u2663")},
        {QStringLiteral("storefront"), QStringLiteral("\u2302")},
    };
    return symbols.value(icon, QStringLiteral("\u25CF"));
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(alpha);
    return color;
}

}  // namespace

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
    setMinimumSize(168, 140);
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
    const QRectF card = QRectF(rect()).adjusted(3, 2, -3, -5);
    constexpr double radius = 12;

    // Elevation: a soft shadow below the card.
    for (int step = 3; step >= 1; --step) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 14));
        painter.drawRoundedRect(card.translated(0, step), radius, radius);
    }
    QLinearGradient fill(card.topLeft(), card.bottomRight());
    fill.setColorAt(0, withAlpha(colour, 0.15));
    fill.setColorAt(1, withAlpha(colour, 0.05));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(card, radius, radius);
    painter.setBrush(fill);
    painter.setPen(hasFocus() || underMouse() ? QPen(colour, 2) : QPen(withAlpha(colour, 0.25), 1));
    painter.drawRoundedRect(card, radius, radius);

    QFont symbolFont = font();
    symbolFont.setPixelSize(48);
    QFont labelFont = font();
    labelFont.setPointSize(14);
    labelFont.setWeight(QFont::DemiBold);
    const QFontMetrics labelMetrics(labelFont);
    const QRect labelArea(int(card.left()) + 8, 0, int(card.width()) - 16, 1000);
    const QRect labelBounds =
        labelMetrics.boundingRect(labelArea, Qt::AlignHCenter | Qt::TextWordWrap, m_category.label);
    const int contentHeight = 48 + 12 + labelBounds.height();
    const int top = int(card.center().y()) - contentHeight / 2;

    painter.setPen(colour);
    painter.setFont(symbolFont);
    painter.drawText(QRect(int(card.left()), top, int(card.width()), 48), Qt::AlignCenter,
                     symbolFor(m_category.icon));
    painter.setFont(labelFont);
    painter.drawText(QRect(labelArea.left(), top + 60, labelArea.width(), labelBounds.height()),
                     Qt::AlignHCenter | Qt::TextWordWrap, m_category.label);
}

void CategoryTile::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}
