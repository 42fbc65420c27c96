#pragma once

#include <QAbstractButton>

// An on/off switch: a rounded track with a sliding knob, green when on. Checkable; a click
// flips it and emits clicked() / toggled() like any checkable button.
class BranchActiveSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit BranchActiveSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
