/*
 * Hands out one object per facility: the installed one if there is one, else a desktop object
 * created on the getter's first call and kept until the program ends. The setters swap plain
 * global pointers without locking.
 */
#include "ui/platform/platform.h"

#include "ui/platform/desktop_share_sheet.h"
#include "ui/platform/desktop_url_opener.h"
#include "ui/platform/file_dialog_image_picker.h"

#include <utility>

namespace {

ShareSheet* g_shareSheet = nullptr;
UrlOpener* g_urlOpener = nullptr;
ImagePicker* g_imagePicker = nullptr;

}  // namespace

ShareSheet& Platform::shareSheet() {
    static DesktopShareSheet desktop;
    return g_shareSheet ? *g_shareSheet : desktop;
}

UrlOpener& Platform::urlOpener() {
    static DesktopUrlOpener desktop;
    return g_urlOpener ? *g_urlOpener : desktop;
}

ImagePicker& Platform::imagePicker() {
    static FileDialogImagePicker desktop;
    return g_imagePicker ? *g_imagePicker : desktop;
}

ShareSheet* Platform::setShareSheet(ShareSheet* sheet) {
    // Passing the returned pointer in again later restores the earlier state, also when it was
    // nullptr.
    return std::exchange(g_shareSheet, sheet);
}

UrlOpener* Platform::setUrlOpener(UrlOpener* opener) {
    return std::exchange(g_urlOpener, opener);
}

ImagePicker* Platform::setImagePicker(ImagePicker* picker) {
    return std::exchange(g_imagePicker, picker);
}
