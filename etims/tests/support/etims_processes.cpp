/*
 * Runs the simulator and the zano-etims program as child processes and talks to them for the
 * tests. Both start functions read the child's output until a known line shows that it is ready,
 * within a shared time limit. SimulatorProcess takes its port from that line, and its later
 * requests go through exchange to the address built from it. SubmitterProcess gathers the text of
 * its one-shot commands and of the background run in a single buffer. Destroying either object
 * ends its process.
 */
#include "etims_processes.h"

#include "task_runner.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>

#include <QCoro/QCoroNetworkReply>

#include <memory>
#include <stdexcept>

namespace {

constexpr int kStartTimeoutMs = 15000;

// The parameters are taken by value because a coroutine can outlive the caller's temporaries while
// it is suspended.
QCoro::Task<QByteArray> exchange(QByteArray verb, QUrl url, QByteArray body,
                                 QList<std::pair<QByteArray, QByteArray>> headers) {
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    request.setTransferTimeout(10000);
    for (const auto& [name, value] : headers) request.setRawHeader(name, value);
    // Declared after the manager, so the reply is destroyed first; the manager is its parent and
    // would otherwise delete it a second time.
    std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, verb, body));
    co_await reply.get();
    // Status 0 means that no HTTP answer arrived. An error status such as 500 does not throw; its
    // body is returned for the caller to judge.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 0)
        throw std::runtime_error("simulator did not answer: " + reply->errorString().toStdString());
    co_return reply->readAll();
}

}  // namespace

SimulatorProcess::~SimulatorProcess() {
    stop();
}

bool SimulatorProcess::start(QString* error, const QStringList& arguments) {
    m_process.setProgram(QStringLiteral(ZANO_ETIMS_SIM_BINARY));
    // Port 0 lets the system pick a free port, so several tests can run at once.
    m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0")} + arguments);
    // With both channels merged, the ready line is found whichever one it is printed to, and error
    // text ends up in the failure message.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start();
    // The slash after the digits matters: output can arrive in pieces, and without it a port cut
    // off in the middle would match.
    static const QRegularExpression ready(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)/"));
    QByteArray output;
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // waitForReadyRead also returns false when the process ends, so an early exit does not use up
    // the whole time limit.
    while (!deadline.hasExpired() && m_process.waitForReadyRead(int(deadline.remainingTime()))) {
        output += m_process.readAllStandardOutput();
        const QRegularExpressionMatch match = ready.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            m_port = match.captured(1).toInt();
            // The request log is not needed; reading it keeps the pipe from filling up.
            QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                             [this] { m_process.readAllStandardOutput(); });
            return true;
        }
    }
    if (error) *error = QStringLiteral("zano-etims-sim did not start: ") + QString::fromUtf8(output);
    stop();
    return false;
}

// Asks the process to end and kills it only after five seconds without effect. It returns at once
// when nothing runs, so the destructor can follow an explicit stop.
void SimulatorProcess::stop() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// Ends in a slash, so the paths joined to it must not begin with one. The port is 0 until start
// has succeeded.
QString SimulatorProcess::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
}

// Insists on a JSON object, so a wrong path or a plain text error shows up as an exception and not
// as an empty result.
QJsonObject SimulatorProcess::control(const QByteArray& verb, const QString& path, const QByteArray& body) {
    const QByteArray answer = mustRun(exchange(verb, QUrl(baseUrl() + path), body, {}));
    const QJsonDocument document = QJsonDocument::fromJson(answer);
    if (!document.isObject())
        throw std::runtime_error("simulator control gave no JSON: " + answer.toStdString());
    return document.object();
}

void SimulatorProcess::addFaults(const QJsonArray& faults) {
    const QJsonObject answer =
        control("POST", QStringLiteral("_sim/faults"),
                QJsonDocument(QJsonObject{{"faults", faults}}).toJson(QJsonDocument::Compact));
    // The `queued` key is taken as the sign that the faults were accepted; any other JSON object
    // counts as a refusal.
    if (!answer.contains(QStringLiteral("queued"))) throw std::runtime_error("simulator refused the faults");
}

void SimulatorProcess::clearFaults() {
    control("DELETE", QStringLiteral("_sim/faults"));
}

QJsonArray SimulatorProcess::invoices() {
    return control("GET", QStringLiteral("_sim/invoices")).value(QStringLiteral("invoices")).toArray();
}

QJsonArray SimulatorProcess::requests() {
    return control("GET", QStringLiteral("_sim/requests")).value(QStringLiteral("requests")).toArray();
}

// Filters a single snapshot of the request log and keeps its order.
QJsonArray SimulatorProcess::saleRequestsFor(const QString& receiptNo) {
    QJsonArray found;
    for (const QJsonValue& request : requests()) {
        const QJsonObject entry = request.toObject();
        if (entry.value(QStringLiteral("endpoint")).toString() == u"saveTrnsSalesOsdc" &&
            entry.value(QStringLiteral("trdInvcNo")).toString() == receiptNo)
            found.append(entry);
    }
    return found;
}

// Unlike control, it does not throw on an answer that is no JSON object but gives an empty one.
QJsonObject SimulatorProcess::post(const QString& endpoint, const QByteArray& body,
                                   const QList<std::pair<QByteArray, QByteArray>>& headers) {
    return QJsonDocument::fromJson(mustRun(exchange("POST", QUrl(baseUrl() + endpoint), body, headers)))
        .object();
}

SubmitterProcess::SubmitterProcess(QString dataDirectory, QString envFile)
    : m_dataDirectory(std::move(dataDirectory)), m_envFile(std::move(envFile)) {
    m_run.setProgram(QStringLiteral(ZANO_ETIMS_BINARY));
    m_run.setProcessChannelMode(QProcess::MergedChannels);
    // Drains the pipe whenever the event loop runs, so a long run does not block on a full pipe.
    QObject::connect(&m_run, &QProcess::readyReadStandardOutput, [this] { collect(); });
}

SubmitterProcess::~SubmitterProcess() {
    kill();
}

void SubmitterProcess::collect() {
    m_output += QString::fromUtf8(m_run.readAllStandardOutput());
}

// Uses a process of its own, so a command can run while the background submitter is active. It
// gives -1 when the program does not start, crashes or takes longer than 60 seconds.
int SubmitterProcess::command(const QString& name, const QStringList& arguments, QString* output) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(ZANO_ETIMS_BINARY),
                  QStringList{name, QStringLiteral("--data-dir"), m_dataDirectory} + arguments);
    const bool finished = process.waitForFinished(60000);
    const QString text = QString::fromUtf8(process.readAll());
    // Kept before the result is looked at, so the output of a failed command can be searched too.
    m_output += text;
    if (output) *output = text;
    if (!finished) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

bool SubmitterProcess::start(QString* error, const QStringList& extraArguments) {
    m_run.setArguments(QStringList{QStringLiteral("run"), QStringLiteral("--data-dir"), m_dataDirectory,
                                   QStringLiteral("--env"), m_envFile, QStringLiteral("--sweep-seconds"),
                                   QStringLiteral("1"), QStringLiteral("--timeout-seconds"),
                                   QStringLiteral("2"), QStringLiteral("--retry-seconds"),
                                   QStringLiteral("0.2"), QStringLiteral("--max-retry-seconds"),
                                   QStringLiteral("1")} +
                       extraArguments);
    // The buffer still holds the output of earlier runs. Searching from this position stops an old
    // ready line from passing for the new one after a restart.
    const qsizetype before = m_output.size();
    m_run.start();
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired() && m_run.state() != QProcess::NotRunning) {
        m_run.waitForReadyRead(100);
        // The signal handler may have read the text already. Reading removes it from the process,
        // so nothing is added twice.
        collect();
        if (m_output.indexOf(QStringLiteral("zano-etims: watching"), before) >= 0) return true;
    }
    // Picks up what the process printed just before it ended, which usually explains the failure.
    collect();
    if (error) *error = QStringLiteral("zano-etims run did not start: ") + m_output.mid(before);
    kill();
    return false;
}

void SubmitterProcess::kill() {
    if (m_run.state() == QProcess::NotRunning) return;
    m_run.kill();
    // Waits for the process to be gone, so a following start finds it not running; the collect
    // after it saves the last output.
    m_run.waitForFinished(5000);
    collect();
}
