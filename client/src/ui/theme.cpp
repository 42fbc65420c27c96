/*
 * Defines the application's colours and widget styling and installs them, and works out whether
 * one colour is readable on another. The contrast calculation turns each colour into a luminance
 * and compares the two; readableOn() repeats it while darkening a colour step by step. The palette
 * and style sheet are built on request and take effect only through apply().
 */
#include "ui/theme.h"

#include "ui/icons.h"

#include <QApplication>
#include <QStyleFactory>

#include <algorithm>
#include <cmath>

namespace {

// Turns a gamma-encoded sRGB component from 0 to 1 into linear light; very dark values use the
// straight-line part of the curve.
double channel(double value) {
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

// The weights add up to 1, so black gives 0 and white gives 1.
double luminance(const QColor& color) {
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) +
           0.0722 * channel(color.blueF());
}

}  // namespace

double Theme::contrastRatio(const QColor& first, const QColor& second) {
    const double a = luminance(first);
    const double b = luminance(second);
    // The order of the arguments does not matter. White against black gives 1.05 / 0.05 = 21,
    // equal colours give 1, and the 0.05 keeps the divisor above zero.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor Theme::readableOn(const QColor& ink, const QColor& background) {
    constexpr double kAaRatio = 4.5;
    // Only darkening is tried, so the background has to be light. The loop stops at lightness 0
    // whatever the ratio, so it always ends.
    QColor result = ink;
    // Lightness steps down until the text stands out; black always does on a light tile.
    for (int lightness = ink.lightness(); contrastRatio(result, background) < kAaRatio && lightness > 0;) {
        // The last step is cut short at black: 10, 6, 2, 0.
        lightness = std::max(0, lightness - 4);
        // Each step starts from the hue and saturation of `ink`, not of the previous result, so
        // rounding does not add up. Grey has hue -1, which fromHsl() accepts.
        result = QColor::fromHsl(ink.hslHue(), ink.hslSaturation(), lightness);
    }
    return result;
}

QPalette Theme::palette() {
    const QColor text(0x21, 0x21, 0x21);
    const QColor disabledText(0x9E, 0x9E, 0x9E);

    QPalette palette;
    palette.setColor(QPalette::Window, QColor(0xFA, 0xFA, 0xFA));
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::AlternateBase, QColor(0xF5, 0xF5, 0xF5));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::PlaceholderText, QColor(0x75, 0x75, 0x75));
    palette.setColor(QPalette::Button, QColor(0xF5, 0xF5, 0xF5));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Mid, QColor(0xBD, 0xBD, 0xBD));
    palette.setColor(QPalette::Highlight, primary());
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, primaryDark());
    palette.setColor(QPalette::ToolTipBase, QColor(0x61, 0x61, 0x61));
    palette.setColor(QPalette::ToolTipText, Qt::white);
    // setColor() without a group sets every group, so these disabled colours must come after the
    // general ones above.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabledText);
    }
    return palette;
}

// The sheet repeats primary(), primaryDark() and primaryLight() as literals (#2196F3, #1976D2,
// #E3F2FD), so a change to one must be made in both places. The flat rules must stay below the
// plain button rules: [flat] and :hover weigh the same, and the later rule wins.
QString Theme::styleSheet() {
    return QStringLiteral(R"(
QPushButton {
    background-color: #2196F3; color: white; border: none; border-radius: 4px;
    padding: 8px 16px; font-weight: 600;
}
QPushButton:hover { background-color: #1E88E5; }
QPushButton:pressed { background-color: #1976D2; }
QPushButton:focus { background-color: #1976D2; }
QPushButton:disabled { background-color: #E0E0E0; color: #9E9E9E; }
QPushButton[flat="true"] { background-color: transparent; color: #1976D2; padding: 8px 8px; }
QPushButton[flat="true"]:hover, QPushButton[flat="true"]:focus { background-color: #E3F2FD; }
QPushButton[flat="true"]:disabled { background-color: transparent; color: #9E9E9E; }
QToolButton[autoRaise="true"] { border: none; border-radius: 4px; background: transparent; padding: 3px; }
QToolButton[autoRaise="true"]:hover { background: rgba(0, 0, 0, 0.10); }
QToolButton[autoRaise="true"]:pressed { background: rgba(0, 0, 0, 0.18); }
QToolTip { border: none; padding: 4px 8px; }
QScrollBar:vertical { background: #EEEEEE; width: 12px; margin: 0; }
QScrollBar:horizontal { background: #EEEEEE; height: 12px; margin: 0; }
QScrollBar::handle { background: #858585; border-radius: 4px; margin: 2px; }
QScrollBar::handle:vertical { min-height: 32px; }
QScrollBar::handle:horizontal { min-width: 32px; }
QScrollBar::handle:hover, QScrollBar::handle:pressed { background: #616161; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }
)");
}

void Theme::apply(QApplication& app) {
    // Before any icon is looked up: a theme looked up once is not looked for again.
    Icons::registerFallbackTheme();
    // The application takes ownership of the style. Fusion draws from the palette, which native
    // styles may partly ignore.
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setPalette(palette());
    app.setStyleSheet(styleSheet());
}
