#include "app/application_setup.h"
#include "app/launcher.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    setUpApplication(app);

    StartupOptions options;
    options.arguments = QApplication::arguments();
    Launcher launcher(std::move(options), Launcher::failureDisplayFor(QGuiApplication::platformName()));
    QObject::connect(&launcher, &Launcher::failed, &app,
                     [] { QCoreApplication::exit(Launcher::kFailureStatus); });
    // Start-up runs inside the event loop, so that its failure can be shown and end the run.
    QMetaObject::invokeMethod(&launcher, &Launcher::start, Qt::QueuedConnection);
    const int status = QApplication::exec();
    // Closing the failure box may also end the loop as its last window, with status 0.
    return launcher.hasFailed() ? Launcher::kFailureStatus : status;
}
