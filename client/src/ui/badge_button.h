#pragma once

#include <QToolButton>

// An icon button with a count in a small red rounded badge at its top right, shown while the
// count is above 0 (the cart button of the selling screens).
class BadgeButton : public QToolButton {
    Q_OBJECT

public:
    explicit BadgeButton(QWidget* parent = nullptr);

    qint64 count() const { return m_count; }
    void setCount(qint64 count);
    // What the badge shows; empty while it is hidden.
    QString badgeText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Return and Enter press the focused button, as Space does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    qint64 m_count = 0;
};
