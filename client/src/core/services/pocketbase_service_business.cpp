/*
 * Reads one business record from the server into BusinessDetails, which toVariantMap turns into a
 * map for callers that want named values. Errors from signing in or reading reach the caller.
 */
#include "core/services/business_details.h"
#include "core/services/pocketbase_service.h"

QVariantMap BusinessDetails::toVariantMap() const {
    // Without a logo the key logo_url is still there, holding a null value, so readers can rely on
    // the same set of keys.
    return {{QStringLiteral("id"), id},
            {QStringLiteral("business_name"), businessName},
            {QStringLiteral("phone"), phone},
            {QStringLiteral("address"), address},
            {QStringLiteral("email"), email},
            {QStringLiteral("country"), country},
            {QStringLiteral("currency_code"), currencyCode},
            {QStringLiteral("logo_url"), logoUrl ? QVariant(*logoUrl) : QVariant::fromValue(nullptr)}};
}

QCoro::Task<BusinessDetails> PocketBaseService::getBusinessFull(QString businessId) {
    _ensureInitialised();
    co_await ensureSignedIn();
    const BackendRecord record = co_await m_pb->getOne(Collections::businesses, businessId);

    BusinessDetails details;
    details.id = record.id();
    details.businessName = record.getString(QStringLiteral("business_name"));
    details.phone = record.getString(QStringLiteral("phone"));
    details.address = record.getString(QStringLiteral("address"));
    details.email = record.getString(QStringLiteral("email"));
    details.country = record.getString(QStringLiteral("country"));
    details.currencyCode = record.getString(QStringLiteral("currency_code"));
    const QString logo = record.getString(QStringLiteral("logo"));
    // The record stores a file name, not an address, so the URL is built from both; with no file,
    // logoUrl stays unset.
    if (!logo.isEmpty()) details.logoUrl = m_pb->fileUrl(record, logo).toString();
    co_return details;
}
