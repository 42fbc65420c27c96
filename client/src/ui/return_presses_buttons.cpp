/*
 * Turns a plain Return or Enter on a focused, enabled button into a click and consumes the event;
 * other events pass on.
 */
#include "ui/return_presses_buttons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

void ReturnPressesButtons::install(QApplication& app) {
    // The application owns the filter as a direct child, which is how a second call finds it.
    if (app.findChild<ReturnPressesButtons*>(QString(), Qt::FindDirectChildrenOnly)) return;
    app.installEventFilter(new ReturnPressesButtons(&app));
}

bool ReturnPressesButtons::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Keypad Enter carries KeypadModifier, so that one is allowed; Ctrl+Return is left alone.
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
        key->modifiers() & ~Qt::KeypadModifier)
        return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || !button->hasFocus() || !button->isEnabled()) return false;
    // A push button that is (or may become) its dialog's default presses itself on Return.
    if (const auto* push = qobject_cast<QPushButton*>(button);
        push && (push->autoDefault() || push->isDefault()))
        return false;
    button->click();
    return true;
}
