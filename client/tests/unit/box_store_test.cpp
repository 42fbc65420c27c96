/*
 * Checks the box store from outside: by the exact bytes it leaves on disk, by what it reads back
 * after closing and reopening, and by the output of the command-line tool. Helpers in the fixture
 * namespace assemble frames independently, so a mistake shared by the store's reader and writer
 * still shows up. Each test gets a fresh temporary directory and a store on it. Many tests close a
 * box before reopening it, because opening a box that is already open returns the same object
 * instead of reading the file again.
 */
#include "core/store/box_store.h"
#include "core/store/box.h"
#include "core/store/box_error.h"
#include "core/store/box_recovery.h"
#include "core/store/crc32.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>
#include <QtEndian>
#include <QtTest>

#include <sys/resource.h>
#include <csignal>
#include <memory>

// Data files assembled byte by byte from the documented layout, with a checksum computed
// bit by bit here rather than by the store's own table-driven code.
namespace fixture {

// The conversion is explicit, so expected frames have the same bytes on a big-endian machine.
QByteArray le32(quint32 value) {
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// Reinterprets the bits of the double as an integer so that the byte order can be fixed the same
// way as for le32; a plain numeric cast would drop the fraction.
QByteArray f64(double value) {
    QByteArray bytes(8, '\0');
    qToLittleEndian(std::bit_cast<quint64>(value), bytes.data());
    return bytes;
}

// Reflected CRC-32: starts from all ones, shifts right one bit at a time, and inverts the result.
// Needs no lookup table, so it can judge one.
quint32 referenceCrc(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFU;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1U) ? 0xEDB88320U : 0U);
    }
    return ~crc;
}

// Five bytes: key type 0, then the number as an unsigned 32-bit value.
QByteArray intKey(quint32 key) {
    return QByteArray(1, '\0') + le32(key);
}

// The length takes a single byte, so the helper can describe at most 255 bytes of UTF-8;
// textKeyLength checks that the store keeps to the same limit.
QByteArray textKey(const QByteArray& utf8) {
    return QByteArray(1, '\1') + char(utf8.size()) + utf8;
}

// Unlike a text key, a text value has a four-byte length. The count is in UTF-8 bytes, not
// characters.
QByteArray textValue(const QByteArray& utf8) {
    return QByteArray(1, '\4') + le32(quint32(utf8.size())) + utf8;
}

// Integers are stored as doubles too; type byte 1 instead of 2 is what tells the reader to give
// back an integer.
QByteArray intValue(double value) {
    return QByteArray(1, '\1') + f64(value);
}

QByteArray boolValue(bool value) {
    return QByteArray(1, '\3') + char(value ? 1 : 0);
}

// An empty value makes a deletion frame.
QByteArray frame(const QByteArray& key, const QByteArray& value, quint32 crcXor = 0) {
    // The leading length counts itself and the trailing checksum. For key "k" and text "v" that is
    // 4 + 3 + 6 + 4 = 17; deleting "k" gives 4 + 3 + 0 + 4 = 11. The checksum covers the length
    // field as well, so a changed length is noticed. A nonzero crcXor flips checksum bits while
    // leaving the frame's size right.
    const QByteArray body = le32(quint32(4 + key.size() + value.size() + 4)) + key + value;
    return body + le32(referenceCrc(body) ^ crcXor);
}

}  // namespace fixture

namespace {

// A file that cannot be opened reads as empty, the same as a file of zero bytes. Tests that care
// about the difference ask QFileInfo.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Replaces earlier content completely. A failed check here returns from this helper only; the
// calling test goes on, but is still recorded as failed.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// QDebug's text of a value names every nested type, so int and qint64 differ.
QString typed(const QVariant& value) {
    QString text;
    QDebug(&text) << value;
    return text;
}

// An exit code of -1 stands for a run that crashed, timed out or never started, so it cannot be
// confused with the codes the tool itself returns.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the tool as a separate process, which makes its lock handling real rather than simulated
// within this process.
ToolRun runTool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral(ZANO_TOOLS_DIR "/zano-store"), arguments);
    ToolRun run;
    // Also false when the program could not be started, in which case the error text says so. On a
    // timeout the process is killed and waited for, so that it does not outlive this function.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        run.err = "zano-store did not finish: " + process.errorString().toUtf8();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Expects one JSON object per line. Blank pieces are skipped because splitting output that ends in
// a newline leaves an empty last piece. A single malformed line discards the whole result, so the
// size checks in the callers fail instead of passing on partial output.
QList<QJsonObject> jsonLines(const QByteArray& output) {
    QList<QJsonObject> lines;
    for (const QByteArray& line : output.split('\n')) {
        if (line.isEmpty()) continue;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
        lines.append(document.object());
    }
    return lines;
}

// Turns keys into plain variants so that a test can compare the whole list, order included, with a
// literal one. Integer keys are written as qint64 in the expected lists.
QVariantList keyVariants(const QList<BoxKey>& keys) {
    QVariantList variants;
    for (const BoxKey& key : keys) variants.append(key.toVariant());
    return variants;
}

}  // namespace

// Qt Test runs the private slots as tests, except for init, cleanup and the slots ending in _data.
// A _data slot supplies rows to the test of the same name, which then runs once per row.
class BoxStoreTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void crc32MatchesStandard_data();
    void crc32MatchesStandard();

    void emptyDataFileOpensEmpty();
    void newBoxFilesUseLowerCaseName();
    void invalidBoxNamesAreRefused_data();
    void invalidBoxNamesAreRefused();
    void readsHandMadeFrames();
    void writesDocumentedFrameBytes();
    void tornTailIsCutOff_data();
    void tornTailIsCutOff();
    void badChecksumInTheMiddleDropsLaterFrames();
    void undecodableFrameFailsOpenWithoutChangingFile_data();
    void undecodableFrameFailsOpenWithoutChangingFile();
    void everyDamagedByteIsDetected();

    void roundTripsEveryValueType_data();
    void roundTripsEveryValueType();
    void integersAreExactUpTo2Pow53_data();
    void integersAreExactUpTo2Pow53();
    void unknownTypeIsRefused_data();
    void unknownTypeIsRefused();
    void textKeyLength_data();
    void textKeyLength();
    void keysAreListedInKeyOrder();

    void addContinuesAfterLargestIntegerKey();
    void deleteWritesDeletionFrame();
    void putAllAndDeleteAllAppendOnce();
    void clearEmptiesTheFile();
    void failedWriteLeavesBoxAndFileUnchanged();
    void closedBoxIsReopenedInPlace();

    void compactsOnThe62ndWriteOfOneKey();
    void compactionKeepsLiveFramesInOffsetOrder();
    void fewDeletionsAmongManyEntriesDoNotCompact();
    void compactionFailsOnUnexpectedEof();
    void restoresCompactedFile();
    void unfinishedCompactionFileIsDiscarded();

    void secondOpenIsRefusedByTheLock();
    void lockFileOfCrashedRunIsTakenOver();
    void recoveryOpenDeletesStaleLock();
    void recoveryOpenKeepsLockOfLiveProcess();

    void readOnlyOpenRepairsNothing();
    void readOnlyOpenOfMissingBoxCreatesNothing();

    void defaultDirectoryCarriesOverTheEarlierStore();

    void toolListsAndGetsEntries();
    void toolReportsCorruptTailWithoutChangingFile();
    void toolIsRefusedWhileBoxIsOpen();

private:
    // Gives the place where m_store keeps its files, since both use the root of the temporary
    // directory.
    QString path(const QString& file) const { return m_dir->filePath(file); }

    // Declared before m_store so that, even without cleanup, the store is destroyed before the
    // directory its files are in.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<BoxStore> m_store;
};

// Called before every test and every data row, so rows cannot see each other's files or open
// boxes.
void BoxStoreTest::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_store = std::make_unique<BoxStore>(m_dir->path());
}

// The order matters: the store has to go first, while the directory with its data and lock files
// still exists.
void BoxStoreTest::cleanup() {
    m_store.reset();
    m_dir.reset();
}

// Redirects the user's data location into the temporary directory, so the test neither finds nor
// moves a real store.
void BoxStoreTest::defaultDirectoryCarriesOverTheEarlierStore() {
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", m_dir->path().toUtf8());
    const QString earlier = m_dir->filePath(QStringLiteral("ZANO POS/ZANO POS/boxes"));
    QVERIFY(QDir().mkpath(earlier));
    writeFile(earlier + QStringLiteral("/auth.zbox"), QByteArray());

    // Asking for the directory is what performs the move: afterwards the data file is at the new
    // place and the earlier directory is gone.
    const QString first = BoxStore::defaultDirectory();
    QCOMPARE(first, m_dir->filePath(QStringLiteral("zano-pos/store")));
    QVERIFY(QFileInfo::exists(first + QStringLiteral("/auth.zbox")));
    QVERIFY(!QFileInfo::exists(earlier));

    // Once moved, a later start leaves the store where it is.
    QVERIFY(QDir().mkpath(earlier));
    // The earlier directory exists again, now empty. Moving it a second time would put an empty
    // store in place of the data already carried over.
    QCOMPARE(BoxStore::defaultDirectory(), first);
    QVERIFY(QFileInfo::exists(first + QStringLiteral("/auth.zbox")));
    // qgetenv returns an empty array for an unset variable, so empty is restored as unset.
    if (saved.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", saved);
}

void BoxStoreTest::crc32MatchesStandard_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<quint32>("expected");

    QTest::newRow("empty") << QByteArray() << 0x00000000U;
    // The well-known CRC-32 result for these nine digits. It fixes polynomial, start value and
    // final inversion without leaning on the reference function above.
    QTest::newRow("check value") << QByteArray("123456789") << 0xCBF43926U;
    QByteArray all;
    for (int i = 0; i < 256; ++i) all.append(char(i));
    // Runs through all 256 byte values, including those above 127, where a signed char used as a
    // table index would go wrong.
    QTest::newRow("every byte, against bitwise reference") << all << fixture::referenceCrc(all);
}

void BoxStoreTest::crc32MatchesStandard() {
    QFETCH(QByteArray, input);
    QFETCH(quint32, expected);

    QCOMPARE(crc32(input), expected);
}

// Zero bytes is a valid box without entries, not a damaged one. Opening it writes no header
// either, which is why the size must still be 0.
void BoxStoreTest::emptyDataFileOpensEmpty() {
    writeFile(path("auth.zbox"), {});

    Box& box = m_store->openBox("auth");
    QCOMPARE(box.length(), 0);
    QVERIFY(box.keys().isEmpty());
    QVERIFY(!box.corruptOffset());
    QCOMPARE(QFileInfo(path("auth.zbox")).size(), 0);
}

// Names are folded to lower case both for the files and for looking up open boxes, so differently
// cased names cannot lead to two boxes on one file.
void BoxStoreTest::newBoxFilesUseLowerCaseName() {
    // None of these nested directories exist yet, and the path ends in a slash; the expected paths
    // below show that neither matters.
    BoxStore store(m_dir->filePath("home/nested/store/"));

    Box& box = store.openBox("Items_Cache");
    QCOMPARE(box.name(), QStringLiteral("items_cache"));
    QCOMPARE(box.path(), m_dir->filePath("home/nested/store/items_cache.zbox"));
    QVERIFY(QFileInfo(box.path()).isFile());
    QVERIFY(QFileInfo::exists(m_dir->filePath("home/nested/store/items_cache.lock")));
    QVERIFY(store.isBoxOpen("ITEMS_CACHE"));
    // Compares addresses: a repeated open hands back the existing box and does not run into that
    // box's own lock.
    QCOMPARE(&store.openBox("items_CACHE"), &box);

    // Closing removes the lock file but leaves the data file.
    store.closeBox("items_cache");
    QVERIFY(!store.isBoxOpen("items_cache"));
    QVERIFY(!QFileInfo::exists(m_dir->filePath("home/nested/store/items_cache.lock")));
    QVERIFY(QFileInfo::exists(m_dir->filePath("home/nested/store/items_cache.zbox")));
}

// Covers names that would leave the store's directory, hide the file, or contain characters the
// store does not accept. The last row is 129 characters long.
void BoxStoreTest::invalidBoxNamesAreRefused_data() {
    QTest::addColumn<QString>("name");

    QTest::newRow("empty") << "";
    QTest::newRow("parent directory") << "../auth";
    QTest::newRow("separator") << "a/b";
    QTest::newRow("backslash") << "a\\b";
    QTest::newRow("hidden") << ".auth";
    QTest::newRow("space") << "my box";
    QTest::newRow("too long") << QString(129, u'a');
}

void BoxStoreTest::invalidBoxNamesAreRefused() {
    QFETCH(QString, name);

    QVERIFY_THROWS_EXCEPTION(BoxError, m_store->openBox(name));
    // The listing includes hidden entries, so this proves that a name is refused before a data or
    // lock file is created for it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
}

// Opening replays the frames from front to back, and a later frame for a key replaces what came
// before. Here "name" goes from 42 to 43, and "gone" is stored and then removed by its deletion
// frame.
void BoxStoreTest::readsHandMadeFrames() {
    using namespace fixture;
    writeFile(path("auth.zbox"),
              frame(intKey(7), textValue("h\xC3\xA9llo")) + frame(textKey("name"), intValue(42)) +
                  frame(textKey("gone"), textValue("x")) + frame(textKey("gone"), {}) +
                  frame(intKey(3), boolValue(true)) + frame(textKey("name"), intValue(43)));

    Box& box = m_store->openBox("auth");
    QCOMPARE(keyVariants(box.keys()), (QVariantList{qint64(3), qint64(7), QStringLiteral("name")}));
    QCOMPARE(box.get(7), QVariant(QStringLiteral("héllo")));
    // Compares the type as well: 43 lies in the file as a double but must come back as a 64-bit
    // integer.
    QCOMPARE(typed(box.get("name")), typed(QVariant(qint64(43))));
    QCOMPARE(box.get(3), QVariant(true));
    QVERIFY(!box.containsKey("gone"));
    QCOMPARE(box.get("gone", QStringLiteral("fallback")), QVariant(QStringLiteral("fallback")));
    QVERIFY(!box.corruptOffset());
}

// The reverse of readsHandMadeFrames: the store writes and the fixture says what the bytes must
// be.
void BoxStoreTest::writesDocumentedFrameBytes() {
    using namespace fixture;
    Box& box = m_store->openBox("auth");
    box.put("k", QStringLiteral("v"));
    box.put(5, 12);
    box.put(1, false);
    box.deleteKey("k");

    // Frames stand in the order of the calls, not in key order, and the deletion is appended while
    // the first frame of "k" stays. The lengths are 17 + 22 + 15 + 11 = 65 bytes.
    QCOMPARE(readFile(box.path()), frame(textKey("k"), textValue("v")) + frame(intKey(5), intValue(12)) +
                                       frame(intKey(1), boolValue(false)) + frame(textKey("k"), {}));
}

// Each tail is something an interrupted write could leave behind the last good frame, and each
// must be noticed at a different step of reading a frame.
void BoxStoreTest::tornTailIsCutOff_data() {
    using namespace fixture;
    QTest::addColumn<QByteArray>("tail");

    const QByteArray third = frame(textKey("c"), textValue("third"));
    QTest::newRow("part of a length field") << QByteArray("\x1f\x00", 2);
    // The length promises 100 bytes, but the file ends three bytes after the length field.
    QTest::newRow("length beyond end of file") << le32(100) + QByteArray("abc");
    // Length field and checksum alone take 8 bytes, so 7 cannot be a frame. Enough bytes follow
    // that the end of the file is not what gives it away.
    QTest::newRow("length below 8") << le32(7) + QByteArray("abcdefgh");
    // The frame is 21 bytes long and says so, but 18 of them are present.
    QTest::newRow("last frame cut short") << third.left(third.size() - 3);
    // The length is right and the bytes are all there; one flipped checksum bit is the sole sign
    // of damage.
    QTest::newRow("last frame with wrong checksum") << frame(textKey("c"), textValue("third"), 0x1);
}

void BoxStoreTest::tornTailIsCutOff() {
    using namespace fixture;
    QFETCH(QByteArray, tail);
    const QByteArray good = frame(textKey("a"), textValue("first")) + frame(textKey("b"), intValue(2));
    writeFile(path("auth.zbox"), good + tail);

    // Besides silencing the message, this makes the test fail if the message never comes, so it
    // also checks that recovery was reported.
    QTest::ignoreMessage(QtInfoMsg, "Recovering corrupted box.");
    Box& box = m_store->openBox("auth");
    QCOMPARE(keyVariants(box.keys()), (QVariantList{QStringLiteral("a"), QStringLiteral("b")}));
    // The two good frames take 21 + 20 = 41 bytes, and the offset reported is where the first
    // unreadable frame starts. The file is then cut to exactly that length.
    QCOMPARE(box.corruptOffset(), std::optional<qint64>(good.size()));
    QCOMPARE(readFile(path("auth.zbox")), good);

    // Appending goes on at the cut, so the next open reads everything cleanly.
    box.put("d", QStringLiteral("after"));
    m_store->closeBox("auth");
    Box& reopened = m_store->openBox("auth");
    QVERIFY(!reopened.corruptOffset());
    QCOMPARE(reopened.get("d"), QVariant(QStringLiteral("after")));
    QCOMPARE(reopened.length(), 3);
}

// Recovery keeps what lies before the first bad frame and does not search for good frames behind
// it. The third frame is intact and is still dropped.
void BoxStoreTest::badChecksumInTheMiddleDropsLaterFrames() {
    using namespace fixture;
    const QByteArray first = frame(intKey(0), textValue("kept"));
    writeFile(path("pending_sales.zbox"), first + frame(intKey(1), textValue("damaged"), 0x80000000U) +
                                              frame(intKey(2), textValue("lost")));

    QTest::ignoreMessage(QtInfoMsg, "Recovering corrupted box.");
    Box& box = m_store->openBox("pending_sales");
    QCOMPARE(keyVariants(box.keys()), QVariantList{qint64(0)});
    QCOMPARE(readFile(path("pending_sales.zbox")), first);
    // Key 0 is the largest one that survived, so the next key is 1. The numbers of the dropped
    // frames do not count.
    QCOMPARE(box.add(QStringLiteral("next")), 1U);
}

// These frames have a correct checksum, so they were written completely but hold something the
// reader does not understand. That must raise an error; cutting them off like a torn tail would
// destroy data.
void BoxStoreTest::undecodableFrameFailsOpenWithoutChangingFile_data() {
    using namespace fixture;
    QTest::addColumn<QByteArray>("badFrame");
    QTest::addColumn<QString>("message");

    // 0x0d is 13, the number the message has to name.
    QTest::newRow("unknown type byte")
        << frame(textKey("a"), QByteArray(1, '\x0d'))
        << "Cannot read, unknown typeId: 13. Did you forget to register an adapter?";
    QTest::newRow("linked key list")
        << frame(textKey("a"), QByteArray(1, '\x0c') + QByteArray(8, '\0'))
        << "Cannot read, unknown typeId: 12. Did you forget to register an adapter?";
    // Key types 0 and 1 are the ones the fixture writes, for integers and text.
    QTest::newRow("key type 2") << frame(QByteArray(1, '\2') + le32(1), intValue(1))
                                << "Unsupported key type. Frame might be corrupted.";
    // Claims 50 bytes of text where the frame holds five.
    QTest::newRow("text longer than its frame")
        << frame(textKey("a"), QByteArray(1, '\4') + le32(50) + "short") << "Not enough bytes available.";
    // Claims 268,435,456 elements with no bytes behind the count, so the reader has to compare the
    // count with what is left in the frame.
    QTest::newRow("list count beyond its frame")
        << frame(textKey("a"), QByteArray(1, '\6') + le32(0x10000000U)) << "Not enough bytes available.";
}

void BoxStoreTest::undecodableFrameFailsOpenWithoutChangingFile() {
    using namespace fixture;
    QFETCH(QByteArray, badFrame);
    QFETCH(QString, message);
    // Good frames stand on both sides, so the test would notice a reader that skips the bad frame
    // or cuts the file in front of it.
    const QByteArray bytes = frame(textKey("ok"), intValue(1)) + badFrame + frame(textKey("z"), intValue(2));
    writeFile(path("auth.zbox"), bytes);

    try {
        m_store->openBox("auth");
        QFAIL("the box opened");
    } catch (const BoxError& error) {
        QCOMPARE(error.message(), message);
    }
    // A failed open must leave nothing behind: no registered box, no changed byte and no lock file
    // that would suggest the box is in use.
    QVERIFY(!m_store->isBoxOpen("auth"));
    QCOMPARE(readFile(path("auth.zbox")), bytes);
    QVERIFY(!QFileInfo::exists(path("auth.lock")));
}

// Takes a file with nested and plain values and damages one byte per round, including length
// fields, type bytes and checksums.
void BoxStoreTest::everyDamagedByteIsDetected() {
    Box& box = m_store->openBox("auth");
    box.put("userId", QStringLiteral("u1"));
    box.add(QVariantMap{{"items", QVariantList{QVariantMap{{"qty", 2}}}}, {"total", 9.5}});
    box.put("tags", QStringList{"a", "b"});
    m_store->closeBox("auth");
    const QByteArray good = readFile(path("auth.zbox"));

    for (qsizetype position = 0; position < good.size(); ++position) {
        QByteArray damaged = good;
        // XOR with a nonzero constant always changes the byte, so no round tests an undamaged file
        // by chance.
        damaged[position] = char(damaged[position] ^ 0x5A);
        writeFile(path("auth.zbox"), damaged);
        // Read-only mode reports the damage without cutting the file. Each round starts from the
        // good bytes again, so damage does not add up.
        const Box& opened = m_store->openBox("auth", Box::Mode::ReadOnly);
        // The reported offset is the start of the frame containing the damage, hence at or before
        // the damaged byte. Damage at byte 5 has to be reported as offset 0; a later offset would
        // mean the broken frame was accepted.
        QVERIFY2(opened.corruptOffset() && *opened.corruptOffset() <= position,
                 qPrintable(QStringLiteral("damage at %1 went unnoticed").arg(position)));
        // Without closing, the next round would get this same box back and never read the newly
        // damaged file.
        m_store->closeBox("auth");
    }
}

// The expected value differs from the input wherever the store normalises: int becomes qint64,
// float becomes double, a hash becomes a map. The third column is the type byte that must appear
// in the file.
void BoxStoreTest::roundTripsEveryValueType_data() {
    QTest::addColumn<QVariant>("input");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<int>("typeByte");

    // A null is read back as a nullptr variant, which is not the same as the invalid QVariant that
    // may be given as input.
    const QVariant null = QVariant::fromValue(nullptr);
    const QDateTime local(QDate(2024, 5, 6), QTime(7, 8, 9, 123), Qt::LocalTime);
    const QDateTime utc(QDate(2024, 5, 6), QTime(7, 8, 9, 123), Qt::UTC);
    // 10:08:09 at three hours ahead of UTC is 07:08:09 UTC, the same instant as the value above;
    // the row below expects exactly that.
    const QDateTime offset(QDate(2024, 5, 6), QTime(10, 8, 9, 123), Qt::OffsetFromUTC, 3 * 3600);
    // One millisecond before the epoch, so the stored time has to be a negative number.
    const QDateTime beforeEpoch(QDate(1969, 12, 31), QTime(23, 59, 59, 999), Qt::UTC);

    QTest::newRow("invalid variant as null") << QVariant() << null << 0;
    QTest::newRow("nullptr") << null << null << 0;
    QTest::newRow("int") << QVariant(42) << QVariant(qint64(42)) << 1;
    QTest::newRow("negative qint64") << QVariant(qint64(-7)) << QVariant(qint64(-7)) << 1;
    // Above the largest 32-bit signed integer, 2147483647, so a detour through int would turn it
    // negative.
    QTest::newRow("uint above int range") << QVariant(4000000000U) << QVariant(qint64(4000000000LL)) << 1;
    QTest::newRow("double") << QVariant(2.5) << QVariant(2.5) << 2;
    // The input type decides, not the value: 3.0 must not turn into the integer 3.
    QTest::newRow("whole double stays double") << QVariant(3.0) << QVariant(3.0) << 2;
    QTest::newRow("float") << QVariant(0.5F) << QVariant(0.5) << 2;
    QTest::newRow("true") << QVariant(true) << QVariant(true) << 3;
    QTest::newRow("false") << QVariant(false) << QVariant(false) << 3;
    QTest::newRow("text") << QVariant(QStringLiteral("Grüße 🛒"))
                          << QVariant(QStringLiteral("Grüße 🛒")) << 4;
    QTest::newRow("empty text") << QVariant(QString("")) << QVariant(QString("")) << 4;
    QTest::newRow("byte list") << QVariant(QByteArray("\x00\xff\x10", 3))
                               << QVariant(QByteArray("\x00\xff\x10", 3)) << 5;
    QTest::newRow("integer list") << QVariant::fromValue(QList<qint64>{1, -2, 3})
                                  << QVariant::fromValue(QList<qint64>{1, -2, 3}) << 6;
    QTest::newRow("int list") << QVariant::fromValue(QList<int>{1, 2})
                              << QVariant::fromValue(QList<qint64>{1, 2}) << 6;
    QTest::newRow("double list") << QVariant::fromValue(QList<double>{0.5, -1.25})
                                 << QVariant::fromValue(QList<double>{0.5, -1.25}) << 7;
    QTest::newRow("bool list") << QVariant::fromValue(QList<bool>{true, false})
                               << QVariant::fromValue(QList<bool>{true, false}) << 8;
    QTest::newRow("text list") << QVariant(QStringList{"a", "", "ü"}) << QVariant(QStringList{"a", "", "ü"})
                               << 9;
    // A mixed list is normalised element by element: the int becomes qint64, the invalid variant
    // becomes null, and the inner list is kept.
    QTest::newRow("general list") << QVariant(QVariantList{1, "x", QVariant(), QVariantList{true, 1.5}})
                                  << QVariant(QVariantList{qint64(1), "x", null, QVariantList{true, 1.5}})
                                  << 10;
    QTest::newRow("empty general list") << QVariant(QVariantList{}) << QVariant(QVariantList{}) << 10;
    QTest::newRow("nested map")
        << QVariant(QVariantMap{{"receiptNo", "R-1"},
                                {"items", QVariantList{QVariantMap{{"id", "i1"}, {"qty", 2}}}},
                                {"total", 12.5}})
        << QVariant(QVariantMap{{"receiptNo", "R-1"},
                                {"items", QVariantList{QVariantMap{{"id", "i1"}, {"qty", qint64(2)}}}},
                                {"total", 12.5}})
        << 11;
    QTest::newRow("hash") << QVariant(QVariantHash{{"a", 1}}) << QVariant(QVariantMap{{"a", qint64(1)}})
                          << 11;
    // A QVariantMap can hold text keys only, so a map with an integer key comes back as a BoxMap,
    // its key widened to qint64 like any other integer.
    QTest::newRow("map with non-text keys")
        << QVariant::fromValue(BoxMap{{{QVariant(1), QVariant("one")}, {QVariant("two"), QVariant(2)}}})
        << QVariant::fromValue(
               BoxMap{{{QVariant(qint64(1)), QVariant("one")}, {QVariant("two"), QVariant(qint64(2))}}})
        << 11;
    // JSON types are turned into ordinary variants; the whole number comes back as an integer.
    QTest::newRow("json object") << QVariant(QJsonObject{{"a", 1}, {"b", QJsonArray{"x"}}})
                                 << QVariant(QVariantMap{{"a", qint64(1)}, {"b", QVariantList{"x"}}}) << 11;
    QTest::newRow("local date-time") << QVariant(local) << QVariant(local) << 16;
    QTest::newRow("UTC date-time") << QVariant(utc) << QVariant(utc) << 18;
    QTest::newRow("UTC date-time before the epoch") << QVariant(beforeEpoch) << QVariant(beforeEpoch) << 18;
    QTest::newRow("offset date-time kept as UTC") << QVariant(offset) << QVariant(utc) << 18;
    // Thirty digits do not fit a 64-bit integer, so the value has a type of its own that keeps the
    // digits exactly.
    QTest::newRow("big integer") << QVariant::fromValue(BigInteger{"-123456789012345678901234567890"})
                                 << QVariant::fromValue(BigInteger{"-123456789012345678901234567890"}) << 17;
}

// Checks each value twice: in the box that wrote it, and after reopening, when it has to come from
// the file.
void BoxStoreTest::roundTripsEveryValueType() {
    QFETCH(QVariant, input);
    QFETCH(QVariant, expected);
    QFETCH(int, typeByte);

    // Variants holding different number types can compare equal, so the type text is compared too.
    // Date-times compare equal when they name the same instant, so the time spec needs its own
    // check to tell local time from UTC.
    const auto check = [&](const QVariant& actual) {
        QCOMPARE(actual, expected);
        QCOMPARE(typed(actual), typed(expected));
        if (expected.typeId() == QMetaType::QDateTime)
            QCOMPARE(actual.toDateTime().timeSpec(), expected.toDateTime().timeSpec());
    };

    Box& box = m_store->openBox("values");
    box.put("v", input);
    // Length field, key type, key length, key "v", then the value's type byte.
    QCOMPARE(int(quint8(readFile(box.path()).at(7))), typeByte);
    check(box.get("v"));
    // A failed comparison inside the lambda leaves just the lambda, so the test has to stop itself
    // here.
    if (QTest::currentTestFailed()) return;

    m_store->closeBox("values");
    check(m_store->openBox("values").get("v"));
}

void BoxStoreTest::integersAreExactUpTo2Pow53_data() {
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<qint64>("readBack");

    // A double has 53 significant bits, so whole numbers are exact up to this size. Beyond it 2^53
    // + 1 lies halfway between two doubles and rounds to the even one, 2^53; near 2^62
    // neighbouring doubles are 1024 apart.
    constexpr qint64 twoPow53 = qint64(1) << 53;
    QTest::newRow("2^53") << twoPow53 << twoPow53;
    QTest::newRow("-2^53") << -twoPow53 << -twoPow53;
    QTest::newRow("2^53 + 1 rounds") << twoPow53 + 1 << twoPow53;
    QTest::newRow("2^62 + 1 rounds") << (qint64(1) << 62) + 1 << (qint64(1) << 62);
}

void BoxStoreTest::integersAreExactUpTo2Pow53() {
    QFETCH(qint64, stored);
    QFETCH(qint64, readBack);

    m_store->openBox("numbers").put(0, stored);
    m_store->closeBox("numbers");
    const QVariant value = m_store->openBox("numbers").get(0);
    // Precision may be lost, but the value still has to come back as an integer and not as a
    // double.
    QCOMPARE(value.typeId(), int(QMetaType::LongLong));
    QCOMPARE(value.toLongLong(), readBack);
}

void BoxStoreTest::unknownTypeIsRefused_data() {
    QTest::addColumn<QVariant>("value");

    QTest::newRow("top level") << QVariant(QUrl("https://example.com"));
    // The unsupported value sits one level down. The message must name QUrl, the type that cannot
    // be written, not the map around it.
    QTest::newRow("inside a map") << QVariant(QVariantMap{{"ok", 1}, {"url", QUrl("https://example.com")}});
}

void BoxStoreTest::unknownTypeIsRefused() {
    QFETCH(QVariant, value);
    Box& box = m_store->openBox("auth");
    box.put("kept", 1);
    // Taken after one successful write, to show that a refused value adds neither bytes to the
    // file nor a key to the box.
    const QByteArray before = readFile(box.path());

    try {
        box.put("bad", value);
        QFAIL("an unknown type was written");
    } catch (const BoxError& error) {
        QCOMPARE(error.message(),
                 QStringLiteral("Cannot write, unknown type: QUrl. Did you forget to register an adapter?"));
    }
    QCOMPARE(readFile(box.path()), before);
    QCOMPARE(keyVariants(box.keys()), QVariantList{QStringLiteral("kept")});
}

// The limit comes from the one-byte length in front of a text key and counts UTF-8 bytes, not
// characters: 127 × 2 + 1 = 255 fits, 128 × 2 = 256 does not.
void BoxStoreTest::textKeyLength_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("255 ASCII bytes") << QString(255, u'k') << true;
    QTest::newRow("256 ASCII bytes") << QString(256, u'k') << false;
    QTest::newRow("127 two-byte characters and one ASCII (255 bytes)") << QString(127, u'é') + u'k' << true;
    QTest::newRow("128 two-byte characters (256 bytes)") << QString(128, u'é') << false;
}

void BoxStoreTest::textKeyLength() {
    QFETCH(QString, key);
    QFETCH(bool, accepted);
    Box& box = m_store->openBox("auth");

    if (accepted) {
        box.put(key, true);
        m_store->closeBox("auth");
        // Read after reopening, so that the length byte 255 is also read back correctly as an
        // unsigned number.
        QCOMPARE(m_store->openBox("auth").get(key), QVariant(true));
        return;
    }
    QVERIFY_THROWS_EXCEPTION(BoxError, box.put(key, true));
    // One bad key refuses the whole batch. "fine" comes first in key order and must still not be
    // stored, as the length and file size below confirm.
    QVERIFY_THROWS_EXCEPTION(BoxError, box.putAll({{BoxKey("fine"), 1}, {BoxKey(key), 2}}));
    QCOMPARE(box.length(), 0);
    QCOMPARE(QFileInfo(box.path()).size(), 0);
}

void BoxStoreTest::keysAreListedInKeyOrder() {
    Box& box = m_store->openBox("auth");
    // U+FF61 sorts after the surrogate pair of U+1F600 by UTF-16 code units, before it by code points.
    const QString halfwidthStop = QStringLiteral("\uFF61");
    const QString emoji = QStringLiteral("😀");
    for (const BoxKey& key :
         {BoxKey("a"), BoxKey(halfwidthStop), BoxKey(10), BoxKey(emoji), BoxKey("B"), BoxKey(2)})
        box.put(key, key.toVariant());
    // Integers come before text and sort by value, so 2 precedes 10. Text sorts by code unit: "B"
    // is 0x42, "a" is 0x61, the emoji starts with 0xD83D, and the last is 0xFF61.
    const QVariantList expected{qint64(2), qint64(10), "B", "a", emoji, halfwidthStop};

    QCOMPARE(keyVariants(box.keys()), expected);
    // Each entry was stored with its own key as value, so the same list also shows that values()
    // follows the order of keys().
    QCOMPARE(box.values(), expected);
    m_store->closeBox("auth");
    QCOMPARE(keyVariants(m_store->openBox("auth").keys()), expected);
}

void BoxStoreTest::addContinuesAfterLargestIntegerKey() {
    using namespace fixture;
    Box& box = m_store->openBox("pending_sales");
    for (quint32 expected = 0; expected < 5; ++expected)
        QCOMPARE(box.add(QVariantMap{{"receiptNo", QString::number(expected)}}), expected);
    // Leaves key 4 as the one entry; compacting then removes the frames that would show keys 0 to
    // 3 were ever used.
    box.deleteAll({0, 1, 2, 3});
    box.compact();
    // A map is type 0x0b, an entry count, and then key and value of each entry, both encoded like
    // values. The frame is 4 + 5 + 25 + 4 = 38 bytes long.
    QCOMPARE(readFile(box.path()),
             frame(intKey(4), QByteArray(1, '\x0b') + le32(1) + textValue("receiptNo") + textValue("4")));

    m_store->closeBox("pending_sales");
    Box& reopened = m_store->openBox("pending_sales");
    QCOMPARE(keyVariants(reopened.keys()), QVariantList{qint64(4)});
    // After the reopen the counter has to be rebuilt from the keys in the file. The largest is 4,
    // so the next is 5; counting entries would give 1.
    QCOMPARE(reopened.add("next"), 5U);

    QCOMPARE(m_store->openBox("fresh").add("first"), 0U);

    // The text key plays no part in the numbering, and the gap below 41 is not filled.
    writeFile(path("loaded.zbox"), frame(textKey("x"), intValue(1)) + frame(intKey(41), intValue(1)));
    QCOMPARE(m_store->openBox("loaded").add("next"), 42U);
}

void BoxStoreTest::deleteWritesDeletionFrame() {
    using namespace fixture;
    Box& box = m_store->openBox("auth");
    box.put("token", QStringLiteral("t"));
    box.deleteKey("token");
    // A key that is not in the box leaves the file alone: the comparison below has no frame for
    // it.
    box.deleteKey("never-stored");

    QCOMPARE(readFile(box.path()), frame(textKey("token"), textValue("t")) + frame(textKey("token"), {}));
    QVERIFY(!box.containsKey("token"));
    m_store->closeBox("auth");
    QCOMPARE(m_store->openBox("auth").length(), 0);
}

void BoxStoreTest::putAllAndDeleteAllAppendOnce() {
    using namespace fixture;
    Box& box = m_store->openBox("auth");
    // Given with "userId" first, but the batch is written in key order, so the frame of integer
    // key 1 comes first.
    box.putAll({{BoxKey("userId"), QStringLiteral("u1")}, {BoxKey(1), true}});
    const QByteArray written = frame(intKey(1), boolValue(true)) + frame(textKey("userId"), textValue("u1"));
    QCOMPARE(readFile(box.path()), written);

    // The missing key and the repeated 1 add nothing: the batch appends a single deletion frame of
    // 13 bytes.
    box.deleteAll({1, "missing", 1});
    QCOMPARE(readFile(box.path()), written + frame(intKey(1), {}));
    QCOMPARE(keyVariants(box.keys()), QVariantList{QStringLiteral("userId")});
}

void BoxStoreTest::clearEmptiesTheFile() {
    Box& box = m_store->openBox("items_cache");
    box.put("a", 1);
    box.put("b", 2);
    box.put("a", 3);

    // Returns the number of live entries, 2, although the file holds three frames.
    QCOMPARE(box.clear(), 2);
    QCOMPARE(box.length(), 0);
    QCOMPARE(QFileInfo(box.path()).size(), 0);
    m_store->closeBox("items_cache");
    QCOMPARE(m_store->openBox("items_cache").length(), 0);
}

// Shows that a write which fails after some bytes have reached the file is undone in the file as
// well as in memory.
void BoxStoreTest::failedWriteLeavesBoxAndFileUnchanged() {
    Box& box = m_store->openBox("pending_sales");
    box.put("a", QStringLiteral("old"));
    const QByteArray before = readFile(box.path());

    // A file size limit makes the write fail part-way, as a full disk would.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // The file is 19 bytes long, so growth stops at 29. The frame for the new value needs 116
    // bytes and therefore breaks off after ten. Lowering the soft limit alone allows it to be
    // raised again afterwards.
    limited.rlim_cur = rlim_t(before.size() + 10);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // Results are kept in flags and checked later, because a failing check returns at once and
    // would leave the limit in force for every file this process writes.
    bool failed = false;
    try {
        box.put("a", QString(100, u'n'));
    } catch (const BoxError&) {
        failed = true;
    }
    bool addFailed = false;
    try {
        box.add(QString(100, u'n'));
    } catch (const BoxError&) {
        addFailed = true;
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(failed);
    QVERIFY(addFailed);
    // The old value must still be there: the box may not take over a new value before its frame is
    // written completely.
    QCOMPARE(box.get("a"), QVariant(QStringLiteral("old")));
    QCOMPARE(box.length(), 1);
    QCOMPARE(readFile(box.path()), before);

    // The failed add did not use up a key, so numbering starts at 0. The write also shows that the
    // box keeps working after a failure.
    QCOMPARE(box.add(QStringLiteral("after")), 0U);
    m_store->closeBox("pending_sales");
    Box& reopened = m_store->openBox("pending_sales");
    // Leftover bytes of a broken frame in front of the new one would show up here as damage.
    QVERIFY(!reopened.corruptOffset());
    QCOMPARE(keyVariants(reopened.keys()), (QVariantList{qint64(0), QStringLiteral("a")}));
}

// Closes the box directly instead of through the store, which must notice it all the same.
void BoxStoreTest::closedBoxIsReopenedInPlace() {
    Box& box = m_store->openBox("auth");
    box.put("userId", QStringLiteral("u1"));
    box.close();

    QVERIFY(!m_store->isBoxOpen("auth"));
    QVERIFY(!QFileInfo::exists(path("auth.lock")));
    // Reading is refused as well as writing; a closed box does not go on answering from memory.
    QVERIFY_THROWS_EXCEPTION(BoxError, box.get("userId"));
    QVERIFY_THROWS_EXCEPTION(BoxError, box.put("userId", 1));

    // The store reuses the same object, so references held from before the close work again after
    // the reopen.
    QCOMPARE(&m_store->openBox("auth"), &box);
    QCOMPARE(box.get("userId"), QVariant(QStringLiteral("u1")));
}

void BoxStoreTest::compactsOnThe62ndWriteOfOneKey() {
    using namespace fixture;
    Box& box = m_store->openBox("items_cache");
    // An integer takes the same space whatever its value, so each write adds exactly 20 bytes and
    // the file size counts the writes.
    const qint64 frameLength = frame(textKey("k"), intValue(0)).size();
    for (int write = 1; write <= 61; ++write) box.put("k", write);
    // After 61 writes 60 frames are obsolete, which is not yet enough: the file holds all 1220
    // bytes. The next write makes it 61 and shrinks the file to one frame.
    QCOMPARE(QFileInfo(box.path()).size(), 61 * frameLength);

    box.put("k", 62);
    QCOMPARE(readFile(box.path()), frame(textKey("k"), intValue(62)));
    // The temporary compaction file must not stay behind.
    QVERIFY(!QFileInfo::exists(path("items_cache.zboxc")));

    // Offsets were recomputed: the next write lands after the one frame.
    box.put("other", true);
    m_store->closeBox("items_cache");
    Box& reopened = m_store->openBox("items_cache");
    QVERIFY(!reopened.corruptOffset());
    QCOMPARE(reopened.get("k"), QVariant(qint64(62)));
    QCOMPARE(reopened.get("other"), QVariant(true));
}

void BoxStoreTest::compactionKeepsLiveFramesInOffsetOrder() {
    using namespace fixture;
    Box& box = m_store->openBox("auth");
    // Written with "b" before "a" on purpose: compaction has to keep the order of the file, so a
    // rewrite in key order would be noticed.
    box.put("b", 0);
    box.put("a", 0);
    box.put("c", 0);
    box.deleteKey("c");
    for (int write = 1; write <= 60; ++write) box.put("a", write);

    // 61 obsolete frames: the deletion of "c" counts, its own deletion frame is dropped too.
    QCOMPARE(readFile(box.path()), frame(textKey("b"), intValue(0)) + frame(textKey("a"), intValue(60)));
}

void BoxStoreTest::fewDeletionsAmongManyEntriesDoNotCompact() {
    Box& box = m_store->openBox("items_cache");
    // The batch gives 500 frames of 22 bytes, 11,000 in all, none of them obsolete.
    QMap<BoxKey, QVariant> entries;
    for (int i = 0; i < 500; ++i) entries.insert(BoxKey(i), i);
    box.putAll(entries);
    const qint64 afterFill = QFileInfo(box.path()).size();
    for (int i = 0; i < 70; ++i) box.put(i, -i);

    // 70 deleted of 500 live is a ratio of 0.14: no compaction.
    QVERIFY(QFileInfo(box.path()).size() > afterFill);
    // 70 more frames make 12,540 bytes. The count is already past the 60 that matter in the
    // single-key test, so here it is the ratio that holds compaction back.
    const qint64 beforeNext = QFileInfo(box.path()).size();
    for (int i = 70; i < 76; ++i) box.put(i, -i);
    // 76 of 500 is above 0.15: compacted down to the 500 live frames.
    QVERIFY(QFileInfo(box.path()).size() < beforeNext);
    // Equality pins the moment to the 76th overwrite. At 75 the ratio is exactly 0.15; had
    // compaction run then, the 76th frame would have been added behind it, leaving 22 bytes more.
    QCOMPARE(QFileInfo(box.path()).size(), afterFill);
    QCOMPARE(box.get(75), QVariant(qint64(-75)));
}

void BoxStoreTest::compactionFailsOnUnexpectedEof() {
    Box& box = m_store->openBox("auth");
    box.put("a", QString(200, u'a'));
    box.put("b", QString(200, u'b'));
    box.put("a", QString(200, u'c'));
    // Cuts the file behind the back of the open box. Each frame is 216 bytes long, so both live
    // frames now lie beyond the end of the file.
    QVERIFY(QFile::resize(box.path(), 100));

    try {
        box.compact();
        QFAIL("compaction read past the end of the file");
    } catch (const BoxError& error) {
        QCOMPARE(error.message(), QStringLiteral("Could not compact box: Unexpected EOF."));
    }
    // The half-made copy is removed and the data file is not replaced by it, so a failed
    // compaction changes nothing.
    QVERIFY(!QFileInfo::exists(path("auth.zboxc")));
    QCOMPARE(QFileInfo(box.path()).size(), 100);
}

// With a compaction file present and no data file, the former holds the box's content: opening
// takes it over under the data file's name.
void BoxStoreTest::restoresCompactedFile() {
    using namespace fixture;
    const QByteArray bytes = frame(textKey("userId"), textValue("u1"));
    writeFile(path("auth.zboxc"), bytes);

    QTest::ignoreMessage(QtInfoMsg, "Restoring compacted file.");
    Box& box = m_store->openBox("auth");
    QCOMPARE(box.get("userId"), QVariant(QStringLiteral("u1")));
    QVERIFY(!QFileInfo::exists(path("auth.zboxc")));
    QCOMPARE(readFile(path("auth.zbox")), bytes);
}

// With both files present the data file counts. Key "b" exists just in the compaction file, so it
// would appear if that file were used or merged.
void BoxStoreTest::unfinishedCompactionFileIsDiscarded() {
    using namespace fixture;
    const QByteArray data = frame(textKey("a"), intValue(1));
    writeFile(path("auth.zbox"), data);
    writeFile(path("auth.zboxc"), frame(textKey("b"), intValue(2)));

    Box& box = m_store->openBox("auth");
    QCOMPARE(keyVariants(box.keys()), QVariantList{QStringLiteral("a")});
    QVERIFY(!QFileInfo::exists(path("auth.zboxc")));
    QCOMPARE(readFile(path("auth.zbox")), data);
}

void BoxStoreTest::secondOpenIsRefusedByTheLock() {
    Box& box = m_store->openBox("auth");
    box.put("userId", QStringLiteral("u1"));

    // A second store on the same directory within this process. The lock has to exclude it too,
    // although the message speaks of another process.
    BoxStore second(m_dir->path());
    try {
        // Different case, same lock, since the name is folded to lower case first.
        second.openBox("AUTH");
        QFAIL("a second open of a locked box succeeded");
    } catch (const BoxError& error) {
        QVERIFY2(error.message().contains("held by another process"), qPrintable(error.message()));
    }
    QVERIFY(QFileInfo::exists(path("auth.lock")));
    // The refused attempt must not have disturbed the holder's lock or its ability to write.
    box.put("role", QStringLiteral("admin"));

    m_store->closeBox("auth");
    QVERIFY(!QFileInfo::exists(path("auth.lock")));
    // Once the lock is released the other store gets in and sees both entries, including the one
    // written after its refusal.
    QCOMPARE(second.openBox("auth").length(), 2);
}

// The lock file exists but nobody holds a lock on it. What counts is the held lock, not the file,
// so a crash does not keep the box shut.
void BoxStoreTest::lockFileOfCrashedRunIsTakenOver() {
    writeFile(path("auth.lock"), {});

    Box& box = m_store->openBox("auth");
    QVERIFY(box.isOpen());
    m_store->closeBox("auth");
    QVERIFY(!QFileInfo::exists(path("auth.lock")));
}

void BoxStoreTest::recoveryOpenDeletesStaleLock() {
    // A lock file that cannot be opened for locking (here a link to a missing place) makes the
    // first open fail, even for root.
    QVERIFY(QFile::link(m_dir->filePath("missing/dir/target"), path("auth.lock")));
    QVERIFY_THROWS_EXCEPTION(BoxError, m_store->openBox("auth"));

    // The expected messages spell out the course of recovery: the first open fails, the lock file
    // is deleted, and the second open works without a further warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^⚠️ Could not open box auth: .*auth\\.lock"));
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^✅ Deleted stale lock file of box auth: "));
    Box* box = openBoxWithRecovery(*m_store, "auth");
    QVERIFY(box);
    QVERIFY(box->isOpen());
    // isFile follows links, so the link has to be ruled out separately to prove that a real lock
    // file took its place.
    QVERIFY(!QFileInfo(path("auth.lock")).isSymLink());
    QVERIFY(QFileInfo(path("auth.lock")).isFile());
    box->put("userId", QStringLiteral("u1"));
    QCOMPARE(box->get("userId"), QVariant(QStringLiteral("u1")));
}

void BoxStoreTest::recoveryOpenKeepsLockOfLiveProcess() {
    Box& holder = m_store->openBox("auth");
    BoxStore second(m_dir->path());

    // Three warnings are expected: the failed open, the lock found to be held, and the failed
    // second attempt.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^⚠️ Could not open box auth: .*held by another process"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^⚠️ Lock file of box auth is held by another process"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("^⚠️ Could not open box auth after lock recovery: "));
    // Recovery reports failure with a null pointer where openBox throws, so callers have to check
    // the result.
    QCOMPARE(openBoxWithRecovery(second, "auth"), nullptr);
    QVERIFY(!second.isBoxOpen("auth"));
    // The file of a held lock must stay. If it were deleted, a newcomer could create and lock a
    // new file while the holder still relied on the old one.
    QVERIFY(QFileInfo::exists(path("auth.lock")));

    // The holder's lock still excludes others.
    QVERIFY_THROWS_EXCEPTION(BoxError, second.openBox("auth"));
    holder.put("userId", QStringLiteral("u1"));
}

void BoxStoreTest::readOnlyOpenRepairsNothing() {
    using namespace fixture;
    const QByteArray good = frame(textKey("a"), intValue(1)) + frame(textKey("b"), intValue(2));
    // A length field of 64 followed by just four bytes: a torn frame at offset 40, behind two good
    // frames of 20 bytes each.
    const QByteArray bytes = good + QByteArray("\x40\x00\x00\x00torn", 8);
    writeFile(path("auth.zbox"), bytes);
    // A leftover that a normal open would delete.
    writeFile(path("auth.zboxc"), frame(textKey("c"), intValue(3)));

    Box& box = m_store->openBox("auth", Box::Mode::ReadOnly);
    QCOMPARE(box.corruptOffset(), std::optional<qint64>(good.size()));
    QCOMPARE(box.length(), 2);
    QVERIFY_THROWS_EXCEPTION(BoxError, box.put("c", 3));
    QVERIFY_THROWS_EXCEPTION(BoxError, box.compact());
    // The box is already open for reading. Asking for write access must fail instead of returning
    // the read-only box.
    QVERIFY_THROWS_EXCEPTION(BoxError, m_store->openBox("auth"));
    m_store->closeBox("auth");

    // The torn tail is still in the file after the close, and so is the compaction file; the lock
    // file alone is cleaned up.
    QCOMPARE(readFile(path("auth.zbox")), bytes);
    QVERIFY(QFileInfo::exists(path("auth.zboxc")));
    QVERIFY(!QFileInfo::exists(path("auth.lock")));
}

void BoxStoreTest::readOnlyOpenOfMissingBoxCreatesNothing() {
    BoxStore store(m_dir->filePath("absent"));
    try {
        store.openBox("auth", Box::Mode::ReadOnly);
        QFAIL("a missing box opened");
    } catch (const BoxError& error) {
        QVERIFY2(error.message().contains("does not exist"), qPrintable(error.message()));
    }
    // Not even the store's directory may be created just by looking for a box.
    QVERIFY(!QFileInfo::exists(m_dir->filePath("absent")));
}

void BoxStoreTest::toolListsAndGetsEntries() {
    Box& box = m_store->openBox("pending_sales");
    const QVariantMap sale{{"receiptNo", "R-1"},
                           {"total", 12.5},
                           {"items", QVariantList{QVariantMap{{"id", "i1"}, {"qty", 2}}}}};
    box.add(sale);
    box.add(QVariantMap{{"receiptNo", "R-2"}, {"paid", true}, {"note", QVariant()}});
    box.put("when", QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 5), Qt::LocalTime));
    box.put("ids", QVariant::fromValue(QList<qint64>{4, 5}));
    // The tool takes the lock itself, so the box has to be closed before it runs.
    m_store->closeBox("pending_sales");

    const ToolRun list = runTool({m_dir->path(), "list", "pending_sales"});
    QVERIFY2(list.exitCode == 0, list.err.constData());
    // Lines come in key order: the integers 0 and 1, then "ids" before "when", although "when" was
    // stored first.
    const QList<QJsonObject> lines = jsonLines(list.out);
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines[0].value("key"), QJsonValue(0));
    QCOMPARE(lines[0].value("value").toObject(), QJsonObject::fromVariantMap(sale));
    QCOMPARE(lines[1].value("key"), QJsonValue(1));
    QCOMPARE(lines[1].value("value").toObject(),
             (QJsonObject{{"receiptNo", "R-2"}, {"paid", true}, {"note", QJsonValue::Null}}));
    QCOMPARE(lines[2].value("key"), QJsonValue("ids"));
    QCOMPARE(lines[2].value("value"), QJsonValue(QJsonArray{4, 5}));
    QCOMPARE(lines[3].value("key"), QJsonValue("when"));
    // A local time is printed with milliseconds and without a zone suffix.
    QCOMPARE(lines[3].value("value"), QJsonValue("2024-05-06T07:08:09.005"));

    // The argument "1" has to find integer key 1, while "when" below is looked up as text.
    const ToolRun getInteger = runTool({m_dir->path(), "get", "pending_sales", "1"});
    QCOMPARE(getInteger.exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(getInteger.out).object().value("receiptNo"), QJsonValue("R-2"));
    const ToolRun getText = runTool({m_dir->path(), "get", "pending_sales", "when"});
    QCOMPARE(getText.exitCode, 0);
    QCOMPARE(getText.out, QByteArray("\"2024-05-06T07:08:09.005\"\n"));

    // Exit codes are part of what scripts rely on: 1 for a missing key or box, 2 for a call
    // without the box name. Errors go to the error stream, leaving standard output empty here.
    const ToolRun missingKey = runTool({m_dir->path(), "get", "pending_sales", "7"});
    QCOMPARE(missingKey.exitCode, 1);
    QVERIFY2(missingKey.err.contains("no key 7"), missingKey.err.constData());
    QVERIFY(missingKey.out.isEmpty());
    const ToolRun missingBox = runTool({m_dir->path(), "list", "nothing"});
    QCOMPARE(missingBox.exitCode, 1);
    QVERIFY2(missingBox.err.contains("does not exist"), missingBox.err.constData());
    QCOMPARE(runTool({m_dir->path(), "list"}).exitCode, 2);

    // Neither the lookups nor the request for an unknown box may leave files behind.
    QVERIFY(!QFileInfo::exists(path("pending_sales.lock")));
    QVERIFY(!QFileInfo::exists(path("nothing.zbox")));
}

void BoxStoreTest::toolReportsCorruptTailWithoutChangingFile() {
    Box& box = m_store->openBox("auth");
    box.put("userId", QStringLiteral("u1"));
    box.put("role", QStringLiteral("admin"));
    m_store->closeBox("auth");
    const qint64 goodSize = QFileInfo(path("auth.zbox")).size();
    QFile file(path("auth.zbox"));
    QVERIFY(file.open(QIODevice::Append));
    // Announces 64 bytes and delivers ten after the length field, as an interrupted append might.
    file.write(fixture::le32(64) + "torn write");
    file.close();
    const QByteArray before = readFile(path("auth.zbox"));

    const ToolRun run = runTool({m_dir->path(), "list", "auth"});
    // Code 3 sets a damaged tail apart from an outright failure: both readable entries are still
    // printed, and the error text gives the offset where reading stopped.
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains("offset " + QByteArray::number(goodSize)), run.err.constData());
    const QList<QJsonObject> lines = jsonLines(run.out);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0].value("key"), QJsonValue("role"));
    QCOMPARE(lines[1].value("value"), QJsonValue("u1"));
    QCOMPARE(readFile(path("auth.zbox")), before);
    QVERIFY(!QFileInfo::exists(path("auth.lock")));
}

// Another process must be kept out while the box is open, and its refused attempt may neither
// remove the lock file nor hinder the holder's next write.
void BoxStoreTest::toolIsRefusedWhileBoxIsOpen() {
    Box& box = m_store->openBox("auth");
    box.put("userId", QStringLiteral("u1"));

    const ToolRun run = runTool({m_dir->path(), "list", "auth"});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains("held by another process"), run.err.constData());
    QVERIFY(run.out.isEmpty());
    QVERIFY(QFileInfo::exists(path("auth.lock")));
    box.put("role", QStringLiteral("admin"));
}

// The include that follows brings in the code moc generates for this class, which is needed here
// because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(BoxStoreTest)
#include "box_store_test.moc"
