#pragma once

#include <QString>

// Record ids a sale writes under, derived from its business and receipt number: every attempt to
// record the same sale names the same records, so an attempt after a lost answer meets what an
// earlier one wrote instead of writing it again. They have the form of the server's own ids
// (15 characters of a-z and 0-9).
namespace SaleRecordIds {

QString sale(const QString& businessId, const QString& receiptNo);
QString ledgerEntry(const QString& businessId, const QString& receiptNo, qsizetype line);
QString auditEntry(const QString& businessId, const QString& receiptNo);

}  // namespace SaleRecordIds
