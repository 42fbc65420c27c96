#pragma once

#include <QString>

// The submission fields of a sale record and the states this submitter writes.
namespace SaleFields {

inline const QString status = QStringLiteral("kra_status");
inline const QString invoiceId = QStringLiteral("kra_invoice_id");
inline const QString attempts = QStringLiteral("kra_sync_attempts");
// What the authority answered, kept with the sale so the shop can show or prove it later.
inline const QString signature = QStringLiteral("kra_receipt_signature");
inline const QString internalData = QStringLiteral("kra_internal_data");
inline const QString signedAt = QStringLiteral("kra_signed_at");
inline const QString verificationUrl = QStringLiteral("kra_verification_url");
inline const QString resultCode = QStringLiteral("kra_result_code");
inline const QString resultMessage = QStringLiteral("kra_result_message");

inline const QString pending = QStringLiteral("pending");
inline const QString submitted = QStringLiteral("submitted");
inline const QString failed = QStringLiteral("failed");

// Sales in these states are waiting to be submitted: never tried ("") or asked for again.
inline bool isWaiting(const QString& kraStatus) {
    return kraStatus.isEmpty() || kraStatus == pending;
}

}  // namespace SaleFields
