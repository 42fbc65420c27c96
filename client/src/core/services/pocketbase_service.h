#pragma once

#include "core/backend/backend_client.h"
#include "core/backend/backend_record.h"
#include "core/backend/shared_run.h"
#include "core/services/pocketbase_service_collections.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

class BoxStore;
class Connectivity;
class EnvFile;
class ItemsFeed;

// What a successful login gives.
struct LoginResult {
    BackendRecord user;        // the signed-in user record
    QString userId;            // its id
    QString businessId;        // the id of the business found by the code
    QString role;              // the user's `role`
    QString businessCategory;  // the business's `category`
    QString businessCode;      // the code exactly as typed
    QString userName;          // the user's `name`, or the e-mail typed when the name is empty

    // The same under the keys user, userId, businessId, role, businessCategory, businessCode and
    // userName; `user` holds the record's JSON form.
    QVariantMap toVariantMap() const;
};

// The application's one data-access service. It owns two backend clients for the whole run:
// `adminPb`, signed in with the configured administrator account and used for nearly every read
// and write, and `pb`, signed in as the person who logged in. Screens reach the server only
// through this service; its operations for the different areas live in pocketbase_service_*.cpp.
//
// Operations fail with AppException or BackendError unless they say they never fail.
// Coroutine parameters are taken by value so that callers may pass temporaries; the service must
// outlive the operations it started.
class PocketBaseService : public QObject {
    Q_OBJECT

public:
    static inline const QString kItemsCacheBox = QStringLiteral("items_cache");
    static constexpr int kItemsPageSize = 500;
    static constexpr int kAuditLogsPageSize = 50;

    // `config` null means the configuration was never loaded: every operation then fails with a
    // not-initialised error. `store` may be null or lack the items_cache box: the item cache is
    // then skipped. `connectivity` and `store` must outlive the service.
    PocketBaseService(std::shared_ptr<const EnvFile> config, Connectivity& connectivity, BoxStore* store,
                      QObject* parent = nullptr);
    ~PocketBaseService() override;

    bool isInitialised() const { return m_initialised; }
    // The clients; null until the service is initialised.
    BackendClient* pb() const { return m_pb.get(); }
    BackendClient* adminPb() const { return m_adminPb.get(); }

    // --- Sign-in ------------------------------------------------------------------------------
    // Completes once adminPb holds a valid token. Callers arriving while a sign-in runs share it.
    QCoro::Task<void> ensureAdminAuth();
    // Fails with "Invalid business code", "Invalid email or password" or "User does not belong to
    // this business" (AppException), or with the error of the administrator sign-in.
    QCoro::Task<LoginResult> login(QString businessCode, QString email, QString password);
    // Signs the user client out; the administrator client stays signed in.
    void logout();
    bool isLoggedIn() const;
    std::optional<QString> currentUserEmail() const;
    // Whether the device reports any connection; the server is not contacted. Never fails.
    QCoro::Task<bool> isOnline();

    // --- Audit trail (never fail) -------------------------------------------------------------
    // Writes an audit entry for the business of the user signed in on pb; failures are logged.
    QCoro::Task<void> logAuditAction(QString action, QJsonObject details, QString userEmail, QString userId);
    // The newest 50 entries of a business, newest first; an empty list on any failure.
    QCoro::Task<QList<BackendRecord>> getAuditLogs(QString businessId);

    // --- Items --------------------------------------------------------------------------------
    // The 500 newest items of a business, from the server when the device is online (and then
    // cached), else from the cache. Fails with "Not authenticated" when nobody is logged in.
    QCoro::Task<QList<BackendRecord>> getItems(QString businessId);
    // A live feed of the business's item lists, owned by `parent`: the whole list once, then again
    // after every change to the business's items on the server. Closing or destroying it ends it.
    ItemsFeed* itemsStream(const QString& businessId, QObject* parent = nullptr);

    // --- Helpers ------------------------------------------------------------------------------
    // The text screens show for an error: a backend answer's message (or its flattened data), an
    // application error's message without "Exception: ", else the error's text form.
    static QString _formatErrorMessage(const std::exception& error);
    static QString _formatErrorMessage(const std::exception_ptr& error);
    // Maps as "key: value" joined with "; ", lists joined with "; ", null as "".
    static QString _flattenErrorValue(const QJsonValue& value);
    // Raises AppException("Failed to fetch items: " + the formatted message).
    [[noreturn]] static void _handleError(const std::exception& error);
    // Backslashes doubled, then double quotes preceded by a backslash.
    static QString _escapeFilterValue(const QString& text);
    // `field op "value"` with the value escaped, e.g. business_id = "abc".
    static QString filterCondition(const QString& field, const QString& op, const QString& value);
    static QString filterEquals(const QString& field, const QString& value);

    static QString _itemCacheKey(const QString& businessId);
    // Replaces the business's cache entry with these records; skipped (and logged) when the
    // items_cache box is not open. Throws BoxError when the write fails.
    void _cacheItems(const QString& businessId, const QList<BackendRecord>& records);
    // The cached records in stored order; empty when there are none or the box is not open.
    // Throws AppException when the entry cannot be decoded.
    QList<BackendRecord> _getCachedItems(const QString& businessId) const;

    // Local time as ISO-8601 text without a zone: milliseconds always, microseconds appended when
    // not zero, e.g. 2026-03-05T14:07:31.512 or 2026-03-05T14:07:31.512250.
    static QString localDateTimeText(std::chrono::system_clock::time_point moment);
    static QString localDateTimeText(const QDateTime& moment);
    static QString localDateTimeText();

private:
    void _init();
    void _ensureInitialised();
    QCoro::Task<ResultList> _fetchItemsPage(BackendClient* client, QString businessId);

    std::shared_ptr<const EnvFile> m_config;
    Connectivity& m_connectivity;
    BoxStore* m_store;
    std::unique_ptr<BackendClient> m_pb;
    std::unique_ptr<BackendClient> m_adminPb;
    bool m_initialised = false;
    // The administrator sign-in under way, shared by every caller that arrives meanwhile.
    std::shared_ptr<SharedRun> m_adminSignIn;
};
