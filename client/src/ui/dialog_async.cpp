/*
 * Turns a dialog's finished and destroyed signals into one awaited Completion, whichever comes
 * first.
 */
#include "ui/dialog_async.h"

#include "ui/completion.h"

#include <QDialog>
#include <QPointer>

#include <memory>

QCoro::Task<int> execAsync(QDialog* dialog) {
    if (!dialog) co_return QDialog::Rejected;

    auto finished = std::make_shared<Completion>();
    auto result = std::make_shared<int>(QDialog::Rejected);
    QObject::connect(dialog, &QDialog::finished, [finished, result](int code) {
        // Only the first answer counts; a dialog opened again later may emit finished again.
        if (!finished->isComplete()) *result = code;
        finished->complete();
    });
    QObject::connect(dialog, &QObject::destroyed, [finished] { finished->complete(); });

    dialog->open();
    co_await *finished;
    co_return *result;
}
