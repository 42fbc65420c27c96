#include "core/services/pocketbase_service.h"

#include "core/services/report_dates.h"
#include "core/time/clock.h"

namespace {

constexpr int kKraPageSize = 30;

QString kraStatusFilter(const QString& businessId, const QString& status) {
    return PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId) +
           QStringLiteral(" && ") + PocketBaseService::filterEquals(QStringLiteral("kra_status"), status);
}

// A new sale has no status until the submitter first takes it up; "pending" is one it tried
// without an answer, or one the owner asked for again. Both wait for the submitter.
QString kraWaitingFilter(const QString& businessId) {
    return PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId) +
           QStringLiteral(" && (") +
           PocketBaseService::filterEquals(QStringLiteral("kra_status"), QString()) + QStringLiteral(" || ") +
           PocketBaseService::filterEquals(QStringLiteral("kra_status"), QStringLiteral("pending")) +
           QStringLiteral(")");
}

QJsonObject pendingStatus() {
    return QJsonObject{{QStringLiteral("kra_status"), QStringLiteral("pending")}};
}

}  // namespace

QCoro::Task<QList<BackendRecord>> PocketBaseService::getKraFailedSales(QString businessId) {
    _ensureInitialised();
    co_await ensureSignedIn();
    const ListOptions options(1, kKraPageSize, kraStatusFilter(businessId, QStringLiteral("failed")),
                              QStringLiteral("-created"));
    const ResultList page = co_await m_pb->getList(Collections::sales, options);
    co_return page.items;
}

QCoro::Task<QList<BackendRecord>> PocketBaseService::getKraPendingSales(QString businessId) {
    _ensureInitialised();
    co_await ensureSignedIn();
    // `created` is UTC in the server's layout; the cut-off must be too, or a device east of UTC
    // would list sales pending for seconds and one west of it would hide them for hours.
    const QString cutOff = ReportDates::serverDateText(Clock::now().addSecs(-60 * kKraPendingMinutes));
    const ListOptions options(1, kKraPageSize,
                              kraWaitingFilter(businessId) + QStringLiteral(" && ") +
                                  filterCondition(QStringLiteral("created"), QStringLiteral("<"), cutOff),
                              QStringLiteral("-created"));
    const ResultList page = co_await m_pb->getList(Collections::sales, options);
    co_return page.items;
}

QCoro::Task<std::optional<QDateTime>> PocketBaseService::getLastKraSigning(QString businessId) {
    _ensureInitialised();
    co_await ensureSignedIn();
    // The submitter writes the invoice onto the sale as it is signed: that write is the sale's
    // last change.
    const ListOptions options(1, 1, kraStatusFilter(businessId, QStringLiteral("submitted")),
                              QStringLiteral("-updated"), true, QStringLiteral("id,updated"));
    const ResultList page = co_await m_pb->getList(Collections::sales, options);
    if (page.items.isEmpty()) co_return std::nullopt;
    const QDateTime signedAt = ReportDates::parseServerDate(page.items.first().updated());
    if (!signedAt.isValid()) co_return std::nullopt;
    co_return signedAt.toLocalTime();
}

QCoro::Task<void> PocketBaseService::retryKraSubmission(QString saleId) {
    _ensureInitialised();
    co_await ensureSignedIn();
    co_await m_pb->update(Collections::sales, saleId, pendingStatus());
}
