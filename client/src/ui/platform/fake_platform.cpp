/*
 * Swaps the three fakes into Platform on construction and puts the earlier pointers back on
 * destruction, so nested instances have to end in reverse order.
 */
#include "ui/platform/fake_platform.h"

#include "ui/platform/platform.h"

FakePlatform::FakePlatform()
    : m_previousShareSheet(Platform::setShareSheet(&shareSheet)),
      m_previousUrlOpener(Platform::setUrlOpener(&urlOpener)),
      m_previousImagePicker(Platform::setImagePicker(&imagePicker)) {}

FakePlatform::~FakePlatform() {
    Platform::setShareSheet(m_previousShareSheet);
    Platform::setUrlOpener(m_previousUrlOpener);
    Platform::setImagePicker(m_previousImagePicker);
}
