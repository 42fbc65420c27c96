#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

// A small spinning arc: the progress indicator of busy buttons and loading views.
// It animates only while visible.
class BusySpinner : public QWidget {
    Q_OBJECT

public:
    explicit BusySpinner(int diameter = 16, QWidget* parent = nullptr);

    // The arc's colour; the palette's highlight colour when not set.
    void setColor(const QColor& color);
    void setDiameter(int diameter);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    int m_angle = 0;
    QColor m_color;
    QTimer m_timer;
};
