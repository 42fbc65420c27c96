/*
 * Records each requested quality and answers with the preset pick.
 */
#include "core/platform/image_picker.h"

QCoro::Task<std::optional<QString>> FakeImagePicker::pickImage(int quality) {
    m_qualities.append(quality);
    co_return m_nextPick;
}
