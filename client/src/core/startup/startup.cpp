/*
 * Brings up what the application runs on, in the order the parts need each other: configuration,
 * local store with its boxes, connectivity, then the service built from all three. The result owns
 * these parts, while the service is handed a plain reference and pointer to the connectivity and
 * the store, so those two have to live as long as it does. A failure to create the store directory
 * leaves runStartup as an exception.
 */
#include "core/startup/startup.h"

#include "core/config/env_locator.h"
#include "core/errors/app_exception.h"
#include "core/services/offline_sign_in_store.h"
#include "core/store/box_recovery.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>

namespace {

const QString kAuthBox = QStringLiteral("auth");
const QString kPendingSalesBox = QStringLiteral("pending_sales");

QStringList arguments(const StartupOptions& options) {
    // The fallback reads the process's own arguments, which needs a QCoreApplication to exist
    // already.
    return options.arguments.isEmpty() ? QCoreApplication::arguments() : options.arguments;
}

std::shared_ptr<const EnvFile> loadConfig(const StartupOptions& options) {
    // A given path is loaded directly; the locator and the arguments come in only when it is
    // empty.
    auto config = std::make_shared<const EnvFile>(options.envPath.isEmpty()
                                                      ? EnvLocator::locateAndLoad(arguments(options))
                                                      : EnvFile::load(options.envPath));
    const QString url = config->contains(EnvFile::kPocketBaseUrlKey)
                            ? config->value(EnvFile::kPocketBaseUrlKey)
                            : QStringLiteral("(not set)");
    qInfo().noquote() << QStringLiteral("Loaded .env from assets: POCKETBASE_URL = ") + url;
    return config;
}

QString prepareStoreHome(const QString& requested) {
    const QString home = requested.isEmpty() ? BoxStore::defaultDirectory() : requested;
    // mkpath also creates missing parents and succeeds when the directory exists, so later starts
    // pass through here unchanged.
    if (!QDir().mkpath(home))
        throw AppException(QStringLiteral("Cannot create the local store directory %1").arg(home));
    return home;
}

// The service is used across a suspension, so it has to stay alive until the check has finished.
QCoro::Task<void> logWhenOnline(PocketBaseService* service) {
    if (co_await service->isOnline())
        qInfo().noquote() << QStringLiteral(
            "Connectivity restored; pending sales sync is delegated to AuthProvider.");
}

}  // namespace

StartupResult runStartup(StartupOptions options) {
    StartupResult result;
    result.config = loadConfig(options);

    result.store = std::make_unique<BoxStore>(prepareStoreHome(options.storeDirectory));
    result.authBox = openBoxWithRecovery(*result.store, kAuthBox);
    result.offlineSignInBox = openBoxWithRecovery(*result.store, OfflineSignInStore::kBoxName);
    result.itemsCacheBox = openBoxWithRecovery(*result.store, PocketBaseService::kItemsCacheBox);
    // Opened without the recovery step the other three boxes go through: an exception from openBox
    // ends the startup here.
    result.pendingSalesBox = &result.store->openBox(kPendingSalesBox);
    qInfo().noquote() << QStringLiteral("Local store open: ") + result.store->directory();

    result.connectivity =
        options.connectivity ? std::move(options.connectivity) : std::make_unique<SystemConnectivity>();
    result.service =
        std::make_unique<PocketBaseService>(result.config, *result.connectivity, result.store.get());

    PocketBaseService* service = result.service.get();
    // With the service as context object, Qt drops the connection when the service is destroyed,
    // so the handler is not called with a dead pointer. The lambda captures the service itself
    // rather than the local result, which is gone once this function returns.
    QObject::connect(result.connectivity.get(), &Connectivity::changed, service,
                     [service](const QList<ConnectionKind>&) { logWhenOnline(service); });
    return result;
}
