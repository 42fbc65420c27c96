/*
 * Decides which configuration file to use and loads it. The command line and two directories
 * become an ordered list of paths, and loadFirst() stops at the first one that exists, whether or
 * not it then loads. A path given with the option is the sole candidate, so a mistyped one ends in
 * an error and not in a default file. Failures carry the whole list.
 */
#include "core/config/env_locator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <optional>

namespace {

const QString kEnvOption = QStringLiteral("--env");

std::optional<QString> explicitPath(const QStringList& arguments) {
    // The "=" is part of the prefix, so an argument like "--environment" does not match.
    const QString withValue = kEnvOption + u'=';
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString path;
        if (arguments[i].startsWith(withValue))
            path = arguments[i].mid(withValue.size());
        else if (arguments[i] == kEnvOption)
            path = i + 1 < arguments.size() ? arguments[i + 1] : QString();
        else
            continue;
        // Covers both "--env=" and a final "--env" with nothing after it.
        if (path.isEmpty())
            throw EnvFileError(EnvFileError::Reason::BadArgument,
                               QStringLiteral("Could not load .env: the option --env needs a path."), {});
        return path;
    }
    return std::nullopt;
}

}  // namespace

QStringList EnvLocator::candidatePaths(const QStringList& arguments, const QString& executableDir,
                                       const QString& userConfigDir) {
    // A relative path is resolved against the current working directory.
    if (const auto path = explicitPath(arguments)) return {QFileInfo(*path).absoluteFilePath()};
    QStringList candidates{QDir(executableDir).absoluteFilePath(kFileName)};
    // The location can be empty when the system offers none, and QDir would take an empty path as
    // the current directory.
    if (!userConfigDir.isEmpty()) candidates << QDir(userConfigDir).absoluteFilePath(kFileName);
    return candidates;
}

QStringList EnvLocator::candidatePaths(const QStringList& arguments) {
    return candidatePaths(arguments, QCoreApplication::applicationDirPath(),
                          QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation));
}

EnvFile EnvLocator::loadFirst(const QStringList& candidates) {
    const QString searched = candidates.join(QStringLiteral(", "));
    for (const QString& candidate : candidates) {
        // exists() is also true for a directory, so one with this name stops the search with an
        // error from load().
        if (!QFileInfo::exists(candidate)) continue;
        try {
            return EnvFile::load(candidate);
        } catch (const EnvFileError& error) {
            const QString reason = error.reason() == EnvFileError::Reason::Empty
                                       ? QStringLiteral("empty file %1").arg(candidate)
                                       : QStringLiteral("file %1 cannot be read").arg(candidate);
            // Thrown anew because the error from load() names a single path; the reason is kept.
            throw EnvFileError(error.reason(),
                               QStringLiteral("Could not load .env: %1. Searched: %2").arg(reason, searched),
                               candidates);
        }
    }
    // An empty candidate list ends here too.
    throw EnvFileError(EnvFileError::Reason::NotFound,
                       QStringLiteral("Could not load .env: file not found. Searched: %1").arg(searched),
                       candidates);
}

EnvFile EnvLocator::locateAndLoad(const QStringList& arguments) {
    return loadFirst(candidatePaths(arguments));
}
