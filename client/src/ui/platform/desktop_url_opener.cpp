/*
 * Decides whether an address is one the desktop can take and hands it on. open() runs the same
 * check first, so an address that canOpen() refuses does not reach QDesktopServices.
 */
#include "ui/platform/desktop_url_opener.h"

#include <QDesktopServices>
#include <QStandardPaths>

namespace {

bool launcherAvailable(const QString& scheme) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Qt hands mail addresses and documents to xdg-open, web pages to it or to $BROWSER.
    if (!QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) return true;
    // canOpen() lets only http and https through among schemes starting with "http", so this
    // prefix stands for exactly those two.
    return scheme.startsWith(QLatin1String("http")) && qEnvironmentVariableIsSet("BROWSER");
#else
    Q_UNUSED(scheme);
    return true;
#endif
}

}  // namespace

bool DesktopUrlOpener::canOpen(const QUrl& url) const {
    if (!url.isValid() || url.isRelative()) return false;
    const QString scheme = url.scheme().toLower();
    const bool handedOn = scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                          scheme == QLatin1String("mailto") || scheme == QLatin1String("file");
    if (!handedOn) return false;
    // mailto and local file addresses have no host, so the test covers web addresses alone.
    if (scheme.startsWith(QLatin1String("http")) && url.host().isEmpty()) return false;
    return launcherAvailable(scheme);
}

bool DesktopUrlOpener::open(const QUrl& url) {
    return canOpen(url) && QDesktopServices::openUrl(url);
}
