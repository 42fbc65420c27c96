#pragma once

#include "core/backend/backend_record.h"
#include "core/services/receipt_printer.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// One sale of this till as its list of the day shows it: recorded on the server, or still in this
// device's queue, waiting to be sent or refused by the server.
struct TillSale {
    enum class State { Recorded, Waiting, Refused };

    State state = State::Recorded;
    QString receiptNo;
    // Local time: the server's `created` of a recorded sale, the moment it was queued otherwise.
    QDateTime soldAt;
    double total = 0.0;
    QString paymentMethod;
    std::optional<QString> paymentReference;
    QList<ReceiptLine> lines;
    QString sellerEmail;
    std::optional<QString> kraInvoiceId;
    // What the server said when it refused the sale.
    QString refusal;
};

namespace TillSales {

// A recorded sale from its record (receipt_no, created, total_amount, payment_method,
// payment_reference, items, user_email, kra_invoice_id).
TillSale fromRecord(const BackendRecord& sale);

// The recorded and the queued sales together, newest first. A queued sale whose receipt the
// server holds already (its answer was lost, or it was sent a moment ago) shows once, recorded.
QList<TillSale> merge(const QList<BackendRecord>& recorded, const QList<TillSale>& queued);

}  // namespace TillSales
