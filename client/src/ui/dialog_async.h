#pragma once

#include <QCoro/QCoroTask>

class QDialog;

// Opens `dialog` window-modal without a nested event loop and completes with its result code
// when it is finished. A dialog destroyed while open (for instance with its parent window)
// counts as rejected. The dialog is not deleted; read its fields afterwards through a QPointer.
QCoro::Task<int> execAsync(QDialog* dialog);
