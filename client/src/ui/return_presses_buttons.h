#pragma once

#include <QObject>

class QApplication;

// Return (or Enter) on a focused button presses it, as Space does, everywhere in the application.
// Qt leaves it to push buttons in dialogs; tool buttons, buttons on screens and switches would
// otherwise ignore the key.
class ReturnPressesButtons : public QObject {
    Q_OBJECT

public:
    // Installs one filter on the application; later calls do nothing.
    static void install(QApplication& app);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
