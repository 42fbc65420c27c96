/*
 * Runs a file dialog as a coroutine and passes the chosen file through the recompression step. No
 * path comes back when the user cancels or the dialog is destroyed while it is open.
 */
#include "ui/platform/file_dialog_image_picker.h"

#include "ui/dialog_async.h"
#include "ui/platform/image_recompression.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>

QString FileDialogImagePicker::startFolder() {
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // QDir takes an empty path for the working directory, which exists, so emptiness is tested
    // first.
    return !pictures.isEmpty() && QDir(pictures).exists() ? pictures : QDir::homePath();
}

QCoro::Task<std::optional<QString>> FileDialogImagePicker::pickImage(int quality) {
    // The active window owns the dialog and may delete it during the wait; the guarded pointer
    // then turns null.
    QPointer<QFileDialog> dialog =
        new QFileDialog(QApplication::activeWindow(), QObject::tr("Choose an image"), QString(),
                        QObject::tr("Images (*.png *.jpg *.jpeg *.gif *.bmp *.webp)"));
    dialog->setObjectName(QStringLiteral("imagePickerDialog"));
    // A folder that does not exist would land in the file name box; the name starts empty.
    dialog->setDirectory(startFolder());
    dialog->selectFile(QString());
    dialog->setFileMode(QFileDialog::ExistingFile);
    const int result = co_await execAsync(dialog);
    if (!dialog) co_return std::nullopt;
    const QStringList chosen = dialog->selectedFiles();
    dialog->deleteLater();
    if (result != QDialog::Accepted || chosen.isEmpty()) co_return std::nullopt;

    // The quality goes along unchecked, as recompressedImagePath() sorts out its range.
    co_return recompressedImagePath(chosen.first(), quality,
                                    QDir::temp().filePath(QStringLiteral("zano-pos-images")));
}
