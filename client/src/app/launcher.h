#pragma once

#include "core/startup/startup.h"
#include "providers/cart_provider.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <memory>

struct AppContext;
class AuthProvider;
class MyApp;
class QMessageBox;

// Starts the application from inside the running event loop: start-up (configuration, local
// store, backend service), the session and the cart, the window on its welcome screen, and then
// the business migration in the background, so that a slow or silent server never holds back the
// window.
//
// When start-up fails, the reason goes to the error output as a critical message and, for a user
// at a screen, into a message box; failed() follows once the box is closed.
class Launcher : public QObject {
    Q_OBJECT

public:
    // The exit status of a run whose start-up failed.
    static constexpr int kFailureStatus = 1;

    enum class FailureDisplay {
        MessageBox,
        // Nobody can see the screen: the error output alone tells why.
        ErrorOutputOnly,
    };
    // Offscreen and minimal platforms have no screen anyone could read a message box on.
    static FailureDisplay failureDisplayFor(const QString& platformName);

    Launcher(StartupOptions options, FailureDisplay display, QObject* parent = nullptr);
    ~Launcher() override;

    // Runs start-up once. Queue it before the event loop starts, so that the window and a message
    // box come up in the loop that serves them for the rest of the run.
    void start();

    bool hasFailed() const { return m_failed; }
    // Null until start-up has succeeded.
    MyApp* window() const { return m_window.get(); }
    AuthProvider* auth() const { return m_auth.get(); }
    PocketBaseService* service() const { return m_started.service.get(); }

    // What a failed start-up shows for `error`, below "ZANO POS cannot start.".
    static QString failureText(const std::exception_ptr& error);

Q_SIGNALS:
    // Start-up failed and the user has been told: the run ends with kFailureStatus.
    void failed();

private:
    void showWindow();
    void reportFailure(const QString& text);

    StartupOptions m_options;
    FailureDisplay m_display;
    bool m_startRequested = false;
    bool m_failed = false;
    QPointer<QMessageBox> m_failureBox;
    // Destroyed bottom-up: the window before the session, the session before the service.
    StartupResult m_started;
    CartProvider m_cart;
    std::unique_ptr<AuthProvider> m_auth;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<MyApp> m_window;
};
