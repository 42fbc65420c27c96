/*
 * Drives a real server executable as a child process. start() creates the administrator through a
 * separate command-line run, launches the serve command and reads its output until the line with
 * the listening port appears. That port goes into m_port, from which baseUrl() and the .env
 * writers build their text, so they need a successful start() first. m_port also decides who reads
 * the output: start() while it is 0, the handler that drops it afterwards. useTls() has to be
 * called before the start() it is meant for.
 */
#include "zano_server_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>

namespace {

constexpr int kStartTimeoutMs = 15000;
const QRegularExpression kReadyLine(QStringLiteral("Server started at https?://[^:\\s]+:(\\d+)"));

}  // namespace

ZanoServerProcess::ZanoServerProcess() {
    m_process.setProgram(QStringLiteral(ZANO_SERVER_BINARY));
    m_process.setProcessEnvironment(environment());
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // The server's request log is not needed; it is read and dropped so its pipe never fills.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
        // While m_port is 0, start() is still looking for the ready line, and reading here would
        // take that output away from it.
        if (m_port != 0) m_process.readAllStandardOutput();
    });
}

ZanoServerProcess::~ZanoServerProcess() {
    // Runs before the members are destroyed, so the server is stopped while its data directory
    // still exists.
    stop();
}

QProcessEnvironment ZanoServerProcess::environment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // 4 is the lowest cost bcrypt accepts. The server and the admin command both get this
    // environment.
    env.insert(QStringLiteral("ZANO_BCRYPT_COST"), QStringLiteral("4"));
    return env;
}

bool ZanoServerProcess::upsertAdmin(const QString& email, const QString& password, QString* error) const {
    QProcess cli;
    cli.setProcessEnvironment(environment());
    cli.setProcessChannelMode(QProcess::MergedChannels);
    cli.start(QStringLiteral(ZANO_SERVER_BINARY), {QStringLiteral("admin"), QStringLiteral("upsert"), email,
                                                   password, QStringLiteral("--dir"), m_dataDir.path()});
    const bool ok = cli.waitForFinished(kStartTimeoutMs) && cli.exitStatus() == QProcess::NormalExit &&
                    cli.exitCode() == 0;
    if (!ok && error) *error = QStringLiteral("admin upsert failed: ") + QString::fromUtf8(cli.readAll());
    return ok;
}

bool ZanoServerProcess::start(QString* error) {
    if (isRunning()) return true;
    // The flag is set after success, so a failed creation is tried again by the next start().
    if (!m_adminCreated) {
        if (!upsertAdmin(kAdminEmail, kAdminPassword, error)) return false;
        m_adminCreated = true;
    }
    const QString address = QStringLiteral("127.0.0.1:%1").arg(m_port);
    QStringList arguments{QStringLiteral("serve"), QStringLiteral("--dir"), m_dataDir.path()};
    if (m_certificateFile.isEmpty())
        arguments << QStringLiteral("--http") << address;
    else
        arguments << QStringLiteral("--https") << address << QStringLiteral("--cert") << m_certificateFile
                  << QStringLiteral("--key") << m_keyFile;
    m_process.setArguments(arguments);
    const int previousPort = m_port;
    // Back to 0 so that the output handler leaves the output to the loop below.
    m_port = 0;
    m_process.start();

    QByteArray output;
    const QDeadlineTimer deadline(kStartTimeoutMs);
    // Each wait gets the time that is left, so many small outputs cannot stretch the limit. The
    // wait also fails when the process exits, which ends the loop early.
    while (!deadline.hasExpired() && m_process.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
        // Collected across reads, because the ready line may arrive in pieces.
        output += m_process.readAllStandardOutput();
        const QRegularExpressionMatch match = kReadyLine.match(QString::fromUtf8(output));
        if (match.hasMatch()) {
            m_port = match.captured(1).toInt();
            return true;
        }
    }
    // A failed restart keeps the old port for the next attempt.
    m_port = previousPort;
    if (error) *error = QStringLiteral("zano-server did not start: ") + QString::fromUtf8(output);
    stop();
    return false;
}

void ZanoServerProcess::stop() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.terminate();
    // terminate() only asks the process to end; one that is still there after five seconds is
    // killed.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void ZanoServerProcess::useTls(QString certificateFile, QString keyFile) {
    m_certificateFile = std::move(certificateFile);
    m_keyFile = std::move(keyFile);
}

QString ZanoServerProcess::baseUrl() const {
    const QString scheme = m_certificateFile.isEmpty() ? QStringLiteral("http") : QStringLiteral("https");
    return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(m_port);
}

QString ZanoServerProcess::writeEnvFile(const QString& directory) const {
    return writeEnvFile(directory, QStringLiteral("POCKETBASE_URL=%1\n").arg(baseUrl()));
}

QString ZanoServerProcess::writeHostEnvFile(const QString& directory) const {
    return writeEnvFile(directory,
                        QStringLiteral("POCKETBASE_URL=%1\nPB_ADMIN_EMAIL=%2\nPB_ADMIN_PASSWORD=\"%3\"\n")
                            .arg(baseUrl(), kAdminEmail, kAdminPassword));
}

QString ZanoServerProcess::writeEnvFile(const QString& directory, const QString& text) {
    const QString path = QDir(directory).filePath(QStringLiteral(".env"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return {};
    file.write(text.toUtf8());
    return path;
}

QString ZanoServerProcess::unreachableUrl() {
    QTcpServer reserved;
    // Port 0 makes the OS choose a free port, which close() gives up again, leaving its number for
    // the URL.
    reserved.listen(QHostAddress::LocalHost, 0);
    const quint16 port = reserved.serverPort();
    reserved.close();
    return QStringLiteral("http://127.0.0.1:%1").arg(port);
}
