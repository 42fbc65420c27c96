/*
 * Opens a box in at most two tries, with a clean-up of the lock file in between. Store errors end
 * up in the log and as a null result instead of reaching the caller.
 */
#include "core/store/box_recovery.h"

#include "core/store/box_error.h"
#include "core/store/box_store.h"
#include "core/store/file_lock.h"

#include <QDebug>

namespace {

// Only reports the outcome and does not throw for a lock that is held or cannot be deleted; the
// second open then decides whether the box is usable.
void removeStaleLock(const QString& name, const QString& lockPath) {
    const FileLock::StaleRemovalResult result = FileLock::removeIfStale(lockPath);
    switch (result.outcome) {
        case FileLock::StaleRemoval::NotPresent:
            break;
        case FileLock::StaleRemoval::Removed:
            qInfo().noquote()
                << QStringLiteral("✅ Deleted stale lock file of box %1: %2").arg(name, lockPath);
            break;
        case FileLock::StaleRemoval::HeldByAnotherProcess:
            qWarning().noquote()
                << QStringLiteral("⚠️ Lock file of box %1 is held by another process; not deleting %2")
                       .arg(name, lockPath);
            break;
        case FileLock::StaleRemoval::Failed:
            qWarning().noquote() << QStringLiteral("⚠️ Could not delete lock file of box %1: %2: %3")
                                        .arg(name, lockPath, result.error);
            break;
    }
}

}  // namespace

Box* openBoxWithRecovery(BoxStore& store, const QString& name) {
    try {
        return &store.openBox(name);
    } catch (const BoxError& error) {
        qWarning().noquote() << QStringLiteral("⚠️ Could not open box %1: %2").arg(name, error.message());
    }
    try {
        // Inside the try because lockFilePath throws BoxError for an invalid name, which then also
        // ends in nullptr. The first failure may have had another cause than the lock, so the
        // retry follows whatever the outcome.
        removeStaleLock(name, store.lockFilePath(name));
        return &store.openBox(name);
    } catch (const BoxError& error) {
        qWarning().noquote() << QStringLiteral("⚠️ Could not open box %1 after lock recovery: %2")
                                    .arg(name, error.message());
        return nullptr;
    }
}
