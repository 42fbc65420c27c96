#pragma once

#include "core/platform/url_opener.h"

// Opens addresses with the desktop's default applications (QDesktopServices).
//
// A desktop cannot tell in advance whether an e-mail client is installed, so canOpen() answers
// whether the address is one the desktop hands on at all: an absolute http, https, mailto or file
// address, and, on Linux and other Unix desktops, only when the xdg-utils launcher is there.
// open() still reports false when the launch itself fails; callers treat that like canOpen() false.
class DesktopUrlOpener : public UrlOpener {
public:
    bool canOpen(const QUrl& url) const override;
    bool open(const QUrl& url) override;
};
