#include "core/platform/share_sheet.h"

#include "core/backend/backend_error.h"

QCoro::Task<> FakeShareSheet::share(QString text, QString subject) {
    m_shares.append({std::move(text), std::move(subject)});
    if (!m_failure.isEmpty()) throw AppException(m_failure);
    co_return;
}
