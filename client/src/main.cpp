#include "app/app_context.h"
#include "app/my_app.h"
#include "core/config/env_locator.h"
#include "core/errors/app_exception.h"
#include "core/errors/error_text.h"
#include "core/startup/startup.h"
#include "core/store/box_error.h"
#include "providers/auth_provider.h"
#include "providers/cart_provider.h"
#include "ui/theme.h"

#include <QApplication>
#include <QMessageBox>

#include <QCoro/QCoroTask>

namespace {

void showStartupFailure(const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("ZANO POS"), QObject::tr("ZANO POS cannot start."),
                    QMessageBox::Ok);
    box.setInformativeText(text);
    box.exec();
}

QString describe(const EnvFileError& error) {
    QString text = error.reason() == EnvFileError::Reason::Empty
                       ? QObject::tr("The configuration file .env is empty.")
                       : QObject::tr("The configuration file .env was not found.");
    if (error.reason() == EnvFileError::Reason::BadArgument) text = error.message();
    if (!error.searchedPaths().isEmpty())
        text += QObject::tr("\n\nPlaces searched:\n") + error.searchedPaths().join(QLatin1Char('\n'));
    return text;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    // The names decide where the configuration and the local store are looked for.
    QApplication::setOrganizationName(EnvLocator::kOrganisationName);
    QApplication::setApplicationName(EnvLocator::kApplicationName);
    QApplication::setApplicationDisplayName(MyApp::kTitle);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    Theme::apply(app);

    StartupOptions options;
    options.arguments = QApplication::arguments();
    StartupResult started;
    try {
        started = QCoro::waitFor(runStartup(std::move(options)));
    } catch (const EnvFileError& error) {
        showStartupFailure(describe(error));
        return 1;
    } catch (const BoxError& error) {
        showStartupFailure(QObject::tr("The local store cannot be opened: %1\n\nIs ZANO POS already running?")
                               .arg(QString::fromUtf8(error.what())));
        return 1;
    } catch (const AppException& error) {
        showStartupFailure(QObject::tr("The local store cannot be opened: %1").arg(error.message()));
        return 1;
    } catch (const std::exception& error) {
        showStartupFailure(errorText(error));
        return 1;
    }

    AuthProvider auth(*started.service, *started.connectivity, started.authBox);
    auth.loadUserFromStorage();
    CartProvider cart;
    AppContext context(*started.service, auth, cart);

    MyApp window(context);
    window.show();
    return app.exec();
}
