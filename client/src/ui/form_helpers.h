#pragma once
// Small pieces the form screens and dialogs share: a white card, a dialog's heading, Return
// submitting a form, emptying a list.

#include <QColor>
#include <QString>

#include <initializer_list>

class QAbstractButton;
class QFrame;
class QLabel;
class QLayout;
class QLineEdit;
class QWidget;

// A white, rounded, bordered frame; the style applies to this frame only, not to its children.
QFrame* makeCard(QWidget* parent, const QString& objectName);
// The style sheet makeCard gives the frame named `objectName`, with another border colour if asked.
QString cardStyleSheet(const QString& objectName, const QColor& border = QColor(0xE0, 0xE0, 0xE0));

// A dialog's title shown in the dialog itself, bold and a size larger: a window frame, where there
// is one, is easily missed.
QLabel* dialogHeading(const QString& title, const QString& objectName, QWidget* parent);

// Return in any of the inputs presses `button`, unless it is disabled (e.g. busy).
void submitOnReturn(std::initializer_list<QLineEdit*> inputs, QAbstractButton* button);

// Removes and deletes every item of the layout and the widgets they hold.
void clearLayout(QLayout* layout);
