#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// A short text the user may need elsewhere (a business code), shown selectable after an optional
// caption, with a button that copies the text (not the caption) and says so in a snack bar.
//
// Object names: `<name>` for the text, `<name>CopyButton` for the button.
class CopyableText : public QWidget {
    Q_OBJECT

public:
    CopyableText(const QString& objectName, const QString& caption, const QString& copiedMessage,
                 QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;
    // Colour of the text and the button's icon, for dark backgrounds.
    void setForeground(const QColor& color);

private:
    void copy();

    QString m_copiedMessage;
    QLabel* m_caption;
    QLabel* m_text;
    QToolButton* m_copy;
};
