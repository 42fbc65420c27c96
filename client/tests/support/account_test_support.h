#pragma once

// Shared by the registration, profile, staff and branch tests: a service wired to the test
// server, a small real PNG, and an outage of the server timed to one request.

#include "backend_seed.h"
#include "core/config/env_file.h"
#include "core/services/pocketbase_service.h"
#include "task_runner.h"
#include "zano_server_process.h"

#include <QByteArray>
#include <QFile>
#include <QObject>
#include <QString>

#include <memory>

inline std::shared_ptr<const EnvFile> serviceConfigFor(const QString& url) {
    return std::make_shared<const EnvFile>(QMap<QString, QString>{{EnvFile::kPocketBaseUrlKey, url}});
}

// Makes an owner ("admin" account) of the business and signs `service` in as them, as a till's
// owner would; gives the account.
inline BackendRecord signInOwner(PocketBaseService& service, BackendClient& admin,
                                 const BackendRecord& business) {
    const BackendRecord owner = seedUser(admin, business.id(), {{"role", "admin"}});
    mustRun(service.login(business.getString("unique_code"), owner.getString("email"), kSeedPassword));
    return owner;
}

// Signs `service` in as the account on the device alone (the server is not asked), as a till that
// cannot reach the server does; its first request that needs the server signs in for real.
inline void signInOffline(PocketBaseService& service, const BackendRecord& account) {
    service.signInOffline(account, account.getString("email"), kSeedPassword);
}

// A 1×1 red PNG.
inline QByteArray tinyPng() {
    return QByteArray(
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00"
        "\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63"
        "\xf8\xcf\xc0\xf0\x1f\x00\x05\x00\x01\xff\x89\x99\x3d\x1d\x00\x00\x00\x00\x49\x45\x4e\x44"
        "\xae\x42\x60\x82",
        70);
}

inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Stops the server just before `client` sends the request `verb path` (so that request fails),
// and, with `comeBack`, starts it again before the next request of that client goes out. The
// server runs again when this ends.
class OutageAtRequest {
public:
    OutageAtRequest(ZanoServerProcess& server, BackendClient& client, QByteArray verb, QString path,
                    bool comeBack = true)
        : m_server(server) {
        QObject::connect(
            &client, &BackendClient::requestStarted, &m_context,
            [this, verb, path, comeBack](const QByteArray& sentVerb, const QString& sentPath) {
                if (m_server.isRunning() && sentVerb == verb && sentPath == path && !m_triggered) {
                    m_triggered = true;
                    m_server.stop();
                } else if (comeBack && !m_server.isRunning()) {
                    m_server.start();
                }
            });
    }
    ~OutageAtRequest() {
        if (!m_server.isRunning()) m_server.start();
    }
    bool triggered() const { return m_triggered; }

private:
    ZanoServerProcess& m_server;
    QObject m_context;
    bool m_triggered = false;
};
