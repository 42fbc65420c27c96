#pragma once

// Answering modal dialogs from GUI tests. The code under test opens a dialog (with exec() or
// open()); the test arranges beforehand what to do once it shows, and the action runs from the
// event loop as soon as the dialog is the active modal widget.

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

// Runs `action` on the next visible modal widget of type Dialog. Gives up after `timeout`.
template <typename Dialog = QWidget>
void whenModalShows(std::function<void(Dialog*)> action,
                    std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    auto* poll = new QTimer(qApp);
    auto deadline = std::make_shared<QDeadlineTimer>(timeout);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, deadline, action = std::move(action)] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible()) {
            poll->deleteLater();
            poll->stop();
            action(dialog);
        } else if (deadline->hasExpired()) {
            poll->deleteLater();
            poll->stop();
            qWarning("whenModalShows: no modal dialog appeared");
        }
    });
    poll->start(10);
}

// Clicks, with the mouse, the button called `buttonName` in the next modal dialog.
inline void clickInNextModal(const QString& buttonName) {
    whenModalShows<QWidget>([buttonName](QWidget* dialog) {
        auto* button = dialog->findChild<QAbstractButton*>(buttonName);
        if (!button) {
            qWarning("clickInNextModal: no button %s", qPrintable(buttonName));
            return;
        }
        QTest::mouseClick(button, Qt::LeftButton);
    });
}

// Presses a key in the next modal dialog (e.g. Qt::Key_Escape to dismiss it).
inline void pressKeyInNextModal(Qt::Key key) {
    whenModalShows<QWidget>([key](QWidget* dialog) {
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, key);
    });
}
