#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A real zano-server for tests: its own temporary data directory, an OS-chosen port, cheap
// password hashing, and the administrator account the .env it writes names.
class ZanoServerProcess {
public:
    static inline const QString kAdminEmail = QStringLiteral("admin@zano.test");
    static inline const QString kAdminPassword = QStringLiteral("admin-secret-123");

    ZanoServerProcess();
    ~ZanoServerProcess();
    ZanoServerProcess(const ZanoServerProcess&) = delete;
    ZanoServerProcess& operator=(const ZanoServerProcess&) = delete;

    // Makes the next start serve HTTPS alone, with this PEM certificate chain and key.
    void useTls(QString certificateFile, QString keyFile);

    // Starts the server and waits until it listens. The first start takes a free port; later
    // starts (after stop()) reuse it, so clients made earlier reach the restarted server.
    // Creates the administrator account before the first start. Returns false with `error` set.
    bool start(QString* error = nullptr);
    void stop();
    bool isRunning() const { return m_process.state() == QProcess::Running; }

    // http://127.0.0.1:PORT (https:// with TLS), known after the first start.
    QString baseUrl() const;
    int port() const { return m_port; }
    QString dataDirectory() const { return m_dataDir.path(); }

    // Writes a till's .env naming this server (and nothing else) into `directory`; returns its path.
    QString writeEnvFile(const QString& directory) const;
    // Writes the server host's .env, naming this server and its administrator (what zano-etims
    // reads), into `directory`; returns its path.
    QString writeHostEnvFile(const QString& directory) const;
    // Same, with these exact lines instead.
    static QString writeEnvFile(const QString& directory, const QString& text);

    // The URL of a local port nobody listens on: requests to it fail at once.
    static QString unreachableUrl();

    // Creates or updates an administrator through the server's command line.
    bool upsertAdmin(const QString& email, const QString& password, QString* error = nullptr) const;

private:
    QProcessEnvironment environment() const;

    QTemporaryDir m_dataDir;
    QString m_certificateFile;  // empty: plain HTTP
    QString m_keyFile;
    QProcess m_process;
    int m_port = 0;
    bool m_adminCreated = false;
};
