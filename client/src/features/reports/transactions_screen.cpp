/*
 * Records expenses and miscellaneous entries through a form, shows the business's entries as rows
 * and saves those rows as CSV. The constructor adds the header buttons, builds the form and starts
 * the first load, and present() turns a loaded record into its row. A new entry goes from _add()
 * to the server and comes back through _load(), so it is not inserted into the list locally. The
 * export works on the records the list already holds and asks the server for nothing. The
 * coroutines can resume after the user has left, which is why _add() checks that the screen still
 * exists.
 */
#include "features/reports/transactions_screen.h"

#include "core/async/attempt.h"
#include "core/services/pocketbase_service.h"
#include "core/time/clock.h"
#include "features/reports/csv_export.h"
#include "providers/auth_provider.h"
#include "ui/busy_button.h"
#include "ui/date_field.h"
#include "ui/form_helpers.h"
#include "ui/icons.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QComboBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The stored type value. The form saves it as the combo box's item data and present() compares
// against it, so both must use this one spelling.
const QString kExpense = QStringLiteral("expense");
const QColor kOrange(0xEF, 0x6C, 0x00);

// Keeps what stands before the first "T": "2024-05-01T13:45:00" becomes "2024-05-01". Text without
// a "T", empty text included, comes back unchanged.
QString dateOnly(const QString& text) {
    return text.section(QLatin1Char('T'), 0, 0);
}

// Builds the record to be created. present() and _exportCsv() read the type, amount, description,
// category and date back under these same keys, so a renamed key has to change there too. The
// amount is stored as a JSON number, not as text.
QJsonObject transactionFields(const QString& businessId, const QString& type, double amount,
                              const QString& description, const QString& category, const QString& date,
                              const QString& createdBy) {
    return QJsonObject{
        {QStringLiteral("business_id"), businessId}, {QStringLiteral("type"), type},
        {QStringLiteral("amount"), amount},          {QStringLiteral("description"), description},
        {QStringLiteral("category"), category},      {QStringLiteral("date"), date},
        {QStringLiteral("created_by"), createdBy}};
}

}  // namespace

// The base class receives the row callback before m_service and m_auth are bound, so the callback
// must not run until the base has been constructed. m_date starts as the present moment, time of
// day included, and buildForm() reads it.
TransactionsScreen::TransactionsScreen(PocketBaseService& service, AuthProvider& auth, QWidget* parent)
    : ListScreen(
          tr("Transactions"), names(), [this](const BackendRecord& record) { return present(record); },
          parent),
      m_service(service),
      m_auth(auth),
      m_date(Clock::now()) {
    setObjectName(QStringLiteral("transactionsScreen"));
    setEmptyText(tr("No transactions yet"));

    auto* exportButton = new QToolButton(this);
    exportButton->setObjectName(QStringLiteral("transactionsExportButton"));
    exportButton->setText(tr("Export CSV"));
    exportButton->setIcon(Icons::named(Icon::Export, Theme::primary()));
    exportButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    exportButton->setAutoRaise(true);
    connect(exportButton, &QToolButton::clicked, this, &TransactionsScreen::_exportCsv);
    addHeaderButton(exportButton);
    auto* refresh = new QToolButton(this);
    refresh->setObjectName(QStringLiteral("transactionsRefreshButton"));
    refresh->setIcon(Icons::named(Icon::Refresh, Theme::primary()));
    refresh->setToolTip(tr("Refresh"));
    refresh->setAutoRaise(true);
    connect(refresh, &QToolButton::clicked, this, [this] { _load(); });
    addHeaderButton(refresh);

    setFormCard(buildForm());
    // Not awaited: a QCoro task starts running at the call, so the constructor returns while the
    // request is still under way.
    _load();
}

// Static because the result is passed to the base class constructor, when this object's own
// members do not exist yet.
ListScreenNames TransactionsScreen::names() {
    ListScreenNames names;
    names.row = QStringLiteral("transactionRow");
    names.rowIdProperty = "transactionId";
    names.scroll = QStringLiteral("transactionsScroll");
    names.errorText = QStringLiteral("transactionsErrorText");
    names.emptyText = QStringLiteral("noTransactionsText");
    return names;
}

// Only the exact type "expense" gets the minus icon and the danger colour; any other value, an
// unknown one included, is drawn as a miscellaneous entry. One ink colours both the icon and the
// amount.
ListRow TransactionsScreen::present(const BackendRecord& transaction) const {
    const QString type = transaction.getString(QStringLiteral("type"));
    const bool expense = type == kExpense;
    const QColor ink = Theme::readableOn(expense ? Theme::danger() : kOrange, Qt::white);
    const QString description = transaction.getString(QStringLiteral("description"));
    const QString category = transaction.getString(QStringLiteral("category"));
    ListRow row;
    row.leading = Icons::named(expense ? Icon::Minus : Icon::Transactions, ink).pixmap(28, 28);
    row.title = {type.toUpper(), QStringLiteral("transactionRowType")};
    row.lines = {{description.isEmpty() ? tr("No description") : description,
                  QStringLiteral("transactionRowDescription"), Theme::secondaryText()},
                 {category.isEmpty() ? QString() : tr("Category: ") + category,
                  QStringLiteral("transactionRowCategory"), Theme::secondaryText()},
                 {tr("Date: ") + dateOnly(transaction.getString(QStringLiteral("date"))),
                  QStringLiteral("transactionRowDate"), Theme::secondaryText()}};
    row.detail = {m_auth.formatPrice(transaction.getDouble(QStringLiteral("amount"))),
                  QStringLiteral("transactionRowAmount"), ink, true};
    // Holds the raw values, not the displayed ones: the type is as stored rather than in capitals,
    // and the "No description" placeholder is left out. Amount and date are not part of it either.
    row.searchText = description + QLatin1Char(' ') + category + QLatin1Char(' ') + type;
    return row;
}

// The card is made without a parent and the constructor hands it to setFormCard(). The inputs are
// children of the card and live as long as it does.
QWidget* TransactionsScreen::buildForm() {
    QFrame* card = makeCard(nullptr, QStringLiteral("transactionFormCard"));
    m_type = new QComboBox(card);
    m_type->setObjectName(QStringLiteral("transactionTypeInput"));
    m_type->addItem(tr("Expense"), kExpense);
    m_type->addItem(tr("Miscellaneous"), QStringLiteral("miscellaneous"));
    m_type->setPlaceholderText(tr("Choose a type"));
    // Adding the first item to an empty combo box selects it, so the selection is taken back after
    // both items are in. The index -1 shows the placeholder and is what _add() tests to refuse an
    // entry without a type.
    m_type->setCurrentIndex(-1);
    m_amount = new QLineEdit(card);
    m_amount->setObjectName(QStringLiteral("transactionAmountInput"));
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_description = new QLineEdit(card);
    m_description->setObjectName(QStringLiteral("transactionDescriptionInput"));
    m_category = new QLineEdit(card);
    m_category->setObjectName(QStringLiteral("transactionCategoryInput"));
    m_dateField = new DateField(card);
    m_dateField->setDateRange(QDate(2020, 1, 1), Clock::now().date());
    m_dateField->setDate(m_date.date());
    // A picked day is stored as local midnight: choosing 3 May gives 3 May 00:00. If no day is
    // picked, the entry carries the moment at which the screen was created.
    connect(m_dateField, &DateField::datePicked, this,
            [this](QDate day) { m_date = QDateTime(day, QTime(0, 0), Qt::LocalTime); });

    m_add = new BusyButton(tr("Add Transaction"), card);
    m_add->setObjectName(QStringLiteral("addTransactionButton"));
    m_add->setMinimumHeight(45);
    m_add->setAction([this]() -> QCoro::Task<> { co_await _add(); });

    auto* fields = new QFormLayout;
    fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    fields->addRow(tr("Type *"), m_type);
    fields->addRow(tr("Amount *"), m_amount);
    fields->addRow(tr("Description"), m_description);
    fields->addRow(tr("Category (e.g., Utilities, Supplies)"), m_category);
    fields->addRow(tr("Date"), m_dateField);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addLayout(fields);
    layout->addWidget(m_add);
    submitOnReturn({m_amount, m_description, m_category}, m_add);
    return card;
}

// Reads the business id anew on each call, so a reload follows the current session. Without an id
// there is nothing to ask for, and the loading state is ended here because load(), which is
// otherwise given the request, is not reached.
QCoro::Task<void> TransactionsScreen::_load() {
    const std::optional<QString> businessId = m_auth.businessId();
    if (!businessId) {
        setLoading(false);
        co_return;
    }
    co_await load(m_service.getTransactions(*businessId));
}

// Checks the input first, so a refused entry neither marks the button busy nor uses up a record
// id.
QCoro::Task<void> TransactionsScreen::_add() {
    bool isNumber = false;
    const double amount = m_amount->text().trimmed().toDouble(&isNumber);
    if (m_type->currentIndex() < 0) {
        SnackBar::show(this, tr("Select transaction type"));
        co_return;
    }
    if (!isNumber || !(amount > 0)) {
        SnackBar::show(this, tr("Enter a valid amount"));
        co_return;
    }
    QPointer<TransactionsScreen> self(this);
    // Lives until the coroutine ends, so it spans both the create request and the reload,
    // whichever return is taken.
    BusyButton::Busy saving(m_add);
    // If the first try sends id A and fails, m_pendingId still holds A and the next press sends A
    // again rather than asking for a second record.
    if (m_pendingId.isEmpty()) m_pendingId = m_service.newRecordId();
    const QJsonObject fields =
        transactionFields(m_auth.businessId().value_or(QString()), m_type->currentData().toString(), amount,
                          m_description->text().trimmed(), m_category->text().trimmed(),
                          PocketBaseService::localDateTimeText(m_date), m_auth.userId().value_or(QString()));
    const Outcome<BackendRecord> created = co_await attempt(m_service.createTransaction(fields, m_pendingId));
    if (!self) co_return;
    // On failure the fields and the pending id stay as they are, so pressing the button again
    // repeats the same entry.
    if (!created) {
        SnackBar::show(this, tr("Error: ") + created.errorText());
        co_return;
    }
    // Forgotten only after success; otherwise the next entry would be sent under the id of this
    // one. The chosen date is not reset and applies to the next entry too.
    m_pendingId.clear();
    m_amount->clear();
    m_description->clear();
    m_category->clear();
    m_type->setCurrentIndex(-1);
    co_await _load();
    // The reload was another suspension, so the screen may have gone since the check above.
    if (!self) co_return;
    SnackBar::show(this, tr("Transaction added"));
}

// The cells of each row must stay in the order of the headings passed to save(). Amounts get two
// decimals and a point in any locale, so 12.5 is written as "12.50". The file name carries today's
// date, not that of the entries.
void TransactionsScreen::_exportCsv() {
    QList<QStringList> rows;
    for (const BackendRecord& entry : records())
        rows.append({dateOnly(entry.getString(QStringLiteral("date"))),
                     entry.getString(QStringLiteral("type")), entry.getString(QStringLiteral("category")),
                     entry.getString(QStringLiteral("description")),
                     QString::number(entry.getDouble(QStringLiteral("amount")), 'f', 2)});
    CsvExport::save(
        this, QStringLiteral("transactions-%1.csv").arg(Clock::now().toString(QStringLiteral("yyyy-MM-dd"))),
        {tr("Date"), tr("Type"), tr("Category"), tr("Description"), tr("Amount")}, rows);
}
