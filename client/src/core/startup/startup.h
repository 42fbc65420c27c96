#pragma once

#include "core/config/env_file.h"
#include "core/platform/connectivity.h"
#include "core/services/pocketbase_service.h"
#include "core/store/box_store.h"

#include <QString>
#include <QStringList>

#include <memory>

// Where start-up finds its inputs. Every member has a default for the running application.
struct StartupOptions {
    // Declared so that this is no aggregate: see ListOptions for the g++ 12 coroutine fault.
    StartupOptions() = default;

    // The configuration file; when empty, EnvLocator searches its places with `arguments`.
    QString envPath;
    QStringList arguments;
    // The local store's home; when empty, BoxStore::defaultDirectory().
    QString storeDirectory;
    // The device's connectivity; when null, SystemConnectivity.
    std::unique_ptr<Connectivity> connectivity;
};

// Everything start-up prepared, for the application shell to keep for the whole run. Members are
// destroyed in reverse order, so the service goes before the connectivity and the store it uses.
struct StartupResult {
    std::shared_ptr<const EnvFile> config;
    std::unique_ptr<BoxStore> store;
    // The boxes; `authBox`, `offlineSignInBox` and `itemsCacheBox` are null when they could not be
    // opened even after removing a stale lock. `pendingSalesBox` is always open.
    Box* authBox = nullptr;
    Box* offlineSignInBox = nullptr;
    Box* itemsCacheBox = nullptr;
    Box* pendingSalesBox = nullptr;
    std::unique_ptr<Connectivity> connectivity;
    std::unique_ptr<PocketBaseService> service;
};

// Runs the start-up steps before the first screen, none of which waits for the network: loads the
// configuration, creates the store's home and opens its boxes (auth, offline_sign_in and
// items_cache with lock recovery, pending_sales without), creates the backend service, and logs when
// connectivity comes back for the rest of the run.
//
// Throws EnvFileError when the configuration is missing or empty, AppException when the store's
// home cannot be created, and BoxError when pending_sales cannot be opened.
StartupResult runStartup(StartupOptions options);
