/*
 * Creates test records on the server through an administrator client, fills in defaults for fields
 * the caller left out, and waits for each request to finish before handing back the result.
 */
#include "backend_seed.h"

#include "task_runner.h"
#include "zano_server_process.h"

#include <QCoreApplication>

QString uniqueTag(const QString& prefix) {
    static int counter = 0;
    // The process id keeps test programs running side by side apart, and the counter keeps the
    // calls within one program apart. The counter has no lock, so call this from one thread.
    return QStringLiteral("%1%2x%3").arg(prefix).arg(QCoreApplication::applicationPid()).arg(++counter);
}

std::unique_ptr<BackendClient> signedInAdmin(const ZanoServerProcess& server, const QString& password) {
    auto admin = std::make_unique<BackendClient>(server.baseUrl());
    mustRun(admin->adminAuthWithPassword(ZanoServerProcess::kAdminEmail, password));
    return admin;
}

std::unique_ptr<BackendClient> signedInAdmin(const ZanoServerProcess& server) {
    return signedInAdmin(server, ZanoServerProcess::kAdminPassword);
}

BackendRecord seedBusiness(BackendClient& admin, QJsonObject fields) {
    if (!fields.contains("unique_code"))
        fields.insert("unique_code", uniqueTag(QStringLiteral("TST-")).toUpper());
    if (!fields.contains("business_name")) fields.insert("business_name", QStringLiteral("Test shop"));
    if (!fields.contains("category")) fields.insert("category", QStringLiteral("boutique"));
    return mustRun(admin.create(QStringLiteral("businesses"), fields));
}

BackendRecord seedUser(BackendClient& admin, const QString& businessId, QJsonObject fields) {
    if (!fields.contains("email")) fields.insert("email", uniqueTag(QStringLiteral("user")) + "@zano.test");
    // The password and its confirmation are added together. A caller who passes a password must
    // pass passwordConfirm too, since none is added then.
    if (!fields.contains("password")) {
        fields.insert("password", kSeedPassword);
        fields.insert("passwordConfirm", kSeedPassword);
    }
    if (!fields.contains("role")) fields.insert("role", QStringLiteral("staff"));
    if (!fields.contains("business_id")) fields.insert("business_id", businessId);
    return mustRun(admin.create(QStringLiteral("user"), fields));
}

BackendRecord seedItem(BackendClient& admin, const QString& businessId, QJsonObject fields) {
    if (!fields.contains("name")) fields.insert("name", uniqueTag(QStringLiteral("item")));
    // Always set from the parameter, so a business_id in fields is overwritten, whereas seedUser
    // keeps it.
    fields.insert("business_id", businessId);
    return mustRun(admin.create(QStringLiteral("items"), fields));
}
