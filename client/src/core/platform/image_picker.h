#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

// The device's image picker: lets the user choose one image file. `quality` (0–100) is a hint
// for how much the picker may compress the image; 100 keeps it as it is. Answers the path of a
// local file to read, or nothing when the user cancelled.
class ImagePicker {
public:
    virtual ~ImagePicker() = default;

    virtual QCoro::Task<std::optional<QString>> pickImage(int quality) = 0;
};
