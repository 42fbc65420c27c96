#pragma once

#include "etims_config.h"
#include "tax_calculation.h"

#include "core/backend/backend_record.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <stdexcept>

// A sale that cannot be described to the authority as it stands (no lines, a line without an item
// or with an unusable quantity or price, a receipt number too long). No invoice number is used.
class InvalidSale : public std::runtime_error {
public:
    explicit InvalidSale(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// A sale as the saveTrnsSalesOsdc request that reports it, with the amounts it was built from.
struct SalesRequest {
    QJsonObject body;
    QList<LineAmounts> lines;
    InvoiceTotals totals;
};

// The authority's payment type for a payment method of the checkout: Cash 01, Card 05, M-Pesa and
// Airtel Money 06 (mobile money; no code tells them apart), anything else 07 (other).
QString paymentTypeCode(const QString& paymentMethod);

// The sale's time in Kenya (UTC+3, no daylight saving) from the record's `created`; none when the
// text is not a date-time.
std::optional<QDateTime> kenyaTimeOf(const QString& created);

// The normal sale (receipt type S, status 02 approved) for a sale record of the `sales` collection
// under the given invoice number. Lines are taxed in the item's band (B unless the business's
// configuration names another) with VAT-inclusive prices. `now` is used only when the record has
// no creation time. Throws InvalidSale.
SalesRequest buildSalesRequest(const BackendRecord& sale, qint64 invoiceNo, const BusinessConfig& business,
                               const QDateTime& now = QDateTime::currentDateTimeUtc());
