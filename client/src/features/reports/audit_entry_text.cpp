/*
 * Turns an audit entry into readable text: a label for its action and one line that sums up its
 * JSON details. summary() checks that the details are an object and hands them to summaryOf(),
 * which picks a wording by action key. Edits of items, branches and the business profile go on to
 * changesText(), which joins one changeText() for each changed field. Amounts are formatted by the
 * Money callback of the caller, so the currency is not decided here. Keys that the label tables
 * lack fall back to keyInWords().
 */
#include "features/reports/audit_entry_text.h"

#include "core/format/key_in_words.h"

#include "core/services/pocketbase_service_collections.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>

namespace {

// These are free functions without a QObject, so translations are looked up under the fixed
// context "AuditEntryText". Changing that name would detach the existing translations.
QString tr(const char* text) {
    return QCoreApplication::translate("AuditEntryText", text);
}

const QString kArrow = QStringLiteral(" → ");
const QString kDash = QStringLiteral(" — ");

// Any JSON value as text: numbers without a trailing ".0", absent values empty.
QString textOf(const QJsonValue& value) {
    if (value.isString()) return value.toString();
    // Fifteen significant digits hide binary rounding: 120.0 gives "120", and a stored
    // 0.30000000000000004 gives "0.3". From 1e15 upwards the 'g' format switches to exponent
    // notation.
    if (value.isDouble()) return QString::number(value.toDouble(), 'g', 15);
    if (value.isBool()) return value.toBool() ? tr("Yes") : tr("No");
    // Arrays and objects end here too and read as empty, like null and missing values.
    return QString();
}

// Accepts an amount stored as a number or as text, so 12.5 and " 12.5 " both give 12.5. Missing
// values and text that is not a number give 0.
double numberOf(const QJsonValue& value) {
    return value.isString() ? value.toString().trimmed().toDouble() : value.toDouble();
}

const QHash<QString, QString>& actionLabels() {
    // Built on the first call and kept for the life of the process. The tr() results are fixed at
    // that moment, so a translator has to be installed before the first label is asked for.
    static const QHash<QString, QString> labels{
        {AuditAction::saleCompleted, tr("Sale completed")},
        {AuditAction::receiptShared, tr("Receipt shared")},
        {AuditAction::removeFromCart, tr("Removed from cart")},
        {AuditAction::decreaseCartQuantity, tr("Cart quantity lowered")},
        {AuditAction::queuedSaleDiscarded, tr("Queued sale discarded")},
        {AuditAction::itemCreated, tr("Item created")},
        {AuditAction::itemEdited, tr("Item edited")},
        {AuditAction::itemDeleted, tr("Item deleted")},
        {AuditAction::staffAdded, tr("Staff added")},
        {AuditAction::staffPasswordSet, tr("Staff password set")},
        {AuditAction::staffRemoved, tr("Staff removed")},
        {AuditAction::branchAdded, tr("Branch added")},
        {AuditAction::branchChanged, tr("Branch changed")},
        {AuditAction::branchDeleted, tr("Branch deleted")},
        {AuditAction::stockPeriodOpened, tr("Stock period opened")},
        {AuditAction::stockPeriodClosed, tr("Stock period closed")},
        {AuditAction::stockPeriodForceClosed, tr("Stock period force-closed")},
        {AuditAction::stockConsolidated, tr("Stock consolidated")},
        {AuditAction::stockTransferred, tr("Stock transferred")},
        {AuditAction::purchaseOrderCreated, tr("Purchase order created")},
        {AuditAction::purchaseOrderReceived, tr("Purchase order received")},
        {AuditAction::stockTakeCompleted, tr("Stock take completed")},
        {AuditAction::transactionRecorded, tr("Transaction recorded")},
        {AuditAction::businessProfileChanged, tr("Business profile changed")},
    };
    return labels;
}

// Keyed by the full field name as it stands in a change record. It is filled once, on first use,
// with the same consequence for translations as actionLabels().
const QHash<QString, QString>& fieldLabels() {
    static const QHash<QString, QString> labels{
        {QStringLiteral("name"), tr("Name")},
        {QStringLiteral("price"), tr("Price")},
        {QStringLiteral("cost_price"), tr("Cost price")},
        {QStringLiteral("branch_id"), tr("Branch")},
        {QStringLiteral("is_active"), tr("Active")},
        {QStringLiteral("business_name"), tr("Business name")},
        {QStringLiteral("currency_code"), tr("Currency")},
        {QStringLiteral("staff_stock_take"), tr("Staff may take stock")},
    };
    return labels;
}

// Fields whose numeric values go through the Money callback. A money field missing from this list
// would show as a bare number, such as 120 in place of "KES 120.00".
bool isMoneyField(const QString& field) {
    return field == QLatin1String("price") || field == QLatin1String("cost_price") ||
           field == QLatin1String("amount");
}

// One changed field: "Price: KES 100.00 → KES 120.00".
QString changeText(const QJsonObject& change, const AuditEntryText::Money& money) {
    const QString field = change.value(QStringLiteral("field")).toString();
    const QJsonValue before = change.value(QStringLiteral("old"));
    const QJsonValue after = change.value(QStringLiteral("new"));
    // Stock changes name their branch inside the label, because the same item can hold stock at
    // several branches. The counts are plain quantities and skip the money and "none" handling
    // below.
    if (field == QLatin1String("quantity_on_hand"))
        return tr("Stock at %1: ").arg(change.value(QStringLiteral("branch_name")).toString()) +
               textOf(before) + kArrow + textOf(after);
    if (field == QLatin1String("logo")) return tr("Logo: new image");
    // The table is searched with the whole field name. Only the fallback cuts a dotted path to its
    // last part, so "settings.tax_rate" is worded from "tax_rate".
    const QString shown = fieldLabels().value(field, keyInWords(field.section(u'.', -1)));
    const auto valueText = [&](const QJsonValue& value, const QString& nameKey) {
        // Only a JSON number is formatted as money. A null price, as when a cost price is first
        // set, falls through and reads "none" rather than as an amount of zero.
        if (isMoneyField(field) && value.isDouble()) return money(value.toDouble());
        // A reference to another record reads as that record's name.
        const QString text = change.contains(nameKey) ? change.value(nameKey).toString() : textOf(value);
        return text.isEmpty() ? tr("none") : text;
    };
    return shown + QStringLiteral(": ") + valueText(before, QStringLiteral("old_name")) + kArrow +
           valueText(after, QStringLiteral("new_name"));
}

// Joins the changes in their stored order with "; ". A missing or non-array "changes" value counts
// as an empty array and gives an empty string, which joined() then leaves out.
QString changesText(const QJsonObject& details, const AuditEntryText::Money& money) {
    QStringList parts;
    for (const QJsonValue& change : details.value(QStringLiteral("changes")).toArray())
        parts.append(changeText(change.toObject(), money));
    return parts.join(QStringLiteral("; "));
}

// Puts the dash only between two non-empty parts, so a missing head or tail leaves no stray
// separator.
QString joined(const QString& head, const QString& tail) {
    if (head.isEmpty()) return tail;
    if (tail.isEmpty()) return head;
    return head + kDash + tail;
}

QString lineCount(qsizetype lines) {
    return lines == 1 ? tr("1 line") : tr("%1 lines").arg(lines);
}

// Tries the action keys one after another and returns at the first match. The three lambdas read
// from d by key: text() gives an empty string for an absent key, amount() formats an absent one as
// zero, and atBranch() adds the branch only when it is named, as in "5 at Main".
QString summaryOf(const QString& action, const QJsonObject& d, const AuditEntryText::Money& money) {
    const auto text = [&](const char* key) { return textOf(d.value(QLatin1String(key))); };
    const auto amount = [&](const char* key) { return money(numberOf(d.value(QLatin1String(key)))); };
    const auto atBranch = [&](const QString& head) {
        const QString branch = text("branch_name");
        return branch.isEmpty() ? head : tr("%1 at %2").arg(head, branch);
    };

    if (action == AuditAction::saleCompleted) {
        const QJsonValue count = d.value(QStringLiteral("items_count"));
        // The stored count is preferred, and the items array is counted only when items_count is
        // not a number. toInteger() gives 0 for a number that is not whole.
        const qsizetype lines =
            count.isDouble() ? count.toInteger() : d.value(QStringLiteral("items")).toArray().size();
        // The first arg() call fills %1 to %3 in one pass, and the second fills the remaining %4.
        // The result reads like "R-12: KES 500.00 by Cash, 3 items".
        return tr("%1: %2 by %3, %4 items")
            .arg(text("receipt_no"), amount("total_amount"), text("payment_method"))
            .arg(lines);
    }
    if (action == AuditAction::receiptShared) return tr("Receipt %1").arg(text("receipt_no"));
    // Both values go into a single arg() call, which replaces in one pass, so an item name that
    // itself contains "%2" is not expanded again.
    if (action == AuditAction::removeFromCart) return tr("%1 x%2").arg(text("item_name"), text("quantity"));
    if (action == AuditAction::decreaseCartQuantity)
        return tr("%1: %2").arg(text("item_name"), text("old_quantity") + kArrow + text("new_quantity"));
    // Details of this action use camelCase keys, unlike the snake_case keys of the other actions.
    // Renaming them to match would leave the line without its receipt and amount.
    if (action == AuditAction::queuedSaleDiscarded)
        return tr("%1: %2").arg(text("receiptNo"), amount("totalAmount"));
    if (action == AuditAction::itemCreated)
        return tr("%1, %2, opening stock %3")
            .arg(text("item_name"), amount("price"), atBranch(text("opening_stock")));
    // Without any recorded change, joined() leaves just the item or branch name.
    if (action == AuditAction::itemEdited || action == AuditAction::branchChanged)
        return joined(action == AuditAction::itemEdited ? text("item_name") : text("branch_name"),
                      changesText(d, money));
    if (action == AuditAction::businessProfileChanged) return changesText(d, money);
    if (action == AuditAction::itemDeleted) return text("item_name");
    if (action == AuditAction::staffAdded || action == AuditAction::staffPasswordSet ||
        action == AuditAction::staffRemoved)
        return tr("%1 (%2)").arg(text("staff_name"), text("staff_email"));
    if (action == AuditAction::branchAdded || action == AuditAction::branchDeleted)
        return text("branch_name");
    if (action == AuditAction::stockPeriodOpened || action == AuditAction::stockPeriodClosed ||
        action == AuditAction::stockPeriodForceClosed)
        return atBranch(text("period_name"));
    if (action == AuditAction::stockConsolidated)
        return tr("All stock to %1: %2 items, %3 units")
            .arg(text("target_branch_name"), text("items_consolidated"), text("total_units"));
    if (action == AuditAction::stockTransferred)
        return tr("%1 x%2: %3")
            .arg(text("item_name"), text("quantity"),
                 text("from_branch_name") + kArrow + text("to_branch_name"));
    if (action == AuditAction::purchaseOrderCreated) {
        // Counts the entries of the order, not the units ordered: two items of 50 each give "2
        // lines".
        const QString lines = lineCount(d.value(QStringLiteral("lines")).toArray().size());
        const QString supplier = text("supplier_name");
        const QString head = supplier.isEmpty() ? lines : tr("%1 from %2").arg(lines, supplier);
        return tr("%1, %2").arg(head, amount("total_cost"));
    }
    if (action == AuditAction::purchaseOrderReceived)
        return atBranch(lineCount(d.value(QStringLiteral("lines")).toArray().size()));
    // Comparing the text with "1" covers a count stored as a number or as a string, since textOf()
    // gives "1" for both. A result reads "March at Main: 40 items counted, 2 differed", the last
    // figure being the length of the differences array.
    if (action == AuditAction::stockTakeCompleted)
        return tr("%1: %2 counted, %3 differed")
            .arg(atBranch(text("period_name")), text("items_counted") == QLatin1String("1")
                                                    ? tr("1 item")
                                                    : text("items_counted") + tr(" items"))
            .arg(d.value(QStringLiteral("differences")).toArray().size());
    // The inner joined() links category and description, the outer one puts the type and amount
    // before them. When both are empty, the line ends after the amount.
    if (action == AuditAction::transactionRecorded)
        return joined(tr("%1 %2").arg(keyInWords(text("type")), amount("amount")),
                      joined(text("category"), text("description")));
    // An action without a wording above gives an empty summary, and the audit list then leaves the
    // summary line out.
    return QString();
}

}  // namespace

namespace AuditEntryText {

QString label(const QString& action) {
    return actionLabels().value(action, keyInWords(action));
}

QString summary(const BackendRecord& entry, const Money& money) {
    const QJsonValue details = entry.value(QStringLiteral("details"));
    // Entries whose details are missing, null or not an object have nothing to sum up, so no
    // wording with blank gaps is produced.
    if (!details.isObject()) return QString();
    return summaryOf(entry.getString(QStringLiteral("action")), details.toObject(), money);
}

}  // namespace AuditEntryText
