#pragma once

#include <QUrl>

// Opens an address with another application (the e-mail client for "mailto:", the browser for
// web addresses). Callers ask canOpen() first and tell the user when nothing can open it.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;

    virtual bool canOpen(const QUrl& url) const = 0;
    // Whether an application took the address.
    virtual bool open(const QUrl& url) = 0;
};
