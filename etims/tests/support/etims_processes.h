#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

// The OSCU simulator as a process on a free loopback port, with its test controls.
class SimulatorProcess {
public:
    SimulatorProcess() = default;
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    bool start(QString* error = nullptr, const QStringList& arguments = {});
    void stop();
    // http://127.0.0.1:PORT/
    QString baseUrl() const;

    // Each throws std::runtime_error when the simulator does not answer as expected.
    void addFaults(const QJsonArray& faults);
    void clearFaults();
    QJsonArray invoices();
    QJsonArray requests();
    // The sale requests received for one receipt number, in order.
    QJsonArray saleRequestsFor(const QString& receiptNo);
    // POSTs a body to an endpoint with these headers and gives the decoded answer.
    QJsonObject post(const QString& endpoint, const QByteArray& body,
                     const QList<std::pair<QByteArray, QByteArray>>& headers);

private:
    QJsonObject control(const QByteArray& verb, const QString& path, const QByteArray& body = {});

    QProcess m_process;
    int m_port = 0;
};

// The zano-etims program: its one-shot commands and the running submitter, all with one data
// directory. Everything any of them prints is kept, so a test can search the whole output.
class SubmitterProcess {
public:
    SubmitterProcess(QString dataDirectory, QString envFile);
    ~SubmitterProcess();
    SubmitterProcess(const SubmitterProcess&) = delete;
    SubmitterProcess& operator=(const SubmitterProcess&) = delete;

    // Runs `zano-etims COMMAND --data-dir DIR ARGS…` to its end; gives its exit code.
    int command(const QString& name, const QStringList& arguments, QString* output = nullptr);
    // `run` with short pauses, in the background; waits until it has started watching.
    bool start(QString* error = nullptr, const QStringList& extraArguments = {});
    // Ends the running submitter at once (SIGKILL), as a crash or power cut would.
    void kill();
    bool isRunning() const { return m_run.state() == QProcess::Running; }

    const QString& output() const { return m_output; }
    const QString& dataDirectory() const { return m_dataDirectory; }

private:
    void collect();

    QString m_dataDirectory;
    QString m_envFile;
    QProcess m_run;
    QString m_output;
};
