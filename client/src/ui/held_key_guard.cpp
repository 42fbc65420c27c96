/*
 * An event filter on the application that consumes auto-repeated press keys aimed at one widget
 * tree. The guard is a child of the guarded widget, so parent() is that widget.
 */
#include "ui/held_key_guard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

void HeldKeyGuard::install(QWidget* widget) {
    // Application-wide, because key events go to the focused child; the guard lives with `widget`.
    qApp->installEventFilter(new HeldKeyGuard(widget));
}

bool HeldKeyGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // The first, real press passes; only repeats can be stopped.
    if (!key->isAutoRepeat()) return false;
    const bool pressKey =
        key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
    auto* target = qobject_cast<QWidget*>(watched);
    auto* guarded = static_cast<QWidget*>(parent());
    return pressKey && target && (target == guarded || guarded->isAncestorOf(target));
}
