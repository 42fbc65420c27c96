/*
 * Asks the server to start a password reset for an email address, without signing in first.
 */
#include "core/services/pocketbase_service.h"

QCoro::Task<void> PocketBaseService::requestPasswordReset(QString email) {
    _ensureInitialised();
    co_await m_pb->requestPasswordReset(Collections::user, email);
}
