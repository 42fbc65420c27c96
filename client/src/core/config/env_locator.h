#pragma once

#include "core/config/env_file.h"

#include <QString>
#include <QStringList>

// Finds the application's .env: the path given with `--env PATH` (or `--env=PATH`) when there is
// one, else the file beside the executable, else the one in the user's configuration directory.
class EnvLocator {
public:
    static inline const QString kFileName = QStringLiteral(".env");
    static inline const QString kOrganisationName = QStringLiteral("ZANO POS");
    static inline const QString kApplicationName = QStringLiteral("ZANO POS");

    // The places to look, in order. `arguments` is the full command line, program name first.
    // Throws EnvFileError (BadArgument) when `--env` has no path after it.
    static QStringList candidatePaths(const QStringList& arguments, const QString& executableDir,
                                      const QString& userConfigDir);

    // Same, with the running application's directory and configuration location. Needs a
    // QCoreApplication whose organisation and application names are kOrganisationName and
    // kApplicationName, so that the configuration location is the application's own.
    static QStringList candidatePaths(const QStringList& arguments);

    // Loads the first candidate that exists. Throws EnvFileError naming every candidate when
    // none exists, or when the one found is empty or unreadable.
    static EnvFile loadFirst(const QStringList& candidates);

    static EnvFile locateAndLoad(const QStringList& arguments);
};
