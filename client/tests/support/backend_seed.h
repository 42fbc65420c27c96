#pragma once

#include "core/backend/backend_client.h"

#include <QJsonObject>
#include <QString>

#include <memory>

class ZanoServerProcess;

// Test data written straight through an administrator client. Each helper throws
// std::runtime_error when the server refuses, which fails the running test.

inline const QString kSeedPassword = QStringLiteral("user-secret-123");

// Text that no other call in this test program returns, e.g. "t4711x3".
QString uniqueTag(const QString& prefix = QStringLiteral("t"));

// A client signed in as the server's administrator (with `password` when it was changed).
std::unique_ptr<BackendClient> signedInAdmin(const ZanoServerProcess& server, const QString& password);
std::unique_ptr<BackendClient> signedInAdmin(const ZanoServerProcess& server);

// A business with a unique upper-case code ("TST-…") unless `fields` names one.
BackendRecord seedBusiness(BackendClient& admin, QJsonObject fields = {});
// A user of the business with kSeedPassword and a unique e-mail unless `fields` names one.
BackendRecord seedUser(BackendClient& admin, const QString& businessId, QJsonObject fields = {});
BackendRecord seedItem(BackendClient& admin, const QString& businessId, QJsonObject fields = {});
