/*
 * Runs start-up against a live server process and checks what it hands back or throws.
 * initTestCase starts the server once and writes the env file that most tests share, so it must
 * pass before the others mean anything. Each test then gives start-up a store directory that no
 * other test uses, and startUp() turns a thrown error into a value, so success and failure are
 * checked the same way. Locked boxes are staged by a second BoxStore over the same directory, and
 * network changes by a fake whose pointer the test keeps.
 */
#include "core/startup/startup.h"
#include "backend_seed.h"
#include "core/config/env_file.h"
#include "core/store/box_error.h"
#include "fake_connectivity.h"
#include "log_capture.h"
#include "task_runner.h"
#include "zano_server_process.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Options for a start-up against `envPath`, storing under `storeDir`, with a fake connectivity the
// caller keeps a pointer to.
StartupOptions optionsFor(const QString& envPath, const QString& storeDir,
                          FakeConnectivity** connectivity = nullptr) {
    StartupOptions options;
    options.envPath = envPath;
    options.storeDirectory = storeDir;
    auto fake = std::make_unique<FakeConnectivity>();
    // Taken before the move below empties `fake`. Moving the unique_ptr leaves the object at its
    // address, so the pointer stays good for as long as the new owner lives.
    if (connectivity) *connectivity = fake.get();
    options.connectivity = std::move(fake);
    return options;
}

// Start-up's result, or the error it threw.
Outcome<StartupResult> startUp(StartupOptions options) {
    Outcome<StartupResult> outcome;
    try {
        outcome.value.emplace(runStartup(std::move(options)));
    } catch (...) {
        // Keeps the exception with its type, so a test can ask errorAs for EnvFileError or
        // BoxError later.
        outcome.error = std::current_exception();
    }
    return outcome;
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void preparesEverything();
    void missingOrEmptyConfigurationStopsStartup_data();
    void missingOrEmptyConfigurationStopsStartup();
    void staleLockFileDoesNotKeepAuthClosed();
    void boxLockedElsewhereStaysClosed();
    void pendingSalesLockedElsewhereStopsStartup();
    void offlineStartGoesOn();
    void logsOnlyWhenConnectivityComesBack();

private:
    // Declared before m_admin, so it is destroyed after the client that talks to it.
    ZanoServerProcess m_server;
    std::unique_ptr<BackendClient> m_admin;
    QTemporaryDir m_dir;
    QString m_envPath;
};

void StartupTest::initTestCase() {
    QString error;
    // A failed check returns from the function, so no sign-in is tried on a server that did not
    // start. Qt Test then skips the remaining tests.
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_admin = signedInAdmin(m_server);
    m_envPath = m_server.writeEnvFile(m_dir.path());
    QVERIFY(!m_envPath.isEmpty());
}

void StartupTest::preparesEverything() {
    // Not even the parent directories exist, so start-up has to create the whole chain.
    const QString storeDir = m_dir.filePath("not/yet/there");
    LogCapture log;
    auto outcome = startUp(optionsFor(m_envPath, storeDir));
    QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
    const StartupResult& result = *outcome.value;

    QVERIFY(QDir(storeDir).exists());
    QCOMPARE(result.store->directory(), QDir::cleanPath(storeDir));
    QVERIFY(result.authBox && result.authBox->isOpen());
    QVERIFY(result.itemsCacheBox && result.itemsCacheBox->isOpen());
    QVERIFY(result.pendingSalesBox && result.pendingSalesBox->isOpen());
    // Looking the box up by name must give the very box in the result, not a second one over the
    // same data.
    QCOMPARE(result.store->box("items_cache"), result.itemsCacheBox);
    QVERIFY(result.service->isInitialised());
    QCOMPARE(result.service->pb()->baseUrl(), m_server.baseUrl());
    QCOMPARE(log.countStartingWith("Loaded .env from assets: POCKETBASE_URL = " + m_server.baseUrl()), 1);
}

void StartupTest::missingOrEmptyConfigurationStopsStartup_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("reason");
    // The reason travels as an int, a type that Qt Test can already store in a column and print.
    QTest::newRow("missing") << false << int(EnvFileError::Reason::NotFound);
    QTest::newRow("empty") << true << int(EnvFileError::Reason::Empty);
}

void StartupTest::missingOrEmptyConfigurationStopsStartup() {
    QFETCH(bool, exists);
    QFETCH(int, reason);
    QTemporaryDir dir;
    const QString path =
        exists ? ZanoServerProcess::writeEnvFile(dir.path(), QString()) : dir.filePath(".env");
    const auto error = startUp(optionsFor(path, dir.filePath("store"))).errorAs<EnvFileError>();
    QVERIFY(error);
    QCOMPARE(int(error->reason()), reason);
    // The configuration is checked before storage is touched, so a refused start leaves no
    // directory behind.
    QVERIFY(!QDir(dir.filePath("store")).exists());
}

void StartupTest::staleLockFileDoesNotKeepAuthClosed() {
    QTemporaryDir store;
    // Only the file exists; nobody holds a lock on it. Its mere presence must not count as another
    // holder.
    QFile stale(QDir(store.path()).filePath("auth.lock"));
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.close();
    auto outcome = startUp(optionsFor(m_envPath, store.path()));
    QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
    QVERIFY(outcome.value->authBox && outcome.value->authBox->isOpen());
}

void StartupTest::boxLockedElsewhereStaysClosed() {
    QTemporaryDir store;
    // A second store in the same process plays the other holder. It must stay in scope, with the
    // box open, until the last check.
    BoxStore holder(store.path());
    holder.openBox("auth");
    LogCapture log;
    auto outcome = startUp(optionsFor(m_envPath, store.path()));
    QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
    // A locked auth box is left null and start-up goes on; the other two boxes still open.
    QVERIFY(!outcome.value->authBox);
    QVERIFY(!outcome.value->store->isBoxOpen("auth"));
    QVERIFY(outcome.value->itemsCacheBox);
    QVERIFY(outcome.value->pendingSalesBox);
    QVERIFY(QFile::exists(QDir(store.path()).filePath("auth.lock")));  // another holder's lock is kept
    QVERIFY(holder.isBoxOpen("auth"));
    QVERIFY(log.countStartingWith("⚠️ Could not open box auth") >= 2);
}

void StartupTest::pendingSalesLockedElsewhereStopsStartup() {
    QTemporaryDir store;
    BoxStore holder(store.path());
    // Unlike auth, this box is required: when it is locked, start-up throws instead of going on
    // without it.
    holder.openBox("pending_sales");
    const auto outcome = startUp(optionsFor(m_envPath, store.path()));
    QVERIFY(outcome.errorAs<BoxError>());
}

void StartupTest::offlineStartGoesOn() {
    QTemporaryDir dir;
    const QString env = ZanoServerProcess::writeEnvFile(
        dir.path(), QStringLiteral("POCKETBASE_URL=%1\n").arg(ZanoServerProcess::unreachableUrl()));
    auto outcome = startUp(optionsFor(env, dir.filePath("store")));
    QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
    // The service counts as initialised although nothing answers at its address.
    QVERIFY(outcome.value->service->isInitialised());
}

void StartupTest::logsOnlyWhenConnectivityComesBack() {
    QTemporaryDir store;
    FakeConnectivity* connectivity = nullptr;
    auto outcome = startUp(optionsFor(m_envPath, store.path(), &connectivity));
    QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));

    const QString restored =
        QStringLiteral("Connectivity restored; pending sales sync is delegated to AuthProvider.");
    // Created after start-up, so lines logged while starting are not counted.
    LogCapture log;
    connectivity->setOffline();
    // Runs the event loop for a while, so that a line wrongly logged late would still be caught.
    QTest::qWait(50);
    QCOMPARE(log.countStartingWith(restored), 0);
    connectivity->set({ConnectionKind::Ethernet});
    QTRY_COMPARE(log.countStartingWith(restored), 1);
    connectivity->set({ConnectionKind::Ethernet});  // the same state again is dropped
    // Adding Vpn is a changed state that is still online, so it logs again: one line for Ethernet,
    // none for the repeat, one for this, 2 in all.
    connectivity->set({ConnectionKind::Ethernet, ConnectionKind::Vpn});
    QTRY_COMPARE(log.countStartingWith(restored), 2);
}

QTEST_GUILESS_MAIN(StartupTest)
#include "startup_test.moc"
