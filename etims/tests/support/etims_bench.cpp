/*
 * Sets up and drives the surroundings of a submitter test: a server with a signed-in
 * administrator, a simulator and a configured submitter. EtimsBench writes sales to the server,
 * polls them for a status and looks up the matching invoices in the simulator by receipt number.
 * SubmitterSetup builds on a bench that has been started, because it takes the simulator's address
 * and the administrator from it. Its businesses must be added before the submitter can have
 * anything configured to serve.
 */
#include "etims_bench.h"

#include "backend_seed.h"
#include "task_runner.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <stdexcept>

// Joins the process id and a counter, so programs running side by side get different numbers.
// Process 4321 gets P004321001Z on its first call; the modulo and the zero padding keep the number
// at nine digits.
QString uniqueKraPin() {
    static int counter = 0;
    const qint64 number = (qint64(QCoreApplication::applicationPid()) * 1000 + ++counter) % 1000000000;
    return QStringLiteral("P%1Z").arg(number, 9, 10, QChar(u'0'));
}

// The server must be up before the administrator can sign in to it. admin() dereferences the
// client made here, so start has to come before any other helper.
bool EtimsBench::start(QString* error) {
    if (!m_server.start(error)) return false;
    m_admin = signedInAdmin(m_server);
    return m_simulator.start(error);
}

BackendRecord EtimsBench::seedSale(const QString& businessId, const QList<SeedLine>& lines,
                                   const QString& paymentMethod, QJsonObject fields) {
    static int counter = 0;
    QJsonArray items;
    double total = 0;
    for (const SeedLine& line : lines) {
        items.append(QJsonObject{{"item_id", line.itemId},
                                 {"name", line.name},
                                 {"quantity", line.quantity},
                                 {"price", line.price}});
        total += line.quantity * line.price;
    }
    // The time separates runs and the counter separates sales seeded within the same millisecond.
    const QString receiptNo =
        QStringLiteral("RCPT-%1-%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(++counter % 10000);
    QJsonObject body{{"business_id", businessId},
                     {"branch_id", "branch0000main"},
                     {"user", "seller000000001"},
                     {"user_email", "seller@zano.test"},
                     {"items", items},
                     {"total_amount", total},
                     {"payment_method", paymentMethod},
                     {"receipt_no", receiptNo}};
    // Inserted last, so a caller's field replaces the default of the same name, including the
    // total and the receipt number.
    for (auto it = fields.begin(); it != fields.end(); ++it) body.insert(it.key(), it.value());
    return mustRun(m_admin->create(QStringLiteral("sales"), body));
}

BackendRecord EtimsBench::sale(const QString& saleId) {
    return mustRun(m_admin->getOne(QStringLiteral("sales"), saleId));
}

// On a timeout the record is returned even though `done` does not hold, so the caller has to check
// it.
BackendRecord EtimsBench::waitForSale(const QString& saleId,
                                      const std::function<bool(const BackendRecord&)>& done, int timeoutMs) {
    // The first reading comes before any pause, so a sale that is already done returns at once.
    BackendRecord record = sale(saleId);
    QDeadlineTimer deadline(timeoutMs);
    while (!done(record) && !deadline.hasExpired()) {
        // qWait keeps the event loop running, so the handlers that drain the output of the child
        // processes still work during the pause.
        QTest::qWait(100);
        record = sale(saleId);
    }
    return record;
}

BackendRecord EtimsBench::waitUntilSubmitted(const QString& saleId, int timeoutMs) {
    return waitForSale(
        saleId,
        [](const BackendRecord& sale) {
            return sale.getString(QStringLiteral("kra_status")) == u"submitted";
        },
        timeoutMs);
}

QJsonArray EtimsBench::invoicesFor(const QString& receiptNo) {
    QJsonArray found;
    for (const QJsonValue& invoice : m_simulator.invoices())
        if (invoice.toObject().value(QStringLiteral("trdInvcNo")).toString() == receiptNo)
            found.append(invoice);
    return found;
}

// The bench is held by reference and must outlive this object. The directory is declared before
// the submitter, so on destruction the process ends first and its files go afterwards.
SubmitterSetup::SubmitterSetup(EtimsBench& bench) : m_bench(bench) {
    const QString envFile = bench.server().writeHostEnvFile(m_directory.path());
    m_submitter = std::make_unique<SubmitterProcess>(
        QDir(m_directory.path()).filePath(QStringLiteral("data")), envFile);
}

QString SubmitterSetup::configPath() const {
    return QDir(m_submitter->dataDirectory()).filePath(QStringLiteral("etims.json"));
}

// configure has to come before init, which is given nothing but the business and finds the rest in
// the data directory. A command that times out or crashes gives -1 and so throws too.
BackendRecord SubmitterSetup::addBusiness(const QString& country, const QStringList& configureArguments) {
    const BackendRecord business = seedBusiness(m_bench.admin(), QJsonObject{{"country", country}});
    QString output;
    const QStringList arguments =
        QStringList{QStringLiteral("--business"),    business.id(),
                    QStringLiteral("--pin"),         uniqueKraPin(),
                    QStringLiteral("--serial"),      QStringLiteral("SN-TEST-1"),
                    QStringLiteral("--environment"), m_bench.simulator().baseUrl()} +
        configureArguments;
    if (m_submitter->command(QStringLiteral("configure"), arguments, &output) != 0)
        throw std::runtime_error("configure failed: " + output.toStdString());
    if (m_submitter->command(QStringLiteral("init"), {QStringLiteral("--business"), business.id()},
                             &output) != 0)
        throw std::runtime_error("init failed: " + output.toStdString());
    return business;
}

// A file that cannot be opened gives an empty list, while a business without a key adds an empty
// string.
QStringList SubmitterSetup::communicationKeys() const {
    QFile file(configPath());
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList keys;
    for (const QJsonValue& business :
         QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("businesses")).toArray())
        keys << business.toObject().value(QStringLiteral("communication_key")).toString();
    return keys;
}
