#include "ui/theme.h"

#include <QApplication>
#include <QStyleFactory>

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
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, disabledText);
    }
    return palette;
}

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
QToolTip { border: none; padding: 4px 8px; }
)");
}

void Theme::apply(QApplication& app) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    app.setPalette(palette());
    app.setStyleSheet(styleSheet());
}
