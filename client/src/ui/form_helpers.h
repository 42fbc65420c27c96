#pragma once
// Small pieces the form screens share: a white card, Return submitting a form, emptying a list.

#include <QString>

#include <initializer_list>

class QAbstractButton;
class QFrame;
class QLayout;
class QLineEdit;
class QWidget;

// A white, rounded, bordered frame; the style applies to this frame only, not to its children.
QFrame* makeCard(QWidget* parent, const QString& objectName);

// Return in any of the inputs presses `button`, unless it is disabled (e.g. busy).
void submitOnReturn(std::initializer_list<QLineEdit*> inputs, QAbstractButton* button);

// Removes and deletes every item of the layout and the widgets they hold.
void clearLayout(QLayout* layout);
