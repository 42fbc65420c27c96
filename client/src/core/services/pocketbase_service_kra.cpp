#include "core/services/pocketbase_service.h"

#include "core/services/report_dates.h"
#include "core/time/clock.h"

namespace {

constexpr int kKraPageSize = 30;

QString kraStatusFilter(const QString& businessId, const QString& status) {
    return PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId) +
           QStringLiteral(" && ") + PocketBaseService::filterEquals(QStringLiteral("kra_status"), status);
}

QJsonObject pendingStatus() {
    return QJsonObject{{QStringLiteral("kra_status"), QStringLiteral("pending")}};
}

}  // namespace

QCoro::Task<QList<BackendRecord>> PocketBaseService::getKraFailedSales(QString businessId) {
    _ensureInitialised();
    co_await ensureAdminAuth();
    const ListOptions options(1, kKraPageSize, kraStatusFilter(businessId, QStringLiteral("failed")),
                              QStringLiteral("-created"));
    const ResultList page = co_await m_adminPb->getList(Collections::sales, options);
    co_return page.items;
}

QCoro::Task<QList<BackendRecord>> PocketBaseService::getKraPendingSales(QString businessId) {
    _ensureInitialised();
    co_await ensureAdminAuth();
    // `created` is UTC in the server's layout; the cut-off must be too, or a device east of UTC
    // would list sales pending for seconds and one west of it would hide them for hours.
    const QString cutOff = ReportDates::serverDateText(Clock::now().addSecs(-60 * kKraPendingMinutes));
    const ListOptions options(1, kKraPageSize,
                              kraStatusFilter(businessId, QStringLiteral("pending")) +
                                  QStringLiteral(" && ") +
                                  filterCondition(QStringLiteral("created"), QStringLiteral("<"), cutOff),
                              QStringLiteral("-created"));
    const ResultList page = co_await m_adminPb->getList(Collections::sales, options);
    co_return page.items;
}

QCoro::Task<void> PocketBaseService::retryKraSubmission(QString saleId) {
    _ensureInitialised();
    co_await ensureAdminAuth();
    co_await m_adminPb->update(Collections::sales, saleId, pendingStatus());
}
