/*
 * Encodes a JPEG again into a fresh folder and falls back to the original path at the steps that
 * can fail, so the caller gets a path either way.
 */
#include "ui/platform/image_recompression.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QUuid>

#include <algorithm>

QString recompressedImagePath(const QString& path, int quality, const QString& outputFolder) {
    if (quality >= 100) return path;
    QImageReader reader(path);
    if (reader.format() != "jpeg") return path;
    // Turns the pixels as the EXIF orientation says, because the copy is written from bare pixels
    // and would otherwise lose the rotation.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) return path;

    // A folder of its own keeps the original file name, which becomes the uploaded file's name.
    const QString folder = QDir(outputFolder).filePath(QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!QDir().mkpath(folder)) return path;
    const QString copy = QDir(folder).filePath(QFileInfo(path).fileName());
    QImageWriter writer(copy, "jpeg");
    // 100 and above returned earlier, so this only lifts negative hints: -5 becomes 0.
    writer.setQuality(std::clamp(quality, 0, 100));
    if (!writer.write(image)) {
        QDir(folder).removeRecursively();
        return path;
    }
    return copy;
}
