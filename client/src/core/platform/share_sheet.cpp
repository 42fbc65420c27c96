/*
 * Records each text and subject before throwing the preset failure, so failed shares are recorded
 * too.
 */
#include "core/platform/share_sheet.h"

#include "core/errors/app_exception.h"

QCoro::Task<> FakeShareSheet::share(QString text, QString subject) {
    m_shares.append({std::move(text), std::move(subject)});
    if (!m_failure.isEmpty()) throw AppException(m_failure);
    co_return;
}
