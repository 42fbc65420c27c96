#pragma once

#include <QObject>

class QWidget;

// Swallows the repeats of a held Return, Enter or Space inside a widget (a dialog, a screen), so
// that holding the key down presses a button once and never also the button that appears next.
class HeldKeyGuard : public QObject {
    Q_OBJECT

public:
    // Guards `widget` and its children for as long as `widget` lives.
    static void install(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
