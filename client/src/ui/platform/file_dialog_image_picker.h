#pragma once

#include "core/platform/image_picker.h"

#include <QString>

// The desktop image picker: a file dialog for one image file, modal over the active window. It
// opens in the pictures folder (the home folder when there is none) with an empty file name.
// The quality hint is honoured for JPEG files, which are handed on as a recompressed copy in the
// temporary folder (see recompressedImagePath); other images are handed on as they are.
class FileDialogImagePicker : public ImagePicker {
public:
    QCoro::Task<std::optional<QString>> pickImage(int quality) override;

    static QString startFolder();
};
