#pragma once

#include <QAbstractButton>

// A management tile: a card with a 32-point symbol, the label in 18-point text and a chevron.
class NavTile : public QAbstractButton {
    Q_OBJECT

public:
    NavTile(const QString& label, const QString& symbol, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Return and Enter press the tile as Space does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_symbol;
};
