/*
 * Stands in for the share sheet, the address opener and the image picker. Each fake records the
 * call first and then answers from what the test preset, so refused and failed calls are on record
 * too. FakePlatform keeps the pointers it replaced and puts them back, so nested instances must
 * end in reverse order.
 */
#include "fake_platform.h"

#include "core/errors/app_exception.h"
#include "ui/platform/platform.h"

QCoro::Task<bool> FakeShareSheet::share(QString text, QString subject) {
    m_shares.append({std::move(text), std::move(subject)});
    // Thrown inside a coroutine, this reaches the caller when it awaits the task, not at the call
    // itself.
    if (!m_failure.isEmpty()) throw AppException(m_failure);
    co_return !m_closedUnsent;
}

bool FakeUrlOpener::canOpen(const QUrl& url) const {
    m_queries.append(url);
    return url.isValid() && m_schemes.contains(url.scheme(), Qt::CaseInsensitive);
}

bool FakeUrlOpener::open(const QUrl& url) {
    m_openRequests.append(url);
    return url.isValid() && m_schemes.contains(url.scheme(), Qt::CaseInsensitive);
}

QCoro::Task<std::optional<QString>> FakeImagePicker::pickImage(int quality) {
    m_qualities.append(quality);
    co_return m_nextPick;
}

FakePlatform::FakePlatform()
    : m_previousShareSheet(Platform::setShareSheet(&shareSheet)),
      m_previousUrlOpener(Platform::setUrlOpener(&urlOpener)),
      m_previousImagePicker(Platform::setImagePicker(&imagePicker)) {}

FakePlatform::~FakePlatform() {
    Platform::setShareSheet(m_previousShareSheet);
    Platform::setUrlOpener(m_previousUrlOpener);
    Platform::setImagePicker(m_previousImagePicker);
}
