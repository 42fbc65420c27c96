#include "app/launcher.h"
#include "app/application_setup.h"
#include "app/my_app.h"
#include "core/store/box_store.h"
#include "fake_connectivity.h"
#include "log_capture.h"
#include "silent_http_server.h"
#include "ui/navigator.h"
#include "zano_server_process.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

QString envText(const QString& url) {
    return QStringLiteral("POCKETBASE_URL=%1\n").arg(url);
}

StartupOptions optionsFor(const QString& envPath, const QString& storeDirectory) {
    StartupOptions options;
    options.envPath = envPath;
    options.storeDirectory = storeDirectory;
    options.connectivity = std::make_unique<FakeConnectivity>();
    return options;
}

QMessageBox* shownFailureBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QStringLiteral("startupFailureBox") && widget->isVisible())
            return qobject_cast<QMessageBox*>(widget);
    return nullptr;
}

}  // namespace

// How the application starts: the window first, the server's business migration behind it, and a
// start-up failure told to the user before the run ends.
class LauncherTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowShowsWithoutWaitingForTheServer();
    void failedStartupIsShownAndEndsTheRunOnceClosed_data();
    void failedStartupIsShownAndEndsTheRunOnceClosed();
    void windowTitlesGetNoApplicationSuffix();
};

// A server that never answers keeps nothing from showing; nothing is sent before someone signs in.
void LauncherTest::windowShowsWithoutWaitingForTheServer() {
    QTemporaryDir dir;
    SilentHttpServer server;
    const QString env = ZanoServerProcess::writeEnvFile(dir.path(), envText(server.baseUrl()));
    auto launcher = std::make_unique<Launcher>(optionsFor(env, dir.filePath(QStringLiteral("store"))),
                                               Launcher::FailureDisplay::MessageBox);
    launcher->start();

    QVERIFY(launcher->window());
    QVERIFY(launcher->window()->isVisible());
    QCOMPARE(launcher->window()->navigator()->currentScreen()->objectName(), QStringLiteral("welcomeScreen"));
    QVERIFY(!launcher->hasFailed());
    QTest::qWait(300);
    QCOMPARE(server.requestLines().size(), 0);
}

void LauncherTest::failedStartupIsShownAndEndsTheRunOnceClosed_data() {
    QTest::addColumn<bool>("writeEnv");
    QTest::addColumn<bool>("holdStore");
    QTest::addColumn<QString>("reasonStart");
    QTest::addColumn<QString>("reasonEnd");
    QTest::newRow("no .env") << false << false
                             << "The configuration file .env was not found.\n\nPlaces searched:\n"
                             << "/.env";
    QTest::newRow("store held by another program") << true << true << "The local store cannot be opened: "
                                                   << "\n\nIs ZANO POS already running?";
}

void LauncherTest::failedStartupIsShownAndEndsTheRunOnceClosed() {
    QFETCH(bool, writeEnv);
    QFETCH(bool, holdStore);
    QFETCH(QString, reasonStart);
    QFETCH(QString, reasonEnd);
    QTemporaryDir dir;
    const QString store = dir.filePath(QStringLiteral("store"));
    const QString env =
        writeEnv ? ZanoServerProcess::writeEnvFile(dir.path(), envText(ZanoServerProcess::unreachableUrl()))
                 : dir.filePath(QStringLiteral(".env"));
    BoxStore holder(store);
    if (holdStore) holder.openBox(QStringLiteral("pending_sales"));

    LogCapture log;
    Launcher launcher(optionsFor(env, store), Launcher::FailureDisplay::MessageBox);
    QSignalSpy failed(&launcher, &Launcher::failed);
    launcher.start();

    QVERIFY(!launcher.window());
    QMessageBox* box = shownFailureBox();
    QVERIFY(box);
    QCOMPARE(box->windowTitle(), QStringLiteral("ZANO POS"));
    QCOMPARE(box->text(), QStringLiteral("ZANO POS cannot start."));
    QVERIFY2(box->informativeText().startsWith(reasonStart), qPrintable(box->informativeText()));
    QVERIFY2(box->informativeText().endsWith(reasonEnd), qPrintable(box->informativeText()));
    // The same reason on the error output, on one line.
    QCOMPARE(log.countStartingWith(QStringLiteral("❌ ZANO POS cannot start: ") +
                                   box->informativeText().simplified()),
             1);
    // The run waits for the user to read it.
    QTest::qWait(50);
    QCOMPARE(failed.count(), 0);
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    QCOMPARE(failed.count(), 1);
    QVERIFY(launcher.hasFailed());
    QTRY_VERIFY(!shownFailureBox());
}

void LauncherTest::windowTitlesGetNoApplicationSuffix() {
    // A window manager shows a window's title followed by the application's display name when one
    // is set ("ZANO POS - Staff — ZANO POS"). Without one of its own, the display name follows the
    // application name.
    setUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance()));
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("zano-title-probe"));
    const QString displayName = QGuiApplication::applicationDisplayName();
    QCoreApplication::setApplicationName(name);
    QCOMPARE(displayName, QStringLiteral("zano-title-probe"));
}

QTEST_MAIN(LauncherTest)
#include "launcher_test.moc"
