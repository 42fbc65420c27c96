#include "admin_session.h"

#include "core/async/attempt.h"
#include "core/errors/app_exception.h"

#include <QDebug>

AdminSession::AdminSession(QString baseUrl, QString email, QString password, int requestTimeoutMs)
    : m_client(std::move(baseUrl)), m_email(std::move(email)), m_password(std::move(password)) {
    m_client.setRequestTimeout(requestTimeoutMs);
}

void AdminSession::forgetTokenAfter(const std::optional<BackendError>& error) {
    if (error && (error->status() == 401 || error->status() == 403)) m_client.clearAuth();
}

QCoro::Task<std::optional<BackendRecord>> AdminSession::findOne(QString collection, QString id) {
    co_await ensureSignedIn();
    const Outcome<BackendRecord> found = co_await attempt(m_client.getOne(collection, id));
    if (found) co_return *found;
    const std::optional<BackendError> error = found.errorAs<BackendError>();
    if (!error || error->status() != 404) found.rethrow();
    co_return std::nullopt;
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
    const Outcome<BackendRecord> signedIn =
        co_await attempt(m_client.adminAuthWithPassword(m_email, m_password));
    if (signedIn)
        qInfo().noquote() << QStringLiteral("✅ Signed in to %1 as administrator").arg(m_client.baseUrl());
    m_signIn.reset();
    run->finish(signedIn.error);
    signedIn.rethrow();
}
