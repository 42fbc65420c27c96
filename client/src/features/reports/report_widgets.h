#pragma once
// The building blocks the report screens share: summary cards, headings, cards of text lines.

#include "ui/icons.h"

#include <QColor>
#include <QFrame>
#include <QString>

class AuthProvider;
class QLabel;
class QVBoxLayout;

// A card with an icon beside its title, the value large and bold, and a small grey caption
// (objects "<name>Title", "<name>Value", "<name>Caption").
class SummaryCard : public QFrame {
    Q_OBJECT

public:
    // `color` tints the icon, title and value; the theme's primary colour when invalid.
    SummaryCard(const QString& objectName, Icon icon, const QString& title, QColor color = {},
                QWidget* parent = nullptr);

    void setValue(const QString& value);
    void setCaption(const QString& caption);
    QString value() const;
    QString caption() const;

private:
    QLabel* m_value;
    QLabel* m_caption;
};

// A bold heading above a section of a report.
QLabel* makeSectionHeading(const QString& text, const QString& objectName, QWidget* parent = nullptr,
                           QColor color = {});
// A plain label with the object name, selectable by mouse (figures are copied into other places).
QLabel* makeTextLabel(const QString& text, const QString& objectName, QWidget* parent = nullptr);
// The session's currency symbol, else its code, else "KES": what the chart axes name.
QString currencyLabel(const AuthProvider& auth);
