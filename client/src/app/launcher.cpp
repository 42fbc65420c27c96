/*
 * Runs start-up once and ends either with the window shown or with the failure reported. start()
 * keeps the result of runStartup() in m_started, and showWindow() builds the session, the context
 * and the window from it in that order. An exception from start-up becomes text in failureText()
 * and goes on to reportFailure(), which leads to failed().
 */
#include "app/launcher.h"

#include "app/app_context.h"
#include "app/my_app.h"
#include "core/config/env_file.h"
#include "core/errors/app_exception.h"
#include "core/errors/error_text.h"
#include "core/store/box_error.h"
#include "providers/auth_provider.h"

#include <QDebug>
#include <QMessageBox>

namespace {

QString describe(const EnvFileError& error) {
    QString text = error.reason() == EnvFileError::Reason::Empty
                       ? QObject::tr("The configuration file .env is empty.")
                       : QObject::tr("The configuration file .env was not found.");
    // A bad argument brings its own message, which replaces the text chosen above; the searched
    // places, if there are any, still follow it.
    if (error.reason() == EnvFileError::Reason::BadArgument) text = error.message();
    if (!error.searchedPaths().isEmpty())
        text += QObject::tr("\n\nPlaces searched:\n") + error.searchedPaths().join(QLatin1Char('\n'));
    return text;
}

}  // namespace

Launcher::FailureDisplay Launcher::failureDisplayFor(const QString& platformName) {
    const bool unseen =
        platformName == QStringLiteral("offscreen") || platformName == QStringLiteral("minimal");
    return unseen ? FailureDisplay::ErrorOutputOnly : FailureDisplay::MessageBox;
}

Launcher::Launcher(StartupOptions options, FailureDisplay display, QObject* parent)
    : QObject(parent), m_options(std::move(options)), m_display(display) {}

Launcher::~Launcher() {
    // The box has no parent, so it is deleted here if it is still open. Once closed it has deleted
    // itself and the QPointer is null, which makes this a no-op.
    delete m_failureBox;
}

// Rethrows the stored exception to sort it by type. Handlers are tried from top to bottom, so the
// specific ones must stay above AppException and the catch-all.
QString Launcher::failureText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const EnvFileError& envError) {
        return describe(envError);
    } catch (const BoxError& boxError) {
        return tr("The local store cannot be opened: %1\n\nIs ZANO POS already running?")
            .arg(boxError.message());
    } catch (const AppException& appError) {
        return tr("The local store cannot be opened: %1").arg(appError.message());
    } catch (...) {
        return errorText(error);
    }
}

void Launcher::start() {
    // The options are moved away below, so a second call must not reach runStartup().
    if (m_startRequested) return;
    m_startRequested = true;
    try {
        m_started = runStartup(std::move(m_options));
    } catch (...) {
        reportFailure(failureText(std::current_exception()));
        return;
    }
    showWindow();
}

void Launcher::showWindow() {
    m_auth = std::make_unique<AuthProvider>(*m_started.service, *m_started.connectivity, m_started.authBox,
                                            m_started.offlineSignInBox);
    // The holder loaded the saved session when it was made; start-up loads it once more.
    m_auth->loadUserFromStorage();
    m_context = std::make_unique<AppContext>(*m_started.service, *m_auth, m_cart);
    m_window = std::make_unique<MyApp>(*m_context);
    m_window->show();
}

void Launcher::reportFailure(const QString& text) {
    m_failed = true;
    // simplified() folds the line breaks of the text into spaces, which keeps the log entry on one
    // line.
    qCritical().noquote() << QStringLiteral("❌ ZANO POS cannot start: ") + text.simplified();
    if (m_display == FailureDisplay::ErrorOutputOnly) {
        // Emitted before start() returns, so listeners must be connected before start() is called.
        Q_EMIT failed();
        return;
    }
    m_failureBox = new QMessageBox(QMessageBox::Critical, QStringLiteral("ZANO POS"),
                                   tr("ZANO POS cannot start."), QMessageBox::Ok);
    m_failureBox->setObjectName(QStringLiteral("startupFailureBox"));
    m_failureBox->setInformativeText(text);
    m_failureBox->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_failureBox, &QDialog::finished, this, &Launcher::failed);
    // open() returns at once; failed() follows from finished().
    m_failureBox->open();
}
