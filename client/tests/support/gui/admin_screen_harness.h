#pragma once

#include "core/backend/backend_client.h"
#include "core/backend/backend_record.h"
#include "core/services/pocketbase_service.h"
#include "fake_connectivity.h"
#include "providers/auth_provider.h"
#include "ui/navigator.h"
#include "zano_server_process.h"

#include <QLabel>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

// What the GUI tests of the administrator's screens share: a real server with its administrator
// client, a business owner signed in through a service and an auth provider, and a window whose
// navigator the screens are pushed on. A test class derives from it beside QObject and calls
// startServer() from initTestCase(), signIn() and showWindow() from init(), closeWindow() from
// cleanup(). With ZANO_SCREENSHOT_DIR set, screenshot() saves pictures there.
class AdminScreenHarness {
protected:
    void startServer();
    // The session's service and provider talk to the server at `url` (the test server when empty)
    // and are signed in as `email` of `business`.
    void signIn(const BackendRecord& business, const QString& email, const QString& url = {});
    void showWindow(QSize size = QSize(1024, 700));
    void closeWindow();

    template <typename Screen>
    Screen* open() {
        return open(new Screen(*m_service, *m_auth));
    }
    template <typename Screen>
    Screen* open(Screen* screen) {
        m_navigator->push(screen);
        return screen;
    }
    // Parts of the screen on top of the navigator, by object name.
    template <typename T = QWidget>
    T* find(const QString& name) const {
        return m_navigator->currentScreen()->findChild<T*>(name);
    }
    QList<QWidget*> rows(const QString& rowName) const;
    QWidget* rowWithId(const QString& rowName, const QString& idProperty, const QString& id) const;
    // The label's text, or "<no NAME>" when there is none.
    QString label(const QString& name) const;
    QStringList labels(const QString& name) const;
    void click(const QString& buttonName) const;
    void type(const QString& inputName, const QString& text) const;
    QString snack() const;
    void screenshot(const QString& name, QWidget* widget = nullptr) const;

    ZanoServerProcess m_server;
    std::unique_ptr<BackendClient> m_admin;
    FakeConnectivity m_connectivity;
    std::unique_ptr<PocketBaseService> m_service;
    std::unique_ptr<AuthProvider> m_auth;
    std::unique_ptr<QWidget> m_window;
    Navigator* m_navigator = nullptr;
};
