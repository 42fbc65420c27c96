#pragma once

#include "core/store/box.h"

#include <QString>

#include <map>
#include <memory>

// The local store: named boxes kept in one directory. Each open box holds an exclusive lock on
// its lock file, so a second process (or a second BoxStore on the same directory) cannot open it.
class BoxStore {
public:
    static inline const QString kDataExtension = QStringLiteral(".zbox");
    static inline const QString kCompactionExtension = QStringLiteral(".zboxc");
    static inline const QString kLockExtension = QStringLiteral(".lock");

    // The store's home: the "boxes" folder in the user's application data directory.
    static QString defaultDirectory();

    explicit BoxStore(const QString& directory);
    BoxStore(const BoxStore&) = delete;
    BoxStore& operator=(const BoxStore&) = delete;
    // Closes every box still open.
    ~BoxStore();

    const QString& directory() const { return m_directory; }

    // Opens the box (name in any case; stored in lower case), or returns it when it is already
    // open. Throws BoxError for an invalid name, a lock held elsewhere or an unreadable file, and
    // when the box is already open in the other mode.
    Box& openBox(const QString& name, Box::Mode mode = Box::Mode::ReadWrite);
    bool isBoxOpen(const QString& name) const;
    // The open box of that name, or nullptr.
    Box* box(const QString& name) const;
    void closeBox(const QString& name);

    BoxPaths pathsFor(const QString& name) const;
    QString lockFilePath(const QString& name) const { return pathsFor(name).lock; }

    // The name as the store keeps it (lower case). Throws BoxError unless it is 1 to 128 of
    // a-z, 0-9, "_", "-" and "." and does not start with ".", so it can never leave the store
    // directory.
    static QString normalizedName(const QString& name);

private:
    QString m_directory;
    std::map<QString, std::unique_ptr<Box>> m_boxes;
};
