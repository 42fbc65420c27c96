/*
 * Makes the till's list of sales out of server records and the device's own queue. Records are
 * first turned into the same row type as the queued sales, then both are joined by receipt number
 * and sorted by time.
 */
#include "core/services/till_sales.h"

#include "core/services/report_dates.h"
#include "core/services/sales_aggregation.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace {

std::optional<QString> nonEmpty(const QString& text) {
    // Lets a missing payment reference or invoice id be told by the optional alone, not by empty
    // text as well.
    if (text.isEmpty()) return std::nullopt;
    return text;
}

QList<ReceiptLine> linesOf(const QJsonArray& items) {
    QList<ReceiptLine> lines;
    for (const QJsonValue& item : items) {
        // An entry that is not an object still gives a line, with an empty name and zeros, so the
        // receipt keeps its number of lines.
        const QJsonObject line = item.toObject();
        lines.append({line.value(QStringLiteral("name")).toString(),
                      line.value(QStringLiteral("quantity")).toInteger(0),
                      line.value(QStringLiteral("price")).toDouble()});
    }
    return lines;
}

}  // namespace

namespace TillSales {

TillSale fromRecord(const BackendRecord& sale) {
    TillSale row;
    row.state = TillSale::State::Recorded;
    row.receiptNo = sale.getString(QStringLiteral("receipt_no"));
    row.soldAt = ReportDates::parseServerDate(sale.created()).toLocalTime();
    row.total = SalesAggregation::amountOf(sale);
    row.paymentMethod = sale.getString(QStringLiteral("payment_method"));
    row.paymentReference = nonEmpty(sale.getString(QStringLiteral("payment_reference")));
    row.lines = linesOf(sale.getList(QStringLiteral("items")));
    row.sellerEmail = sale.getString(QStringLiteral("user_email"));
    row.kraInvoiceId = nonEmpty(sale.getString(QStringLiteral("kra_invoice_id")));
    return row;
}

QList<TillSale> merge(const QList<BackendRecord>& recorded, const QList<TillSale>& queued) {
    QList<TillSale> sales;
    QSet<QString> onServer;
    for (const BackendRecord& record : recorded) {
        sales.append(fromRecord(record));
        onServer.insert(sales.last().receiptNo);
    }
    // With R1 and R2 recorded and R2 and R3 queued, the list holds R1, R2 and R3. The queued state
    // plays no part: even a refused R2 gives way to the recorded one.
    for (const TillSale& sale : queued)
        if (!onServer.contains(sale.receiptNo)) sales.append(sale);
    // Recorded sales were appended first, so at equal times the stable sort leaves them ahead of
    // queued ones.
    std::stable_sort(sales.begin(), sales.end(),
                     [](const TillSale& a, const TillSale& b) { return a.soldAt > b.soldAt; });
    return sales;
}

}  // namespace TillSales
