#pragma once

#include "core/store/box_key.h"
#include "core/store/box_value.h"
#include "core/store/posix_file.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class FileLock;

// The files of one box in the store directory.
struct BoxPaths {
    QString directory;
    QString data;
    QString compaction;
    QString lock;
};

// One named box: a map from keys to values kept in memory and persisted as an append-only log
// of frames in its data file. Boxes are made and opened by BoxStore.
//
// The API is synchronous and meant for one thread (the application's UI thread): every call
// finishes its file work before it returns, so reads and writes of a box happen in call order.
// A write returns once its frames are written and synced to the storage device; when the write
// fails the box and its file stay as they were and BoxError is thrown.
class Box {
public:
    enum class Mode {
        ReadWrite,
        // Reads the data file as it is: no repair, no truncation, no compaction, no writes.
        ReadOnly,
    };

    static constexpr int kCompactionMinimumDeleted = 60;
    static constexpr double kCompactionDeletedRatio = 0.15;

    Box(const Box&) = delete;
    Box& operator=(const Box&) = delete;
    ~Box();

    const QString& name() const { return m_name; }
    Mode mode() const { return m_mode; }
    bool isOpen() const { return m_open; }
    const QString& path() const { return m_paths.data; }

    int length() const;
    bool isEmpty() const { return length() == 0; }
    bool containsKey(const BoxKey& key) const;
    // The stored value, or `defaultValue` when the key is absent. A stored null is returned as
    // a null value, not the default.
    QVariant get(const BoxKey& key, const QVariant& defaultValue = QVariant()) const;
    QList<BoxKey> keys() const;
    QVariantList values() const;

    void put(const BoxKey& key, const QVariant& value);
    // Stores `value` under the integer key after the largest one this box has seen (0 for a
    // new box) and returns that key.
    quint32 add(const QVariant& value);
    // Stores every entry with a single append.
    void putAll(const QMap<BoxKey, QVariant>& entries);
    void deleteKey(const BoxKey& key);
    void deleteAll(const QList<BoxKey>& keys);
    // Removes every entry by emptying the data file; returns how many there were.
    int clear();
    // Rewrites the data file with only the live frames.
    void compact();
    // Closes the files and deletes the lock file. Further calls other than isOpen() throw.
    void close();

    // Where the unreadable tail of the data file started when the box was opened: cut off there
    // in read-write mode, left in place in read-only mode.
    std::optional<qint64> corruptOffset() const { return m_corruptOffset; }

private:
    friend class BoxStore;

    struct Entry {
        QVariant value;
        qint64 offset = 0;
        quint32 length = 0;
    };
    using Change = std::pair<BoxKey, std::optional<QVariant>>;

    Box(QString name, BoxPaths paths);
    void open(Mode mode);
    void openReadWrite();
    void openReadOnly();
    void selectDataFile();
    void load(const PosixFile& file);
    void applyFrame(const BoxKey& key, std::optional<QVariant> value, qint64 offset, quint32 length);
    void write(const std::vector<Change>& changes);
    void compactIfWasteful();
    void copyLiveFramesTo(PosixFile& out, const std::vector<Entry*>& live) const;
    void requireOpen() const;
    void requireWritable() const;
    void release();

    QString m_name;
    BoxPaths m_paths;
    Mode m_mode = Mode::ReadWrite;
    bool m_open = false;
    std::unique_ptr<FileLock> m_lock;
    PosixFile m_file;
    qint64 m_end = 0;
    std::map<BoxKey, Entry> m_entries;
    int m_deletedCount = 0;
    qint64 m_autoIncrement = -1;
    std::optional<qint64> m_corruptOffset;
};
