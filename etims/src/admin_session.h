#pragma once

#include "core/backend/backend_client.h"
#include "core/backend/backend_error.h"
#include "core/backend/shared_run.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

// The administrator's client of the server, signed in again whenever its token has run out.
class AdminSession {
public:
    AdminSession(QString baseUrl, QString email, QString password, int requestTimeoutMs);

    BackendClient& client() { return m_client; }
    // Signs in unless the token is still valid; callers arriving during a sign-in wait for it.
    QCoro::Task<void> ensureSignedIn();
    // After a refusal for want of authorisation (the server no longer accepts the token), the next
    // ensureSignedIn signs in afresh.
    void forgetTokenAfter(const std::optional<BackendError>& error);

    // Signed in, the record; none when the server has no such record (404).
    QCoro::Task<std::optional<BackendRecord>> findOne(QString collection, QString id);

private:
    BackendClient m_client;
    QString m_email;
    QString m_password;
    std::shared_ptr<SharedRun> m_signIn;
};
