#pragma once

class ImagePicker;
class ShareSheet;
class UrlOpener;

// Where screens get the device's platform facilities. By default these are the desktop
// implementations; tests install fakes. Installed objects are not owned and must outlive their
// installation; installing nullptr brings the desktop one back.
class Platform {
public:
    static ShareSheet& shareSheet();
    static UrlOpener& urlOpener();
    static ImagePicker& imagePicker();

    // Each answers the object installed before (nullptr for the desktop one).
    static ShareSheet* setShareSheet(ShareSheet* sheet);
    static UrlOpener* setUrlOpener(UrlOpener* opener);
    static ImagePicker* setImagePicker(ImagePicker* picker);
};
