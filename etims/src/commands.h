#pragma once

#include <QCommandLineParser>
#include <QString>

// The program's commands. Each reads its options from the parser, prints what it did, and gives
// the process's exit code.
namespace Commands {

// Adds every option the commands read.
void addOptions(QCommandLineParser& parser);

// The data directory: --data-dir, else zano-etims under the user's data location.
QString dataDirectory(const QCommandLineParser& parser);

// Adds or changes a business's settings; a changed identity drops the device's key.
int configure(const QCommandLineParser& parser);
// Device initialisation with the authority; stores the communication key.
int init(const QCommandLineParser& parser);
// What the journal knows about one sale, as JSON.
int show(const QCommandLineParser& parser);
// The submitter; returns when the process is told to stop.
int run(const QCommandLineParser& parser, const QStringList& arguments);

}  // namespace Commands
