#include "core/services/pocketbase_service.h"

#include "core/errors/error_text.h"

#include <QDebug>

using namespace Qt::StringLiterals;

namespace {

// Built outside the coroutine: g++ 12 rejects string literals in braced initialisers inside one.
QJsonObject auditEntryBody(const QString& businessId, const QString& userId, const QString& userEmail,
                           const QString& action, const QJsonObject& details) {
    return QJsonObject{{u"business_id"_s, businessId},
                       {u"user"_s, userId},
                       {u"user_email"_s, userEmail},
                       {u"action"_s, action},
                       {u"details"_s, details}};
}

}  // namespace

QCoro::Task<void> PocketBaseService::logAuditAction(QString action, QJsonObject details, QString userEmail,
                                                    QString userId) {
    try {
        _ensureInitialised();
        const std::optional<BackendRecord>& user = m_pb->authRecord();
        if (!user) {
            qWarning().noquote() << QStringLiteral("⚠️ Skipping audit log: No authenticated user");
            co_return;
        }
        const QString businessId = user->getString(QStringLiteral("business_id"));
        if (businessId.isEmpty()) {
            qWarning().noquote() << QStringLiteral("⚠️ Skipping audit log: No business_id");
            co_return;
        }
        // An expired administrator token would otherwise lose the entry.
        co_await ensureAdminAuth();
        co_await m_adminPb->create(Collections::auditLogs,
                                   auditEntryBody(businessId, userId, userEmail, action, details));
        qInfo().noquote() << QStringLiteral("✅ Audit log created: ") + action;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("❌ Failed to log audit action: ") +
                                    errorText(std::current_exception());
    }
}

QCoro::Task<QList<BackendRecord>> PocketBaseService::getAuditLogs(QString businessId) {
    try {
        _ensureInitialised();
        co_await ensureAdminAuth();
        ListOptions options;
        options.perPage = kAuditLogsPageSize;
        options.filter = filterEquals(QStringLiteral("business_id"), businessId);
        options.sort = QStringLiteral("-created");
        const ResultList page = co_await m_adminPb->getList(Collections::auditLogs, options);
        qInfo().noquote() << QStringLiteral("✅ Loaded %1 audit logs").arg(page.items.size());
        co_return page.items;
    } catch (...) {
        qWarning().noquote() << QStringLiteral("❌ getAuditLogs failed: ") +
                                    errorText(std::current_exception());
    }
    co_return QList<BackendRecord>();
}
