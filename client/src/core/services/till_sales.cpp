#include "core/services/till_sales.h"

#include "core/services/report_dates.h"
#include "core/services/sales_aggregation.h"

#include <QSet>

#include <algorithm>

namespace {

std::optional<QString> nonEmpty(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text;
}

}  // namespace

namespace TillSales {

TillSale fromRecord(const BackendRecord& sale) {
    TillSale row;
    row.state = TillSale::State::Recorded;
    row.receiptNo = sale.getString(QStringLiteral("receipt_no"));
    row.soldAt = ReportDates::parseServerDate(
                     ReportDates::saleMoment(sale.getString(QStringLiteral("sold_at")), sale.created()))
                     .toLocalTime();
    row.total = SalesAggregation::amountOf(sale);
    row.paymentMethod = sale.getString(QStringLiteral("payment_method"));
    row.paymentReference = nonEmpty(sale.getString(QStringLiteral("payment_reference")));
    row.lines = ReceiptPrinter::linesOf(sale.getList(QStringLiteral("items")));
    row.sellerEmail = sale.getString(QStringLiteral("user_email"));
    row.kraInvoiceId = nonEmpty(sale.getString(QStringLiteral("kra_invoice_id")));
    return row;
}

TillSale fromQueued(const PocketBaseService::QueuedSale& sale) {
    TillSale row;
    row.state = sale.refusal.isEmpty() ? TillSale::State::Waiting : TillSale::State::Refused;
    row.receiptNo = sale.receiptNo;
    row.soldAt = QDateTime::fromString(sale.madeAt, Qt::ISODateWithMs);
    row.total = sale.totalAmount;
    row.paymentMethod = sale.paymentMethod;
    row.paymentReference = sale.paymentReference;
    row.lines = sale.lines;
    row.sellerEmail = sale.userEmail;
    row.refusal = sale.refusal;
    return row;
}

QList<TillSale> merge(const QList<BackendRecord>& recorded,
                      const QList<PocketBaseService::QueuedSale>& queued) {
    QList<TillSale> sales;
    QSet<QString> onServer;
    for (const BackendRecord& record : recorded) {
        sales.append(fromRecord(record));
        onServer.insert(sales.last().receiptNo);
    }
    for (const PocketBaseService::QueuedSale& sale : queued)
        if (!onServer.contains(sale.receiptNo)) sales.append(fromQueued(sale));
    std::stable_sort(sales.begin(), sales.end(),
                     [](const TillSale& a, const TillSale& b) { return a.soldAt > b.soldAt; });
    return sales;
}

}  // namespace TillSales
