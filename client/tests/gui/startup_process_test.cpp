/*
 * Runs the built application as a child process and checks that a start-up that cannot succeed
 * prints its reason to standard error and exits with code 1. Each data row sets up one obstacle: a
 * missing .env file, or a first copy that already holds the local store. In the second row both
 * copies are started from the same AppHome, so they meet at the same data folders. The first copy
 * must have reported its store as open before the second starts, or the two would race for it.
 */
#include "zano_server_process.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Long enough for a loaded machine; a start-up that hangs never gets there.
constexpr int kExitWithinMs = 60000;

// A home of its own for each run of the real application, shown offscreen.
class AppHome {
public:
    QString root() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    QProcessEnvironment environment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // On Linux, Qt derives its settings, data and cache locations from these variables, so the
        // child works inside the temporary folder and not in the account that runs the tests.
        environment.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        return environment;
    }

    // The caller owns the process. A binary that cannot be run is not reported here but by
    // waitForStarted(), so callers check that first.
    std::unique_ptr<QProcess> start(const QString& envPath) const {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        process->start(QStringLiteral(ZANO_POS_BINARY), {QStringLiteral("--env"), envPath});
        return process;
    }

private:
    QTemporaryDir m_dir;
};

// Ends a process this test started that is still running.
void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.kill();
    // kill() does not wait for the end. Without this wait the QProcess could be destroyed while
    // its child is still running.
    process.waitForFinished();
}

}  // namespace

// The real zano-pos binary, started as a user starts it, for what happens before any window.
class StartupProcessTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void failedStartupEndsWithItsReason_data();
    void failedStartupEndsWithItsReason();
};

void StartupProcessTest::failedStartupEndsWithItsReason_data() {
    QTest::addColumn<bool>("writeEnv");
    QTest::addColumn<bool>("firstCopyRunning");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no .env") << false << false
                             << "The configuration file .env was not found. Places searched: ";
    QTest::newRow("second copy on the same account") << true << true << "Is ZANO POS already running?";
}

void StartupProcessTest::failedStartupEndsWithItsReason() {
    QFETCH(bool, writeEnv);
    QFETCH(bool, firstCopyRunning);
    QFETCH(QString, reason);
    AppHome home;
    const QString env =
        writeEnv
            ? ZanoServerProcess::writeEnvFile(
                  home.root(), QStringLiteral("POCKETBASE_URL=%1\n").arg(ZanoServerProcess::unreachableUrl()))
            : home.path(QStringLiteral(".env"));
    QVERIFY(!env.isEmpty());

    std::unique_ptr<QProcess> first;
    if (firstCopyRunning) {
        first = home.start(env);
        QVERIFY2(first->waitForStarted(), qPrintable(first->errorString()));
        // Once it says so, the first copy holds the store.
        QByteArray firstOutput;
        // Each read empties the pipe buffer, so the pieces are added up across the retries; the
        // phrase may arrive split over two reads.
        QTRY_VERIFY_WITH_TIMEOUT(
            (firstOutput += first->readAllStandardError()).contains("Local store open: "), kExitWithinMs);
    }

    std::unique_ptr<QProcess> app = home.start(env);
    QVERIFY2(app->waitForStarted(), qPrintable(app->errorString()));
    const bool ended = app->waitForFinished(kExitWithinMs);
    const QString errorOutput = QString::fromUtf8(app->readAllStandardError());
    // The output is read and the process stopped before the outcome is checked, because a failing
    // check returns at once and would skip the clean-up.
    stop(*app);
    if (first) {
        // The refused second copy must not take the first one down with it. If this check fails,
        // no first process is left to stop.
        QCOMPARE(first->state(), QProcess::Running);
        stop(*first);
    }

    QVERIFY2(ended, qPrintable(QStringLiteral("still running; error output so far:\n") + errorOutput));
    QCOMPARE(app->exitStatus(), QProcess::NormalExit);
    QCOMPARE(app->exitCode(), 1);
    QVERIFY2(errorOutput.contains(QStringLiteral("❌ ZANO POS cannot start: ")), qPrintable(errorOutput));
    QVERIFY2(errorOutput.contains(reason), qPrintable(errorOutput));
}

QTEST_GUILESS_MAIN(StartupProcessTest)
#include "startup_process_test.moc"
