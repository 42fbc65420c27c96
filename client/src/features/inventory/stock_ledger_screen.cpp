/*
 * Shows stock movements as a searchable list, one row per ledger entry. _loadLedger fetches the
 * entries for the signed-in business, toRecord gives each one an id the list can use, and present
 * turns a record into the icon, lines and search text of its row. The constructor starts the first
 * load, and the refresh button and the retry signal run the same load again. Stored action types
 * and references are put into words for display, while the search works on the stored values.
 */
#include "features/inventory/stock_ledger_screen.h"

#include "core/format/key_in_words.h"
#include "core/format/moment_text.h"
#include "core/services/pocketbase_service.h"
#include "providers/auth_provider.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QPushButton>

namespace {

constexpr int kIconSize = 28;

// Falls back on empty text; calls can be nested to try several fields in turn.
QString textOr(const BackendRecord& entry, const QString& field, const QString& fallback) {
    const QString text = entry.getString(field);
    return text.isEmpty() ? fallback : text;
}

// Goes by the stored action type alone, so a transfer out of a branch, stored as a "sale", gets
// the cart although its action line reads "Transfer out". A type not named here, an empty one
// included, gets the general movement icon.
QPixmap actionIcon(const QString& actionType) {
    if (actionType == QLatin1String("sale"))
        return Icons::named(Icon::Cart, Theme::danger()).pixmap(kIconSize);
    if (actionType == QLatin1String("restock"))
        return Icons::named(Icon::AddToCart, Theme::success()).pixmap(kIconSize);
    // A stock take's difference, a corrected figure, stock gathered into one branch.
    if (actionType == QLatin1String("adjustment"))
        return Icons::named(Icon::Inventory, QColor(0xF5, 0x7C, 0x00)).pixmap(kIconSize);
    return Icons::named(Icon::Movement, Theme::primary()).pixmap(kIconSize);
}

QList<BackendRecord> toRecords(const QList<QJsonObject>& entries) {
    QList<BackendRecord> records;
    records.reserve(entries.size());
    for (const QJsonObject& entry : entries) records.append(StockLedgerScreen::toRecord(entry));
    return records;
}

}  // namespace

StockLedgerScreen::StockLedgerScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent)
    : ListScreen(tr("Stock Ledger"), names(), &StockLedgerScreen::present, parent),
      m_service(service),
      m_auth(auth) {
    setObjectName(QStringLiteral("stockLedgerScreen"));

    auto* refresh = new QPushButton(Icons::named(Icon::Refresh, Theme::primary()), QString(), this);
    refresh->setObjectName(QStringLiteral("refreshLedgerButton"));
    refresh->setFlat(true);
    refresh->setToolTip(tr("Refresh"));
    refresh->setIconSize(QSize(22, 22));
    connect(refresh, &QPushButton::clicked, this, [this] { _loadLedger(); });
    addHeaderButton(refresh);

    setSearchField(tr("Search item, branch, period or reference"));
    setEmptyText(tr("No ledger entries found."));
    setNoMatchText(tr("No ledger entries match the search."));
    setRetryable(true);
    setLazyRows(true);
    connect(this, &ListScreen::retryRequested, this, [this] { _loadLedger(); });
    // The task starts running at the call and carries on after its handle is dropped, so the first
    // load begins while the screen is being built.
    _loadLedger();
}

ListScreenNames StockLedgerScreen::names() {
    ListScreenNames names;
    names.row = QStringLiteral("ledgerRow");
    names.rowIdProperty = "ledgerId";
    names.view = QStringLiteral("ledgerView");
    names.search = QStringLiteral("ledgerSearchInput");
    names.errorText = QStringLiteral("ledgerErrorText");
    names.emptyText = QStringLiteral("noLedgerEntriesText");
    return names;
}

// Works on a copy of the entry and overwrites an "id" it may already have: ledger_id "a1" gives a
// record with id "a1". Without a ledger_id the inserted value is undefined, which removes "id"
// from the object.
BackendRecord StockLedgerScreen::toRecord(const QJsonObject& entry) {
    QJsonObject json = entry;
    json.insert(QStringLiteral("id"), entry.value(QStringLiteral("ledger_id")));
    return BackendRecord::fromJson(json);
}

QString StockLedgerScreen::signedQuantity(qint64 quantity) {
    return quantity >= 1 ? QStringLiteral("+%1").arg(quantity) : QString::number(quantity);
}

namespace {

// What a movement's reference says to the owner: a receipt number or a typed reference as it is,
// the references the till makes up for its own movements in words (their ids mean nothing to anyone).
QString referenceText(const QString& reference) {
    const auto between = [&reference](const char* head, const char* tail) {
        return reference.startsWith(QLatin1String(head)) && reference.endsWith(QLatin1String(tail));
    };
    // Both ends have to match: "po_17_receive" reads as a received purchase order, while "po_17"
    // falls through and is shown as typed.
    if (between("po_", "_receive")) return QObject::tr("Purchase order received");
    if (reference.startsWith(QLatin1String("transfer_"))) return QObject::tr("Stock transfer");
    if (reference.startsWith(QLatin1String("consolidation_"))) return QObject::tr("Stock consolidation");
    if (reference.startsWith(QLatin1String("stocktake_"))) return QObject::tr("Stock count");
    // Compared whole, unlike the prefixes above, so a typed reference that merely begins the same
    // way stays as it is.
    if (reference == PocketBaseService::kOpeningStockReference) return QObject::tr("Opening stock");
    return reference;
}

// What the movement was, in words. Stock leaving a branch for another is stored as a "sale" and
// arriving as a "restock" (what reports count by); the screen names the move.
QString actionText(const QString& actionType, const QString& reference, qint64 delta) {
    // The reference decides before the action type does, and the sign gives the direction:
    // "transfer_9" with -4 is "Transfer out", with 4 "Transfer in". A delta of 0 counts as in.
    if (reference.startsWith(QLatin1String("transfer_")))
        return delta < 0 ? QObject::tr("Transfer out") : QObject::tr("Transfer in");
    // An entry without an action type is worded as an "update".
    return keyInWords(actionType.isEmpty() ? QObject::tr("update") : actionType);
}

}  // namespace

ListRow StockLedgerScreen::present(const BackendRecord& entry) {
    const QString actionType = entry.getString(QStringLiteral("action_type"));
    // The item's name comes first, then its id, then a fixed text, so the row's title is not left
    // empty; the branch below is chosen the same way.
    const QString item = textOr(entry, QStringLiteral("item_name"),
                                textOr(entry, QStringLiteral("item_id"), tr("Unknown Item")));
    const QString branch = textOr(entry, QStringLiteral("branch_name"),
                                  textOr(entry, QStringLiteral("branch_id"), tr("Unknown")));
    const QString period = textOr(entry, QStringLiteral("stock_period_name"), tr("N/A"));
    const QString reference = entry.getString(QStringLiteral("reference_id"));

    ListRow row;
    row.leading = actionIcon(actionType);
    row.leadingName = QStringLiteral("ledgerRowIcon");
    row.title = {item, QStringLiteral("ledgerRowItem")};
    row.lines.append({tr("Branch: ") + branch, QStringLiteral("ledgerRowBranch"), Theme::secondaryText()});
    // A movement outside any stock period has no period line rather than "N/A".
    if (period != QLatin1String("N/A"))
        row.lines.append(
            {tr("Period: ") + period, QStringLiteral("ledgerRowPeriod"), Theme::secondaryText()});
    // The delta is used twice in this line, for the direction of a transfer and for the signed
    // quantity: -4 on "transfer_9" gives "Action: Transfer out • Qty: -4".
    const qint64 delta = entry.getInt(QStringLiteral("quantity_delta"));
    row.lines.append(
        {tr("Action: ") + actionText(actionType, reference, delta) + tr(" • Qty: ") + signedQuantity(delta),
         QStringLiteral("ledgerRowAction"), Theme::secondaryText()});
    if (!reference.isEmpty())
        row.lines.append({tr("Ref: ") + referenceText(reference), QStringLiteral("ledgerRowReference"),
                          Theme::secondaryText()});
    // When the stored time gives no readable moment, the stored text itself is shown.
    row.detail = {MomentText::ofStored(entry.created()).value_or(entry.created()),
                  QStringLiteral("ledgerRowCreated"), Theme::secondaryText()};
    // Takes the action type and reference as stored, not the words on the row, so a receipt number
    // or a raw reference can be searched for.
    row.searchText = QStringList{item, branch, period, actionType, reference}.join(QLatin1Char(' '));
    return row;
}

QCoro::Task<void> StockLedgerScreen::_loadLedger() {
    const std::optional<QString> businessId = m_auth.businessId();
    if (!businessId) {
        // Without a business there is nothing to ask for, so the loading state is ended by hand;
        // load is not reached on this path.
        setLoading(false);
        co_return;
    }
    // The lambda captures nothing and takes what it needs as parameters, which are kept in the
    // coroutine's own frame. The id is held by value there, so the fetch does not lean on the
    // lambda object or on this function's locals while it waits; the service is a reference and
    // has to outlive the fetch.
    co_await load([](PocketBaseService& service, QString id) -> QCoro::Task<QList<BackendRecord>> {
        co_return toRecords(co_await service.getEnhancedStockLedger(id));
    }(m_service, *businessId));
}
