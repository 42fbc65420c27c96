/*
 * Starts the simulator as a command-line program: it reads the options, builds an OscuSimulator
 * and puts an HttpServer in front of it. Requests then flow from the server through a lambda into
 * the simulator while the event loop runs. Bad option values end the program with code 2, a failed
 * listen with code 1.
 */
#include "http_server.h"
#include "oscu_simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTextStream>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zano-etims-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("A local simulator of KRA's online sales control unit (OSCU) for testing zano-etims.\n"
                       "Test control: POST/DELETE /_sim/faults, GET /_sim/invoices, GET /_sim/requests."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("port"), QStringLiteral("Port to listen on; 0 picks a free one (default 0)."),
         QStringLiteral("n"), QStringLiteral("0")},
        {QStringLiteral("host"), QStringLiteral("Address to listen on (default 127.0.0.1)."),
         QStringLiteral("address"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("approve-serial"),
         QStringLiteral("A device serial that may be initialised; repeatable. Without it every serial may."),
         QStringLiteral("serial")},
        {QStringLiteral("taxable"),
         QStringLiteral(
             "Which taxable amounts are accepted: either (default), inclusive or exclusive of VAT."),
         QStringLiteral("reading"), QStringLiteral("either")},
    });
    // Prints the help or an option error and exits by itself, so the code below sees only options
    // that parsed.
    parser.process(app);

    TaxableRule rule = TaxableRule::Either;
    const QString reading = parser.value(QStringLiteral("taxable"));
    if (reading == u"inclusive") {
        rule = TaxableRule::Inclusive;
    } else if (reading == u"exclusive") {
        rule = TaxableRule::Exclusive;
    } else if (reading != u"either") {
        QTextStream(stderr) << "--taxable must be either, inclusive or exclusive\n";
        return 2;
    }
    const QStringList serials = parser.values(QStringLiteral("approve-serial"));
    OscuSimulator simulator(rule, QSet<QString>(serials.begin(), serials.end()));
    // The lambda holds a reference, so the simulator must outlive the server. Declaring it first
    // ensures this, since locals are destroyed in reverse order.
    HttpServer server([&simulator](const HttpRequest& request) { return simulator.handle(request); });

    const QHostAddress address(parser.value(QStringLiteral("host")));
    bool portOk = false;
    const uint port = parser.value(QStringLiteral("port")).toUInt(&portOk);
    // QHostAddress parses literal addresses and does not resolve names, so "localhost" is refused
    // here. The upper limit matters because the cast to quint16 would turn 70000 into 4464.
    if (address.isNull() || !portOk || port > 65535) {
        QTextStream(stderr) << "--host must be an IP address and --port a number up to 65535\n";
        return 2;
    }
    if (!server.listen(address, quint16(port))) {
        QTextStream(stderr) << "zano-etims-sim: cannot listen: " << server.errorString() << "\n";
        return 1;
    }
    // A URL needs brackets around an IPv6 address to keep its colons apart from the port's.
    const QString host = address.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + address.toString() + u']'
                             : address.toString();
    // The port is asked from the server, since option value 0 lets the system choose. Qt::endl
    // flushes, so a process reading the output through a pipe sees the line at once.
    QTextStream(stdout) << "zano-etims-sim listening on http://" << host << ':' << server.port() << "/"
                        << Qt::endl;
    return QCoreApplication::exec();
}
