/*
 * Builds the JSON bodies a sale leaves behind, its record and its audit entry, from one request
 * and its resolved lines. Both embed the same line array, so the audit entry repeats exactly the
 * lines that the record holds.
 */
#include "core/services/sale_bodies.h"

#include "core/services/pocketbase_service_collections.h"

using namespace Qt::StringLiterals;

namespace SaleBodies {

QJsonArray lineArray(const SaleLines& lines) {
    QJsonArray array;
    for (const QJsonObject& line : lines) array.append(line);
    return array;
}

QJsonObject saleRecord(const SaleRequest& sale, const SaleLines& resolved) {
    QJsonObject body{{u"business_id"_s, sale.businessId},
                     {u"branch_id"_s, sale.branchId},
                     {u"user"_s, sale.userId},
                     {u"user_email"_s, sale.userEmail},
                     {u"items"_s, lineArray(resolved)},
                     {u"total_amount"_s, sale.totalAmount},
                     {u"payment_method"_s, sale.paymentMethod},
                     {u"receipt_no"_s, sale.receiptNo}};
    // The trim serves only the test: a reference of blanks leaves the field out, while " AB1 " is
    // written with its spaces.
    if (sale.paymentReference && !sale.paymentReference->trimmed().isEmpty())
        body.insert(u"payment_reference"_s, *sale.paymentReference);
    if (!sale.soldAt.isEmpty()) body.insert(u"sold_at"_s, sale.soldAt);
    return body;
}

QJsonObject auditEntry(const SaleRequest& sale, const SaleLines& resolved) {
    // Here the payment reference is present in every case, "N/A" standing for an absent one.
    // items_count is the number of lines in the request, not of pieces: two lines of 3 and 4
    // pieces give 2.
    const QJsonObject details{
        {u"receipt_no"_s, sale.receiptNo},
        {u"total_amount"_s, sale.totalAmount},
        {u"payment_method"_s, sale.paymentMethod},
        {u"items_count"_s, sale.items.size()},
        {u"payment_reference"_s, sale.paymentReference ? *sale.paymentReference : u"N/A"_s},
        {u"items"_s, lineArray(resolved)}};
    return QJsonObject{{u"business_id"_s, sale.businessId},
                       {u"user"_s, sale.userId},
                       {u"user_email"_s, sale.userEmail},
                       {u"action"_s, AuditAction::saleCompleted},
                       {u"details"_s, details}};
}

}  // namespace SaleBodies
