#pragma once

#include <QString>

// The submission fields of a sale record and the states this submitter writes.
namespace SaleFields {

inline const QString status = QStringLiteral("kra_status");
inline const QString invoiceId = QStringLiteral("kra_invoice_id");
inline const QString attempts = QStringLiteral("kra_sync_attempts");

inline const QString pending = QStringLiteral("pending");
inline const QString submitted = QStringLiteral("submitted");
inline const QString failed = QStringLiteral("failed");

// Sales in these states are waiting to be submitted: never tried ("") or asked for again.
inline bool isWaiting(const QString& kraStatus) {
    return kraStatus.isEmpty() || kraStatus == pending;
}

}  // namespace SaleFields
