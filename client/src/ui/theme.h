#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

class QApplication;

// The application's look: a blue primary colour family on a light Fusion palette, raised blue
// push buttons and flat ones (setFlat(true)) as blue text buttons.
class Theme {
public:
    static QColor primary() { return QColor(0x21, 0x96, 0xF3); }
    static QColor primaryDark() { return QColor(0x19, 0x76, 0xD2); }
    static QColor primaryLight() { return QColor(0xE3, 0xF2, 0xFD); }
    // Text that ranks below its neighbours (a row's lines under its title).
    static QColor secondaryText() { return QColor(0x61, 0x61, 0x61); }
    // Destructive actions and warnings; an active state; an inactive one.
    static QColor danger() { return QColor(0xD3, 0x2F, 0x2F); }
    static QColor success() { return QColor(0x43, 0xA0, 0x47); }
    static QColor muted() { return QColor(0x9E, 0x9E, 0x9E); }

    // `ink` darkened just enough to read on `background` with the contrast ratio WCAG AA asks of
    // body text (4.5:1); `ink` itself when it already does.
    static QColor readableOn(const QColor& ink, const QColor& background);
    // The WCAG contrast ratio of two colours, from 1 to 21.
    static double contrastRatio(const QColor& first, const QColor& second);

    static QPalette palette();
    static QString styleSheet();
    // The icon theme's fallback, Fusion style, the palette and the style sheet.
    static void apply(QApplication& app);
};
