#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <stdexcept>

// Why a configuration file could not be loaded, with every place that was looked at.
class EnvFileError : public std::runtime_error {
public:
    enum class Reason { NotFound, Empty, BadArgument };

    EnvFileError(Reason reason, const QString& message, QStringList searchedPaths);

    Reason reason() const { return m_reason; }
    QString message() const { return m_message; }
    const QStringList& searchedPaths() const { return m_searchedPaths; }

private:
    Reason m_reason;
    QString m_message;
    QStringList m_searchedPaths;
};

// The application's configuration: key=value lines read once at start and kept in memory.
class EnvFile {
public:
    static inline const QString kPocketBaseUrlKey = QStringLiteral("POCKETBASE_URL");
    static inline const QString kAdminEmailKey = QStringLiteral("PB_ADMIN_EMAIL");
    static inline const QString kAdminPasswordKey = QStringLiteral("PB_ADMIN_PASSWORD");
    static inline const QString kDefaultPocketBaseUrl = QStringLiteral("http://127.0.0.1:8090");

    EnvFile() = default;
    explicit EnvFile(QMap<QString, QString> values);

    // Reads the file at `path`. Throws EnvFileError when it is missing or has zero length.
    static EnvFile load(const QString& path);
    // Parses the text of a configuration file; never fails.
    static EnvFile parse(const QString& text);

    bool contains(const QString& key) const { return m_values.contains(key); }
    QString value(const QString& key, const QString& fallback = {}) const;
    const QMap<QString, QString>& values() const { return m_values; }

    // The backend's base URL, or the local default when the file does not name one.
    QString pocketBaseUrl() const;
    QString adminEmail() const;
    QString adminPassword() const;

private:
    QMap<QString, QString> m_values;
};
