#include "admin_session.h"

#include "core/backend/backend_error.h"
#include "core/errors/app_exception.h"

#include <QDebug>

AdminSession::AdminSession(QString baseUrl, QString email, QString password, int requestTimeoutMs)
    : m_client(std::move(baseUrl)), m_email(std::move(email)), m_password(std::move(password)) {
    m_client.setRequestTimeout(requestTimeoutMs);
}

void AdminSession::forgetTokenAfter(const std::exception& error) {
    const auto* backend = dynamic_cast<const BackendError*>(&error);
    if (backend && (backend->status() == 401 || backend->status() == 403)) m_client.clearAuth();
}

QCoro::Task<void> AdminSession::ensureSignedIn() {
    if (m_client.isTokenValid()) co_return;
    if (m_signIn) {
        co_await SharedRun::wait(m_signIn);
        co_return;
    }
    if (m_email.isEmpty() || m_password.isEmpty())
        throw AppException(
            QStringLiteral("the administrator sign-in is not configured: set PB_ADMIN_EMAIL and "
                           "PB_ADMIN_PASSWORD in .env"));
    const auto run = std::make_shared<SharedRun>();
    m_signIn = run;
    std::exception_ptr error;
    try {
        co_await m_client.adminAuthWithPassword(m_email, m_password);
        qInfo().noquote() << QStringLiteral("✅ Signed in to %1 as administrator").arg(m_client.baseUrl());
    } catch (...) {
        error = std::current_exception();
    }
    m_signIn.reset();
    run->finish(error);
    if (error) std::rethrow_exception(error);
}
