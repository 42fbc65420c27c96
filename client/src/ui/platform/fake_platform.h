#pragma once

#include "core/platform/image_picker.h"
#include "core/platform/share_sheet.h"
#include "core/platform/url_opener.h"

// Installs fakes of every platform facility for its lifetime and restores the earlier ones after.
//
//   FakePlatform platform;
//   platform.urlOpener.setOpenableSchemes({"mailto"});
//   … drive the screen …
//   QCOMPARE(platform.shareSheet.shares().size(), 1);
class FakePlatform {
public:
    FakePlatform();
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    FakeShareSheet shareSheet;
    FakeUrlOpener urlOpener;
    FakeImagePicker imagePicker;

private:
    ShareSheet* m_previousShareSheet;
    UrlOpener* m_previousUrlOpener;
    ImagePicker* m_previousImagePicker;
};
