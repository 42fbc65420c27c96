/*
 * Drives screens the way a user would, with real clicks and keys, against a running server.
 * startServer() comes first, because signIn() takes the server's address from it. The widget
 * helpers search the navigator's current screen by object name, so showWindow() must come before
 * them. closeWindow() takes down the window, provider and service but leaves the server and its
 * administrator client for the next test.
 */
#include "admin_screen_harness.h"

#include "account_test_support.h"
#include "backend_seed.h"
#include "task_runner.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

void AdminScreenHarness::startServer() {
    Theme::apply(*qApp);
    QString error;
    QVERIFY2(m_server.start(&error), qPrintable(error));
    m_admin = signedInAdmin(m_server);
}

void AdminScreenHarness::signIn(const BackendRecord& business, const QString& email, const QString& url) {
    // The old provider was built on the old service, so it goes before that service is replaced.
    m_auth.reset();
    m_service = std::make_unique<PocketBaseService>(
        serviceConfigFor(url.isEmpty() ? m_server.baseUrl() : url), m_connectivity, nullptr);
    m_auth = std::make_unique<AuthProvider>(*m_service, m_connectivity, nullptr);
    QVERIFY(mustRun(m_auth->login(business.getString("unique_code"), email, kSeedPassword)));
}

void AdminScreenHarness::showWindow(QSize size) {
    m_window = std::make_unique<QWidget>();
    m_navigator = new Navigator(m_window.get());
    // A plain label lies at the bottom of the stack, so a screen under test is never the first one
    // pushed.
    m_navigator->push(new QLabel("home"));
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_navigator);
    m_window->resize(size);
    m_window->show();
    m_window->activateWindow();
}

void AdminScreenHarness::closeWindow() {
    // The window goes first: screens made by open() were given the service and the provider, which
    // must outlive them. The navigator is the window's child and dies with it, hence the cleared
    // pointer.
    m_window.reset();
    m_navigator = nullptr;
    m_auth.reset();
    m_service.reset();
}

QList<QWidget*> AdminScreenHarness::rows(const QString& rowName) const {
    return m_navigator->currentScreen()->findChildren<QWidget*>(rowName);
}

QWidget* AdminScreenHarness::rowWithId(const QString& rowName, const QString& idProperty,
                                       const QString& id) const {
    // Ids are compared as text and the first match wins. A row without the property reads as an
    // empty string, so an empty `id` would match it.
    for (QWidget* row : rows(rowName))
        if (row->property(qPrintable(idProperty)).toString() == id) return row;
    return nullptr;
}

QString AdminScreenHarness::label(const QString& name) const {
    auto* found = find<QLabel>(name);
    return found ? found->text() : QStringLiteral("<no %1>").arg(name);
}

QStringList AdminScreenHarness::labels(const QString& name) const {
    QStringList texts;
    for (QLabel* found : m_navigator->currentScreen()->findChildren<QLabel*>(name)) texts << found->text();
    return texts;
}

void AdminScreenHarness::click(const QString& buttonName) const {
    auto* button = find<QAbstractButton>(buttonName);
    // A failed check returns from this helper only; the calling test function carries on after it.
    QVERIFY2(button, qPrintable(buttonName));
    QTest::mouseClick(button, Qt::LeftButton);
}

void AdminScreenHarness::type(const QString& inputName, const QString& text) const {
    auto* input = find<QLineEdit>(inputName);
    QVERIFY2(input, qPrintable(inputName));
    // Key clicks insert at the cursor, so the old text is removed first to make `text` the whole
    // content.
    input->clear();
    QTest::keyClicks(input, text);
}

QString AdminScreenHarness::snack() const {
    return SnackBar::currentText(m_window.get());
}

void AdminScreenHarness::screenshot(const QString& name, QWidget* widget) const {
    const QString folder = qEnvironmentVariable("ZANO_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    QTest::qWait(80);  // let the layout settle before the picture
    QVERIFY((widget ? widget : m_window.get())->grab().save(QDir(folder).filePath(name + ".png")));
}
