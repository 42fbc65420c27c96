#pragma once

#include <QLabel>

// A one-line plain-text label that fits any width: a text longer than the space it gets is drawn
// ending in "…" and pointing at it shows the whole text. text() stays the whole text. Unlike a
// QLabel it does not insist on the width of its text, so a long name cannot push a row wider than
// its list.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(QWidget* parent = nullptr);

    // Whether the text is shown cut short at the current width.
    bool isElided() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString shownText() const;
};
