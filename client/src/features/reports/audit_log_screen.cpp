/*
 * Shows the audit trail as a filterable list on top of ListScreen. The constructor registers
 * present() and passesFilters() as callbacks and starts _loadLogs(), which reads the entries of
 * the current business and then refills the two drop-downs from them. Row wording comes from
 * AuditEntryText, with prices formatted by the AuthProvider. toggle() flips an entry's id in
 * m_expanded, and present() reads that set to decide whether to add detailLines(). The CSV export
 * shares passesFilters() and summaryOf() with the list, so both apply the same filters and
 * wording.
 */
#include "features/reports/audit_log_screen.h"

#include "core/format/moment_text.h"
#include "core/services/pocketbase_service.h"
#include "core/time/clock.h"
#include "features/reports/audit_entry_text.h"
#include "features/reports/csv_export.h"
#include "providers/auth_provider.h"
#include "ui/icons.h"
#include "ui/record_list_model.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <QPointer>
#include <QSignalBlocker>
#include <QToolButton>

namespace {

const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kBlue(0x15, 0x65, 0xC0);

// Decides which entries can be opened, get the sale icon and fill the sale columns of the export.
bool isSale(const BackendRecord& entry) {
    return entry.getString(QStringLiteral("action")) == AuditAction::saleCompleted;
}

// A number as it is; any other value as the decimal number its text spells, 0 when none.
double decimalOf(const QJsonValue& value) {
    if (value.isDouble()) return value.toDouble();
    // Values that are neither number nor string are wrapped in a one-field record, so that
    // getString() does the conversion. The text is trimmed before parsing: " 12.50 " gives 12.5,
    // while "abc" gives 0.
    const QString text =
        value.isString()
            ? value.toString()
            : BackendRecord::fromJson({{QStringLiteral("v"), value}}).getString(QStringLiteral("v"));
    bool ok = false;
    const double number = text.trimmed().toDouble(&ok);
    return ok ? number : 0.0;
}

// The fallback is used only when the key is missing or null. A stored empty string is returned as
// it is, so an empty payment_reference shows as blank and not as "N/A".
QString textOr(const QJsonObject& map, const QString& key, const QString& fallback) {
    const QJsonValue value = map.value(key);
    if (value.isUndefined() || value.isNull()) return fallback;
    return value.isString() ? value.toString() : BackendRecord::fromJson({{key, value}}).getString(key);
}

QComboBox* filterBox(const QString& objectName, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(objectName);
    // The choices are replaced after each load, so the box has to adapt its width to the texts it
    // holds.
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

// Replaces the choices (text -> data, in text order) after the first, "all", one; the current
// choice stays when it is still offered.
void offer(QComboBox* box, const QMap<QString, QString>& choices) {
    // Removing and adding items moves the current index and would run refilter() on half-filled
    // boxes. The signals stay blocked here, and fillFilters() refilters once when both boxes are
    // ready.
    const QSignalBlocker quiet(box);
    const QString current = box->currentData().toString();
    while (box->count() > 1) box->removeItem(1);
    for (auto it = choices.begin(); it != choices.end(); ++it) box->addItem(it.key(), it.value());
    // findData() gives -1 when the former choice is gone, and qMax turns that into index 0, the
    // "all" choice.
    box->setCurrentIndex(qMax(0, box->findData(current)));
}

}  // namespace

// The presenter lambda reaches m_auth and m_expanded through this. Those members are initialised
// after the ListScreen base, so the presenter must not run while the base is being constructed.
AuditLogScreen::AuditLogScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent)
    : ListScreen(
          tr("Audit Logs"), names(), [this](const BackendRecord& entry) { return present(entry); }, parent),
      m_service(service),
      m_auth(auth) {
    setObjectName(QStringLiteral("auditLogScreen"));
    setEmptyText(tr("No audit logs yet"));
    setNoMatchText(tr("No entries match these filters"));
    // A busy shop's log runs to thousands of entries.
    setLazyRows(true);

    auto* filters = new QWidget(this);
    auto* filterRow = new QHBoxLayout(filters);
    filterRow->setContentsMargins(0, 0, 0, 0);
    m_actionFilter = filterBox(QStringLiteral("auditActionFilter"), filters);
    // The "all" choices carry empty data, which passesFilters() reads as no restriction. They must
    // stay at index 0, because offer() keeps that item and showOnly() falls back to it.
    m_actionFilter->addItem(tr("All actions"), QString());
    m_userFilter = filterBox(QStringLiteral("auditUserFilter"), filters);
    m_userFilter->addItem(tr("Everyone"), QString());
    filterRow->addWidget(m_actionFilter);
    filterRow->addWidget(m_userFilter);
    filterRow->addStretch();
    addAboveList(filters);
    // passesFilters() dereferences both drop-downs, so the filter is set only after they exist.
    setRecordFilter([this](const BackendRecord& entry) { return passesFilters(entry); });
    // Connected after the "all" items are added, since adding the first item to an empty box
    // already changes its current index and would refilter too early.
    for (QComboBox* box : {m_actionFilter, m_userFilter})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { refilter(); });

    auto* exportButton = new QToolButton(this);
    exportButton->setObjectName(QStringLiteral("auditExportButton"));
    exportButton->setText(tr("Export CSV"));
    exportButton->setIcon(Icons::named(Icon::Export, Theme::primary()));
    exportButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    exportButton->setAutoRaise(true);
    connect(exportButton, &QToolButton::clicked, this, &AuditLogScreen::_exportCsv);
    addHeaderButton(exportButton);
    auto* refresh = new QToolButton(this);
    refresh->setObjectName(QStringLiteral("auditRefreshButton"));
    refresh->setIcon(Icons::named(Icon::Refresh, Theme::primary()));
    refresh->setToolTip(tr("Refresh"));
    refresh->setAutoRaise(true);
    connect(refresh, &QToolButton::clicked, this, [this] { _loadLogs(); });
    addHeaderButton(refresh);

    // The name must match the button that present() puts on sale rows. A click on it and
    // activating the row lead to the same toggle().
    onButton(QStringLiteral("toggleAuditDetailsButton"),
             [this](const BackendRecord& entry) { toggle(entry); });
    onRowActivated([this](const BackendRecord& entry) { toggle(entry); });
    // The task is not awaited. The constructor returns once the load first suspends, and the rest
    // runs later from the event loop.
    _loadLogs();
}

ListScreenNames AuditLogScreen::names() {
    ListScreenNames names;
    names.row = QStringLiteral("auditRow");
    names.rowIdProperty = "auditId";
    names.errorText = QStringLiteral("auditErrorText");
    names.emptyText = QStringLiteral("noAuditLogsText");
    return names;
}

// Ignores entries other than sales, which have no detail lines to open. Open entries are
// remembered by id and the set is not cleared by a load, so a sale left open is still open after a
// refresh.
void AuditLogScreen::toggle(const BackendRecord& entry) {
    if (!isSale(entry)) return;
    if (m_expanded.contains(entry.id()))
        m_expanded.remove(entry.id());
    else
        m_expanded.insert(entry.id());
    // Comes after the change to m_expanded, because present() reads the set to choose the detail
    // lines, the arrow and the tooltip.
    model()->represent(entry.id());
}

QString AuditLogScreen::summaryOf(const BackendRecord& entry) const {
    return AuditEntryText::summary(entry, [this](double amount) { return m_auth.formatPrice(amount); });
}

// An entry must satisfy both drop-downs. The action is compared by its stored key, not by the
// translated label shown in the box.
bool AuditLogScreen::passesFilters(const BackendRecord& entry) const {
    const QString action = m_actionFilter->currentData().toString();
    const QString user = m_userFilter->currentData().toString();
    return (action.isEmpty() || entry.getString(QStringLiteral("action")) == action) &&
           (user.isEmpty() || entry.getString(QStringLiteral("user_email")) == user);
}

// Selects by stored data and falls back to "all" for a value that is not offered. The boxes offer
// only what fillFilters() found, so call this after the entries are loaded. Each index that
// changes triggers a refilter through its signal.
void AuditLogScreen::showOnly(const QString& action, const QString& userEmail) {
    m_actionFilter->setCurrentIndex(qMax(0, m_actionFilter->findData(action)));
    m_userFilter->setCurrentIndex(qMax(0, m_userFilter->findData(userEmail)));
}

void AuditLogScreen::fillFilters() {
    // QMap keeps its keys in order, so keying by label sorts the drop-down by the visible text,
    // with the action key as the data. Repeated entries collapse into one choice.
    QMap<QString, QString> actions;
    QMap<QString, QString> people;
    for (const BackendRecord& entry : records()) {
        const QString action = entry.getString(QStringLiteral("action"));
        actions.insert(AuditEntryText::label(action), action);
        const QString email = entry.getString(QStringLiteral("user_email"));
        // Entries without an e-mail add no choice, which keeps a blank line out of the box. They
        // stay visible under "Everyone".
        if (!email.isEmpty()) people.insert(email, email);
    }
    offer(m_actionFilter, actions);
    offer(m_userFilter, people);
    // Needed because offer() blocks the signals: a choice that vanished has fallen back to "all"
    // and the list must follow.
    refilter();
}

ListRow AuditLogScreen::present(const BackendRecord& entry) const {
    const bool sale = isSale(entry);
    ListRow row;
    row.leading = sale ? Icons::named(Icon::Transactions, kGreen).pixmap(28, 28)
                       : Icons::named(Icon::Person, kBlue).pixmap(28, 28);
    row.leadingAlignment = Qt::AlignTop;
    row.title = {AuditEntryText::label(entry.getString(QStringLiteral("action"))),
                 QStringLiteral("auditRowTitle")};
    const QString summary = summaryOf(entry);
    if (!summary.isEmpty()) row.lines.append(RowText(summary, QStringLiteral("auditRowSummary")));
    row.lines.append({tr("By: ") + entry.getString(QStringLiteral("user_email")),
                      QStringLiteral("auditRowBy"), Theme::secondaryText()});
    // When the stored time cannot be turned into a moment text, it is shown as stored.
    row.lines.append({tr("Time: ") + MomentText::ofStored(entry.created()).value_or(entry.created()),
                      QStringLiteral("auditRowTime"), Theme::secondaryText()});
    const bool open = m_expanded.contains(entry.id());
    // Added after the ordinary lines, so opening a row extends it downwards and leaves the upper
    // part in place.
    if (open) row.lines.append(detailLines(entry, m_auth));
    if (sale)
        row.buttons = {{QStringLiteral("toggleAuditDetailsButton"),
                        Icons::named(open ? Icon::Collapse : Icon::Expand, Theme::primary()),
                        open ? tr("Hide details") : tr("Show details")}};
    // The search covers the action label, the author and the summary. The time and the opened
    // detail lines are not part of it.
    row.searchText = row.title.text + QLatin1Char(' ') + entry.getString(QStringLiteral("user_email")) +
                     QLatin1Char(' ') + summary;
    return row;
}

QList<RowText> AuditLogScreen::detailLines(const BackendRecord& entry, const AuthProvider& auth) {
    // Checked first so that the code below can rely on a sale with an object as its details; other
    // entries give an empty list.
    if (!isSale(entry) || !entry.value(QStringLiteral("details")).isObject()) return {};
    const QJsonObject details = entry.getMap(QStringLiteral("details"));
    const QColor ink = Theme::secondaryText();
    QList<RowText> lines = {
        {tr("Receipt: ") + textOr(details, QStringLiteral("receipt_no"), tr("N/A")),
         QStringLiteral("auditRowReceipt")},
        {tr("Amount: ") + auth.formatPrice(decimalOf(details.value(QStringLiteral("total_amount")))),
         QStringLiteral("auditRowAmount")},
        {tr("Payment: ") + textOr(details, QStringLiteral("payment_method"), tr("Cash")),
         QStringLiteral("auditRowPayment")},
        {tr("Reference: ") + textOr(details, QStringLiteral("payment_reference"), tr("N/A")),
         QStringLiteral("auditRowReference")},
        {QStringLiteral("────────────"), QStringLiteral("auditRowDivider"), Theme::muted()},
        {tr("Items:"), QStringLiteral("auditRowItemsHeading")},
    };
    const QJsonArray items = details.value(QStringLiteral("items")).toArray();
    // A missing, empty or non-array "items" value ends here with a notice, so the "Items:" heading
    // is not left standing alone.
    if (items.isEmpty()) {
        lines.append(RowText(QStringLiteral("⚠️ ") + tr("No item details saved for this sale."),
                             QStringLiteral("auditRowNoItems"), ink));
        return lines;
    }
    for (const QJsonValue& value : items) {
        const QJsonObject line = value.toObject();
        // Wrapping the line in a record lets getInt() convert the quantity, while the price goes
        // through decimalOf(), which also accepts numbers stored as text.
        const BackendRecord read = BackendRecord::fromJson(line);
        const qint64 quantity = read.getInt(QStringLiteral("quantity"));
        const double price = decimalOf(line.value(QStringLiteral("price")));
        // The line total is calculated here and not read from the entry: quantity 3 at price 50
        // gives 150.
        lines.append(RowText(QStringLiteral("• ") + textOr(line, QStringLiteral("name"), tr("Unknown")) +
                                 QStringLiteral("  x") + QString::number(quantity) + QStringLiteral("  @ ") +
                                 auth.formatPrice(price) + QStringLiteral("  = ") +
                                 auth.formatPrice(double(quantity) * price),
                             QStringLiteral("auditRowItem")));
    }
    return lines;
}

QCoro::Task<void> AuditLogScreen::_loadLogs() {
    const std::optional<QString> businessId = m_auth.businessId();
    if (!businessId) {
        // Without a business there is nothing to read, so the loading state has to be ended by
        // hand before leaving.
        setLoading(false);
        co_return;
    }
    // The screen can be closed while the read is under way. The pointer turns null then, and the
    // coroutine must leave without touching its members.
    QPointer<AuditLogScreen> self(this);
    QCoro::Task<QList<BackendRecord>> read = m_service.getAuditLogs(*businessId);
    co_await load(std::move(read));
    if (!self) co_return;
    // Runs after load() has finished, because the choices are gathered from records().
    fillFilters();
}

void AuditLogScreen::_exportCsv() {
    QList<QStringList> rows;
    for (const BackendRecord& entry : records()) {
        // The same test that the list uses, so the drop-downs restrict the file as well.
        if (!passesFilters(entry)) continue;
        const QJsonObject details = entry.getMap(QStringLiteral("details"));
        const bool sale = isSale(entry);
        // The cells must keep the order of the header passed to save() below, eight in each row.
        // The time is written as stored, and the amount is a plain number with two decimals, such
        // as 1250.00, without currency or grouping. Missing sale values become empty cells here,
        // where detailLines() shows "N/A" or "Cash".
        rows.append({entry.created(), AuditEntryText::label(entry.getString(QStringLiteral("action"))),
                     entry.getString(QStringLiteral("user_email")), summaryOf(entry),
                     sale ? textOr(details, QStringLiteral("receipt_no"), QString()) : QString(),
                     sale ? QString::number(decimalOf(details.value(QStringLiteral("total_amount"))), 'f', 2)
                          : QString(),
                     sale ? textOr(details, QStringLiteral("payment_method"), QString()) : QString(),
                     sale ? textOr(details, QStringLiteral("payment_reference"), QString()) : QString()});
    }
    CsvExport::save(
        this, QStringLiteral("audit-log-%1.csv").arg(Clock::now().toString(QStringLiteral("yyyy-MM-dd"))),
        {tr("Time"), tr("Action"), tr("User"), tr("Details"), tr("Receipt"), tr("Amount"), tr("Payment"),
         tr("Reference")},
        rows);
}
