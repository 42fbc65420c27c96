#pragma once

// The whole application for GUI tests: real start-up against a real zano-server, a real store in
// a temporary folder, the session and the cart, and the root window, shown offscreen. The business
// migration that the application runs behind its window is left out: tests seed what they need.

#include "app/app_context.h"
#include "app/my_app.h"
#include "backend_seed.h"
#include "core/startup/startup.h"
#include "fake_connectivity.h"
#include "providers/auth_provider.h"
#include "providers/cart_provider.h"
#include "task_runner.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"
#include "zano_server_process.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class AppUnderTest {
public:
    explicit AppUnderTest(const ZanoServerProcess& server) { start(server.writeEnvFile(m_folder.path())); }

    // Starts on the local store in `storeDirectory`, which outlives the run: a restart of the till.
    AppUnderTest(const ZanoServerProcess& server, const QString& storeDirectory) {
        start(server.writeEnvFile(m_folder.path()), storeDirectory);
    }

    // Starts against a configuration file with exactly these lines.
    explicit AppUnderTest(const QString& envText) {
        start(ZanoServerProcess::writeEnvFile(m_folder.path(), envText));
    }

private:
    void start(const QString& envPath, const QString& storeDirectory = {}) {
        Theme::apply(*qobject_cast<QApplication*>(QCoreApplication::instance()));
        StartupOptions options;
        options.envPath = envPath;
        options.storeDirectory =
            storeDirectory.isEmpty() ? m_folder.filePath(QStringLiteral("store")) : storeDirectory;
        options.connectivity = std::make_unique<FakeConnectivity>();
        m_started = runStartup(std::move(options));
        auth = std::make_unique<AuthProvider>(*m_started.service, *m_started.connectivity, m_started.authBox,
                                              m_started.offlineSignInBox);
        context = std::make_unique<AppContext>(*m_started.service, *auth, cart);
        window = std::make_unique<MyApp>(*context);
        window->resize(1024, 700);
        window->show();
        window->activateWindow();
    }

public:
    QString folder() const { return m_folder.path(); }
    PocketBaseService& service() { return *m_started.service; }
    FakeConnectivity& connectivity() { return static_cast<FakeConnectivity&>(*m_started.connectivity); }
    // The open box of the local store with that name, or null.
    Box* box(const QString& name) const { return m_started.store->box(name); }
    Navigator* navigator() const { return window->navigator(); }
    QWidget* screen() const { return navigator()->currentScreen(); }
    QString snack() const { return SnackBar::currentText(window.get()); }
    // The device's connectivity, set by hand.
    FakeConnectivity& connectivity() const { return static_cast<FakeConnectivity&>(*m_started.connectivity); }

    template <typename T = QWidget>
    T* find(const QString& objectName) const {
        return screen() ? screen()->findChild<T*>(objectName) : nullptr;
    }
    void type(const QString& inputName, const QString& text) const {
        auto* input = find<QLineEdit>(inputName);
        QVERIFY2(input, qPrintable(inputName));
        input->clear();
        QTest::keyClicks(input, text);
    }
    void click(const QString& buttonName) const {
        auto* button = find<QAbstractButton>(buttonName);
        QVERIFY2(button, qPrintable(buttonName));
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Fills the login form and presses Return in the password field.
    void signIn(const QString& code, const QString& email, const QString& password) const {
        navigator()->pushNamed(QStringLiteral("/login"));
        type(QStringLiteral("businessCodeInput"), code);
        type(QStringLiteral("emailInput"), email);
        type(QStringLiteral("passwordInput"), password);
        QTest::keyClick(find<QLineEdit>(QStringLiteral("passwordInput")), Qt::Key_Return);
    }

    // Saves the window (or `widget`) as <name>.png in the folder ZANO_SCREENSHOT_DIR names, if any.
    void screenshot(const QString& name, QWidget* widget = nullptr) const {
        const QString folder = qEnvironmentVariable("ZANO_SCREENSHOT_DIR");
        if (folder.isEmpty()) return;
        QDir().mkpath(folder);
        QTest::qWait(50);  // pending layout passes first
        QVERIFY((widget ? widget : static_cast<QWidget*>(window.get()))
                    ->grab()
                    .save(QDir(folder).filePath(name + QStringLiteral(".png"))));
    }

private:
    QTemporaryDir m_folder;
    StartupResult m_started;

public:
    CartProvider cart;
    std::unique_ptr<AuthProvider> auth;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<MyApp> window;
};
