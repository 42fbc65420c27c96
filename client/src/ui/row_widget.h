#pragma once

#include "ui/list_row.h"

#include <QFrame>
#include <QList>

#include <functional>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QSpacerItem;
class QVBoxLayout;

// One row of a list screen as a card: the leading picture, the title in bold with its lines under
// it, the detail text and the buttons. The buttons are real, focusable widgets, so a mouse, the
// keyboard and GUI tests press them alike.
//
// setRow() changes the labels and buttons in place (a button that keeps its name stays the same
// widget and keeps its focus).
class RowWidget : public QFrame {
    Q_OBJECT

public:
    // Makes the button named `objectName` (the row then sets its name, icon, tip and state).
    using ButtonMaker = std::function<QAbstractButton*(const QString& objectName, QWidget* parent)>;

    // The card is called `objectName`; its property `idProperty` holds the record id.
    RowWidget(const QString& objectName, const QByteArray& idProperty, ButtonMaker makeButton,
              QWidget* parent = nullptr);

    const QString& recordId() const { return m_recordId; }
    void setRow(const QString& recordId, const ListRow& row);
    // A selected row has a border of the primary colour.
    void setSelected(bool selected);
    // Left to right.
    const QList<QAbstractButton*>& buttons() const { return m_buttons; }

Q_SIGNALS:
    void buttonClicked(const QString& recordId, const QString& buttonName);

private:
    void setLines(const QList<RowText>& lines);
    void setButtons(const QList<RowButton>& buttons);
    void onButtonClicked(const QString& name);
    void showStoredState(const QString& name);

    QByteArray m_idProperty;
    ButtonMaker m_makeButton;
    QString m_recordId;
    ListRow m_row;

    QHBoxLayout* m_layout;
    QLabel* m_leading;
    QSpacerItem* m_leadingGap;
    QVBoxLayout* m_texts;
    QLabel* m_title;
    QList<QLabel*> m_lines;
    QLabel* m_detail;
    QList<QAbstractButton*> m_buttons;
};
