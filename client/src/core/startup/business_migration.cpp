/*
 * Reads the full list of businesses through the admin client and fills in empty country and
 * currency fields, one awaited update after another.
 */
#include "core/startup/business_migration.h"

#include "core/errors/error_text.h"
#include "core/services/pocketbase_service.h"

#include <QDebug>

using namespace Qt::StringLiterals;

QCoro::Task<void> migrateBusinessDefaults(PocketBaseService& service) {
    try {
        co_await service.ensureAdminAuth();
        const QList<BackendRecord> businesses =
            co_await service.adminPb()->getFullList(Collections::businesses);
        for (const BackendRecord& business : businesses) {
            // Holds only the fields found empty, so a business with a country but no currency gets
            // just currency_code and keeps its country.
            QJsonObject update;
            if (business.getString(QStringLiteral("country")).isEmpty())
                update.insert(u"country"_s, u"Kenya"_s);
            if (business.getString(QStringLiteral("currency_code")).isEmpty())
                update.insert(u"currency_code"_s, u"KES"_s);
            // Complete records cost no request, so repeating the run writes nothing new.
            if (update.isEmpty()) continue;
            co_await service.adminPb()->update(Collections::businesses, business.id(), update);
            qInfo().noquote()
                << QStringLiteral("Migrated business %1 with default country/currency").arg(business.id());
        }
    } catch (...) {
        // std::current_exception() holds the error only while this handler runs, so the text is
        // made here.
        qWarning().noquote() << QStringLiteral("Business migration failed: ") +
                                    errorText(std::current_exception());
    }
}
