#include <QCoreApplication>
#include <QStandardPaths>

namespace {

// GUI tests run real widgets, and some of them remember things (a file dialog its last folder):
// their settings go to a test location, never into the user's own configuration.
void useTestPaths() {
    QStandardPaths::setTestModeEnabled(true);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(useTestPaths)
