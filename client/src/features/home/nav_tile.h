#pragma once

#include "ui/icons.h"

#include <QAbstractButton>

// A management tile: a compact card with a 32-pixel icon, the label in 13-point text and a chevron.
class NavTile : public QAbstractButton {
    Q_OBJECT

public:
    NavTile(const QString& label, Icon icon, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Return and Enter press the tile as Space does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QIcon m_icon;
};
