#pragma once

#include <QString>

// Honours an image picker's quality hint the way phone pickers do: a JPEG file picked with a
// quality below 100 is written again at that quality, under its own file name, into a new folder
// below `outputFolder`; the answer is that copy's path. Any other file, a quality of 100 or more,
// or a copy that cannot be made answers the original path.
QString recompressedImagePath(const QString& path, int quality, const QString& outputFolder);
