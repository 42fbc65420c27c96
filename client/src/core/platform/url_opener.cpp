/*
 * Records each address, valid or not, and accepts valid ones whose scheme is listed, ignoring
 * case.
 */
#include "core/platform/url_opener.h"

bool FakeUrlOpener::canOpen(const QUrl& url) const {
    m_queries.append(url);
    return url.isValid() && m_schemes.contains(url.scheme(), Qt::CaseInsensitive);
}

bool FakeUrlOpener::open(const QUrl& url) {
    m_openRequests.append(url);
    return url.isValid() && m_schemes.contains(url.scheme(), Qt::CaseInsensitive);
}
