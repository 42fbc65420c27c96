/*
 * Reads the command line and hands over to the Commands function named by the first positional
 * word, or to run when there is none. The application names are set before parsing, and so before
 * a command can look for its settings. An unknown command or a second positional word ends in the
 * help text with exit code 2; once a command is run, its result is the exit code.
 */
#include "commands.h"

#include "core/config/env_locator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // The .env is looked for where the application keeps it.
    QCoreApplication::setOrganizationName(EnvLocator::kOrganisationName);
    QCoreApplication::setApplicationName(EnvLocator::kApplicationName);
    qSetMessagePattern(QStringLiteral("%{time yyyy-MM-dd HH:mm:ss.zzz} %{message}"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Submits the sales of Kenyan businesses to KRA eTIMS (OSCU) beside the ZANO POS server.\n\n"
        "Commands:\n"
        "  configure  add or change a business: --business --pin --serial --environment [--branch --taxable "
        "--item]\n"
        "  init       initialise the business's device with KRA and store its communication key: --business\n"
        "  run        submit waiting sales as they arrive (the default): [--env --sweep-seconds ...]\n"
        "  show       what is known about one sale's submission: --business --sale"));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("configure, init, run or show"));
    // Must come before process(), which ends the program on an option it has not been told of.
    Commands::addOptions(parser);
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    const QString command = positional.isEmpty() ? QStringLiteral("run") : positional.first();
    // showHelp() ends the process, so `init extra` starts nothing.
    if (positional.size() > 1) parser.showHelp(2);
    if (command == u"configure") return Commands::configure(parser);
    if (command == u"init") return Commands::init(parser);
    if (command == u"show") return Commands::show(parser);
    if (command == u"run") return Commands::run(parser, QCoreApplication::arguments());
    QTextStream(stderr) << "Unknown command " << command << "\n\n";
    // Does not return, which is why main has no return value here.
    parser.showHelp(2);
}
