#pragma once

#include <QToolButton>

// A tool button with a count: while the count is above 0, a small red rounded badge in its upper
// right corner shows it in small white figures (the cart button of the selling screens).
class BadgeButton : public QToolButton {
    Q_OBJECT

public:
    explicit BadgeButton(QWidget* parent = nullptr);

    qint64 count() const { return m_count; }
    // What the badge shows; empty while there is no badge.
    QString badgeText() const;
    void setCount(qint64 count);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 m_count = 0;
};
