/*
 * Free functions that build styled widgets, wire Return to a button and empty layouts; they keep
 * no state between calls.
 */
#include "ui/form_helpers.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>

QFrame* makeCard(QWidget* parent, const QString& objectName) {
    auto* card = new QFrame(parent);
    card->setObjectName(objectName);
    card->setStyleSheet(cardStyleSheet(objectName));
    return card;
}

QString cardStyleSheet(const QString& objectName, const QColor& border) {
    // The default border comes out as "#E0E0E0". The object name is the selector, so it must match
    // the frame's own name.
    return QStringLiteral("QFrame#%1 { background: white; border: 1px solid %2; border-radius: 8px; }")
        .arg(objectName, border.name().toUpper());
}

// The button is the connection's context, so deleting it also ends the connections.
void submitOnReturn(std::initializer_list<QLineEdit*> inputs, QAbstractButton* button) {
    for (QLineEdit* input : inputs)
        QObject::connect(input, &QLineEdit::returnPressed, button, [button] {
            if (button->isEnabled()) button->click();
        });
}

void clearLayout(QLayout* layout) {
    // Taking item 0 moves the rest up, until takeAt() returns null. Widgets are deleted at once,
    // and an item without one deletes null harmlessly.
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
}

QLabel* dialogHeading(const QString& title, const QString& objectName, QWidget* parent) {
    auto* heading = new QLabel(title, parent);
    heading->setObjectName(objectName);
    heading->setTextFormat(Qt::PlainText);
    QFont font = heading->font();
    font.setBold(true);
    font.setPointSize(14);
    heading->setFont(font);
    return heading;
}
