/*
 * Turns sale records into what the sales report shows and exports. presentSale maps a record to
 * the texts of a card, and makeSaleRow puts that result in a widget, so a list that draws rows
 * itself and a page of real widgets can show the same card. The CSV functions give a header and
 * matching rows from the same fields. Both paths take the time of sale and the amount from the
 * shared ReportDates and SalesAggregation helpers, but treat an unreadable date differently.
 */
#include "features/reports/sale_rows.h"

#include "core/services/report_dates.h"
#include "core/services/sales_aggregation.h"
#include "core/time/clock.h"
#include "providers/auth_provider.h"
#include "ui/icons.h"
#include "ui/row_widget.h"
#include "ui/theme.h"

#include <QHash>
#include <QToolButton>

namespace {

// Handed to RowWidget as its way to make buttons; presentSale lists no buttons for a sale, so a
// bare named one will do.
QAbstractButton* noButtons(const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    return button;
}

}  // namespace

ListRow presentSale(const BackendRecord& sale, const AuthProvider& auth, SellerFirst sellerFirst) {
    // saleMoment is given both the sale's own time and the record's creation time, and its result
    // is parsed. If that gives no valid date, the card shows the current time.
    QDateTime created = ReportDates::parseServerDate(
        ReportDates::saleMoment(sale.getString(QStringLiteral("sold_at")), sale.created()));
    if (!created.isValid()) created = Clock::now();
    const QString email = sale.getString(QStringLiteral("user_email"));
    const QString method = sale.getString(QStringLiteral("payment_method"));
    ListRow row;
    row.leading = Icons::named(Icon::Transactions, Theme::primary()).pixmap(24, 24);
    row.title = {QObject::tr("Receipt: ") + sale.getString(QStringLiteral("receipt_no")),
                 QStringLiteral("saleRowReceipt")};
    // The order follows the caller: Yes gives "seller • method", No gives "method • seller". The
    // object name is "saleRowSeller" either way.
    row.lines = {
        {sellerFirst == SellerFirst::Yes ? email + QStringLiteral(" • ") + method
                                         : method + QStringLiteral(" • ") + email,
         QStringLiteral("saleRowSeller"), Theme::secondaryText()},
        {ReportDates::shortDateTime(created), QStringLiteral("saleRowWhen"), Theme::secondaryText()}};
    // The reference is an extra line only when there is one, so other cards do not show a bare
    // "Ref: ".
    const QString reference = sale.getString(QStringLiteral("payment_reference"));
    if (!reference.isEmpty())
        row.lines.append(RowText(QObject::tr("Ref: ") + reference, QStringLiteral("saleRowReference"),
                                 Theme::secondaryText()));
    row.detail = {
        auth.formatPrice(SalesAggregation::amountOf(sale)), QStringLiteral("saleRowTotal"), {}, true};
    return row;
}

QWidget* makeSaleRow(const BackendRecord& sale, const AuthProvider& auth, SellerFirst sellerFirst) {
    auto* widget = new RowWidget(kSaleRowName, kSaleRowIdProperty, &noButtons);
    widget->setRow(sale.id(), presentSale(sale, auth, sellerFirst));
    return widget;
}

// The order of these columns has to match the cells appended in saleCsvRows; a column added here
// needs its cell there. The titles are translated, so they follow the program's language.
QStringList saleCsvHeader() {
    return {QObject::tr("Date"),           QObject::tr("Receipt No"), QObject::tr("Branch"),
            QObject::tr("Payment Method"), QObject::tr("Reference"),  QObject::tr("Total")};
}

QList<QStringList> saleCsvRows(const QList<BackendRecord>& sales,
                               const QHash<QString, QString>& branchNames) {
    QList<QStringList> rows;
    rows.reserve(sales.size());
    for (const BackendRecord& sale : sales) {
        const QDateTime created = ReportDates::parseServerDate(
            ReportDates::saleMoment(sale.getString(QStringLiteral("sold_at")), sale.created()));
        const QString branchId = sale.getString(QStringLiteral("branch_id"));
        // Written in local time, from year down to second, so the text sorts by time. A date that
        // cannot be parsed is exported as the record's raw creation text instead of being replaced
        // by the current time. A branch id missing from the names stands for itself.
        rows.append({created.isValid() ? created.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                       : sale.created(),
                     sale.getString(QStringLiteral("receipt_no")), branchNames.value(branchId, branchId),
                     sale.getString(QStringLiteral("payment_method")),
                     sale.getString(QStringLiteral("payment_reference")),
                     QString::number(SalesAggregation::amountOf(sale), 'f', 2)});
    }
    return rows;
}
