/*
 * Keeps a sorted map in memory in step with a log of frames on disk. Opening replays the log into
 * the map; a change is appended and synced first and applied to the map only afterwards, so a
 * failed write leaves the map alone. Replaced frames stay in the file and are counted until
 * compaction copies the live ones to a second file and renames it over the first. The end offset,
 * the entries' offsets and that count must move together with the file, since appends and
 * compaction rely on them.
 */
#include "core/store/box.h"

#include "core/store/box_error.h"
#include "core/store/byte_io.h"
#include "core/store/file_lock.h"
#include "core/store/frame_codec.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

// Live frames are gathered into blocks of this many bytes, so many small frames share one write
// during compaction.
constexpr qsizetype kCompactionBufferSize = 64000;

// std::rename replaces an existing target in one step on POSIX, which compaction needs;
// QFile::rename would refuse.
void renameFile(const QString& from, const QString& to) {
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw BoxError(QStringLiteral("Could not rename %1 to %2: %3").arg(from, to, systemError()));
}

}  // namespace

Box::Box(QString name, BoxPaths paths) : m_name(std::move(name)), m_paths(std::move(paths)) {}

Box::~Box() {
    release();
}

void Box::open(Mode mode) {
    release();
    m_mode = mode;
    m_corruptOffset.reset();
    if (mode == Mode::ReadOnly)
        openReadOnly();
    else
        openReadWrite();
    // Set last, so an open that throws leaves the box closed and its accessors keep refusing.
    m_open = true;
}

void Box::openReadWrite() {
    if (!QDir().mkpath(m_paths.directory))
        throw BoxError(QStringLiteral("Could not create the store directory %1.").arg(m_paths.directory));
    // The files are only chosen and repaired under the lock, so a second process that is refused
    // the lock has not touched them.
    auto lock = std::make_unique<FileLock>(m_paths.lock);
    selectDataFile();
    PosixFile file = PosixFile::open(m_paths.data, O_RDWR | O_CREAT);
    load(file);
    // With 500 bytes in the file and an unreadable tail from 420 on, the file is cut to 420 and
    // the next append starts there. Without the cut, new frames would land behind the bad tail.
    if (m_corruptOffset) {
        qInfo().noquote() << "Recovering corrupted box.";
        file.truncate(*m_corruptOffset);
        file.sync();
        m_end = *m_corruptOffset;
    }
    // Handle and lock become members only once loading has succeeded; if anything above throws,
    // both are given up as locals, the file before the lock.
    m_file = std::move(file);
    m_lock = std::move(lock);
}

void Box::openReadOnly() {
    const auto source = [this]() -> QString {
        if (QFileInfo::exists(m_paths.data)) return m_paths.data;
        // An interrupted compaction: the next read-write open restores this file.
        if (QFileInfo::exists(m_paths.compaction)) return m_paths.compaction;
        throw BoxError(QStringLiteral("Box \"%1\" does not exist in %2.").arg(m_name, m_paths.directory));
    };
    // Called for its exception alone: a missing box is reported before the lock file is touched.
    // The choice is made again under the lock, because another process may have renamed the
    // compaction file in between.
    source();
    auto lock = std::make_unique<FileLock>(m_paths.lock);
    PosixFile file = PosixFile::open(source(), O_RDONLY);
    load(file);
    m_file = std::move(file);
    m_lock = std::move(lock);
}

void Box::selectDataFile() {
    const bool hasData = QFileInfo::exists(m_paths.data);
    const bool hasCompaction = QFileInfo::exists(m_paths.compaction);
    if (hasData && hasCompaction) {
        // A compaction that did not finish: the data file is still the complete one.
        if (!QFile::remove(m_paths.compaction))
            qWarning().noquote() << QStringLiteral(
                                        "⚠️ Could not delete the unfinished compaction file %1")
                                        .arg(m_paths.compaction);
    } else if (!hasData && hasCompaction) {
        qInfo().noquote() << "Restoring compacted file.";
        renameFile(m_paths.compaction, m_paths.data);
        // Syncing the directory makes the rename itself durable, not just the file's contents.
        syncDirectory(m_paths.directory);
    } else if (!hasData) {
        PosixFile::open(m_paths.data, O_RDWR | O_CREAT).sync();
        syncDirectory(m_paths.directory);
    }
}

// Replays the whole file in order, so the last frame of a key wins. The counters start over
// because applyFrame rebuilds them from the frames.
void Box::load(const PosixFile& file) {
    m_entries.clear();
    m_deletedCount = 0;
    m_autoIncrement = -1;
    const QByteArray bytes = file.readAll();
    ParsedFrames parsed = parseFrames(bytes);
    for (Frame& frame : parsed.frames)
        applyFrame(frame.key, std::move(frame.value), frame.offset, frame.length);
    m_corruptOffset = parsed.corruptOffset;
    // This still includes an unreadable tail; openReadWrite lowers it after cutting the file.
    m_end = bytes.size();
}

// Shared by load and write, so replaying the file gives the same entries as the original calls. A
// missing value means deletion. The count rises when a frame supersedes a stored entry: put,
// overwrite and delete of one key bring it to 2, and the delete frame itself is not counted.
void Box::applyFrame(const BoxKey& key, std::optional<QVariant> value, qint64 offset, quint32 length) {
    const auto existing = m_entries.find(key);
    if (existing != m_entries.end()) ++m_deletedCount;
    if (!value) {
        if (existing != m_entries.end()) m_entries.erase(existing);
    } else if (existing != m_entries.end()) {
        existing->second = Entry{std::move(*value), offset, length};
    } else {
        m_entries.emplace(key, Entry{std::move(*value), offset, length});
    }
    // Delete frames take part too: after keys 0, 1 and 2, deleting 2 leaves this at 2 and the next
    // add uses 3.
    if (key.isInteger() && qint64(key.toInteger()) > m_autoIncrement) m_autoIncrement = key.toInteger();
}

void Box::requireOpen() const {
    if (!m_open) throw BoxError(QStringLiteral("Box \"%1\" has already been closed.").arg(m_name));
}

// Checks for a closed box first, so that is the error reported even if the last mode was
// read-only.
void Box::requireWritable() const {
    requireOpen();
    if (m_mode == Mode::ReadOnly) throw BoxError(QStringLiteral("Box \"%1\" is open read-only.").arg(m_name));
}

int Box::length() const {
    requireOpen();
    return int(m_entries.size());
}

bool Box::containsKey(const BoxKey& key) const {
    requireOpen();
    return m_entries.find(key) != m_entries.end();
}

QVariant Box::get(const BoxKey& key, const QVariant& defaultValue) const {
    requireOpen();
    const auto it = m_entries.find(key);
    return it == m_entries.end() ? defaultValue : it->second.value;
}

QList<BoxKey> Box::keys() const {
    requireOpen();
    QList<BoxKey> keys;
    keys.reserve(qsizetype(m_entries.size()));
    for (const auto& [key, entry] : m_entries) keys.append(key);
    return keys;
}

// Walks the same map as keys(), so the two lists match position by position while nothing is
// written in between.
QVariantList Box::values() const {
    requireOpen();
    QVariantList values;
    values.reserve(qsizetype(m_entries.size()));
    for (const auto& [key, entry] : m_entries) values.append(entry.value);
    return values;
}

void Box::put(const BoxKey& key, const QVariant& value) {
    write({Change{key, value}});
}

quint32 Box::add(const QVariant& value) {
    requireWritable();
    // Checked before the cast below, where 4294967295 + 1 would wrap to 0 and overwrite that key.
    if (m_autoIncrement >= qint64(std::numeric_limits<quint32>::max()))
        throw BoxError(QStringLiteral("Box \"%1\" has no integer key left to add under.").arg(m_name));
    const quint32 key = quint32(m_autoIncrement + 1);
    // A successful put raises m_autoIncrement through applyFrame; if it throws, the next add tries
    // the same key again.
    put(key, value);
    return key;
}

void Box::putAll(const QMap<BoxKey, QVariant>& entries) {
    std::vector<Change> changes;
    changes.reserve(size_t(entries.size()));
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) changes.emplace_back(it.key(), it.value());
    write(changes);
}

void Box::deleteKey(const BoxKey& key) {
    deleteAll({key});
}

void Box::deleteAll(const QList<BoxKey>& keys) {
    requireWritable();
    std::vector<Change> changes;
    for (const BoxKey& key : keys) {
        const bool alreadyListed = std::any_of(changes.begin(), changes.end(),
                                               [&](const Change& change) { return change.first == key; });
        // Only stored keys get a delete frame, and only one each: deleting 3, 3 and 9 when just 3
        // is stored writes a single frame.
        if (m_entries.find(key) != m_entries.end() && !alreadyListed) changes.emplace_back(key, std::nullopt);
    }
    write(changes);
}

void Box::write(const std::vector<Change>& changes) {
    requireWritable();
    if (changes.empty()) return;
    ByteWriter writer;
    // All frames are encoded before the file is touched, so an encoding error changes nothing.
    for (const auto& [key, value] : changes) encodeFrame(writer, key, value);

    const qint64 start = m_end;
    try {
        m_file.writeAt(start, writer.bytes());
        m_file.sync();
    } catch (const BoxError&) {
        // Removes whatever part of the batch reached the file. m_end has not moved yet, so a later
        // write starts at the same place, and the rethrow below passes on the original error
        // rather than one from this cut.
        try {
            m_file.truncate(start);
        } catch (const BoxError&) {
            // The next open cuts an incomplete frame off anyway.
        }
        throw;
    }
    m_end = start + writer.size();

    // The entries are taken from the frames as written, so a value reads back the same before
    // and after the box is reopened (an int as qint64, a QJsonObject as QVariantMap, ...).
    ParsedFrames written = parseFrames(writer.bytes());
    // Parsed offsets count from the start of the batch: a frame at 40 in a batch written at 1000
    // is recorded at 1040.
    for (Frame& frame : written.frames)
        applyFrame(frame.key, std::move(frame.value), start + frame.offset, frame.length);
    compactIfWasteful();
}

int Box::clear() {
    requireWritable();
    const int removed = int(m_entries.size());
    if (m_end > 0) {
        m_file.truncate(0);
        m_file.sync();
    }
    // Reached only after the file was emptied, so a failure above keeps the entries.
    // m_autoIncrement is left alone, and add() goes on counting while the box stays open.
    m_end = 0;
    m_entries.clear();
    m_deletedCount = 0;
    return removed;
}

void Box::compactIfWasteful() {
    if (m_deletedCount <= kCompactionMinimumDeleted) return;
    // With 61 superseded frames, 400 entries give 0.1525 and compact, while 500 give 0.122 and
    // wait. An empty map skips the division.
    if (!m_entries.empty() && double(m_deletedCount) / double(m_entries.size()) <= kCompactionDeletedRatio)
        return;
    try {
        compact();
    } catch (const BoxError& error) {
        // The write itself is in the file; a failed compaction leaves the data file as it was.
        qWarning().noquote()
            << QStringLiteral("⚠️ Could not compact box %1: %2").arg(m_name, error.message());
    }
}

void Box::compact() {
    requireWritable();
    if (m_deletedCount == 0) return;
    std::vector<Entry*> live;
    live.reserve(m_entries.size());
    for (auto& [key, entry] : m_entries) live.push_back(&entry);
    // File order makes the copy read forwards, and the new offsets below depend on the frames
    // being written in this same order.
    std::sort(live.begin(), live.end(), [](const Entry* a, const Entry* b) { return a->offset < b->offset; });

    try {
        PosixFile out = PosixFile::open(m_paths.compaction, O_WRONLY | O_CREAT | O_TRUNC);
        copyLiveFramesTo(out, live);
        // The copy must be complete on the device before it takes the data file's name, or a crash
        // could leave a partial file there.
        out.sync();
        out.close();
        renameFile(m_paths.compaction, m_paths.data);
    } catch (const BoxError&) {
        QFile::remove(m_paths.compaction);
        throw;
    }
    syncDirectory(m_paths.directory);

    try {
        m_file = PosixFile::open(m_paths.data, O_RDWR);
    } catch (const BoxError& error) {
        // The old handle points at the replaced file; writing through it would lose data.
        release();
        throw BoxError(
            QStringLiteral("Box \"%1\" was closed after compaction: %2").arg(m_name, error.message()));
    }
    // Offsets follow from the lengths: frames of 30, 50 and 20 bytes now start at 0, 30 and 80,
    // and m_end becomes 100. The pointers in `live` are still valid because the map was not
    // changed.
    qint64 offset = 0;
    for (Entry* entry : live) {
        entry->offset = offset;
        offset += entry->length;
    }
    m_end = offset;
    m_deletedCount = 0;
}

void Box::copyLiveFramesTo(PosixFile& out, const std::vector<Entry*>& live) const {
    QByteArray buffer(kCompactionBufferSize, Qt::Uninitialized);
    qsizetype filled = 0;
    qint64 written = 0;
    const auto flush = [&] {
        out.writeAt(written, QByteArrayView(buffer.constData(), filled));
        written += filled;
        filled = 0;
    };
    for (const Entry* entry : live) {
        qint64 position = entry->offset;
        qint64 left = entry->length;
        while (left > 0) {
            if (filled == buffer.size()) flush();
            // A frame may span blocks: with 63990 bytes filled, a 30-byte frame puts 10 bytes in
            // this block and 20 in the next.
            const qint64 chunk = std::min<qint64>(left, buffer.size() - filled);
            if (m_file.readAt(position, buffer.data() + filled, chunk) < chunk)
                throw BoxError(QStringLiteral("Could not compact box: Unexpected EOF."));
            filled += chunk;
            position += chunk;
            left -= chunk;
        }
    }
    // Writes the last, partly filled block.
    flush();
}

void Box::close() {
    release();
}

// Can be called repeatedly and on a box that was never opened. Close errors are only logged
// because the destructor comes through here. The file is closed before the lock goes, so no other
// process gets the lock while this handle is open.
void Box::release() {
    if (m_file.isOpen()) {
        try {
            m_file.close();
        } catch (const BoxError& error) {
            qWarning().noquote() << QStringLiteral("⚠️ Closing box %1: %2").arg(m_name, error.message());
        }
    }
    m_lock.reset();
    m_entries.clear();
    m_deletedCount = 0;
    m_open = false;
}
