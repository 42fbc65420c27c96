#pragma once
// What one row of a list screen shows, as its screen presents a record.

#include <QColor>
#include <QIcon>
#include <QList>
#include <QMetaType>
#include <QPixmap>
#include <QString>

#include <optional>
#include <utility>

// One line of text in a row, shown as plain text.
struct RowText {
    RowText(QString text = {}, QString objectName = {}, QColor color = {}, bool bold = false)
        : text(std::move(text)), objectName(std::move(objectName)), color(color), bold(bold) {}

    QString text;
    // Lets GUI tests find the line ("staffRowEmail").
    QString objectName;
    // The palette's text colour when invalid.
    QColor color;
    bool bold = false;
};

// A button at the right end of a row. Its object name also names the action that a click asks for.
struct RowButton {
    RowButton(QString objectName, QIcon icon, QString toolTip, std::optional<bool> checked = std::nullopt)
        : objectName(std::move(objectName)),
          icon(std::move(icon)),
          toolTip(std::move(toolTip)),
          checked(checked) {}

    QString objectName;
    QIcon icon;
    QString toolTip;
    // Set for an on/off button (a switch): the state it shows. A click asks for the other state;
    // the button keeps showing this one until the record itself changes.
    std::optional<bool> checked;
    // Shown beside the icon, or alone when there is no icon (a count between two buttons).
    QString text;
};

struct ListRow {
    // Drawn at the left; nothing when null.
    QPixmap leading;
    QString leadingName;
    // How the picture sits in the row's height; empty centres it vertically.
    Qt::Alignment leadingAlignment;
    // In bold.
    RowText title;
    // Under the title, one label each.
    QList<RowText> lines;
    // Right-aligned before the buttons; nothing when empty.
    RowText detail;
    QList<RowButton> buttons;
    // What the search field matches, ignoring case; the title when empty.
    QString searchText;
};

Q_DECLARE_METATYPE(ListRow)
