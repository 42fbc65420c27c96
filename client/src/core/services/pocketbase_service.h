#pragma once

#include "core/async/async_mutex.h"
#include "core/backend/backend_client.h"
#include "core/backend/backend_record.h"
#include "core/backend/shared_run.h"
#include "core/services/audit_entries.h"
#include "core/services/business_details.h"
#include "core/services/created_staff.h"
#include "core/services/pocketbase_service_collections.h"
#include "core/services/receipt_printer.h"
#include "core/services/registration_result.h"
#include "core/services/sale_request.h"
#include "core/services/sales_reports.h"
#include "core/services/secure_random.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

class BoxStore;
class Connectivity;
class EnvFile;
class ItemsFeed;

// What a successful login gives.
struct LoginResult {
    BackendRecord user;        // the signed-in user record
    QString userId;            // its id
    QString businessId;        // the id of the business found by the code
    QString role;              // the user's `role`
    QString businessCategory;  // the business's `category`
    QString businessCode;      // the code exactly as typed
    QString userName;          // the user's `name`, or the e-mail typed when the name is empty

    // The same under the keys user, userId, businessId, role, businessCategory, businessCode and
    // userName; `user` holds the record's JSON form.
    QVariantMap toVariantMap() const;
};

// The application's one data-access service. It owns one backend client for the whole run, `pb`,
// signed in as the person who logged in: every read and write goes out under their token, and the
// server's access rules decide what it may reach (the administrator account stays on the server's
// host). Screens reach the server only through this service; its operations for the different
// areas live in pocketbase_service_*.cpp.
//
// Operations fail with AppException or BackendError unless they say they never fail.
// Coroutine parameters are taken by value so that callers may pass temporaries; the service must
// outlive the operations it started.
class PocketBaseService : public QObject {
    Q_OBJECT

public:
    static inline const QString kItemsCacheBox = QStringLiteral("items_cache");
    static inline const QString kBranchesCacheBox = QStringLiteral("branches_cache");

    // `config` null means the configuration was never loaded: every operation then fails with a
    // not-initialised error. `store` may be null or lack the items_cache box: the item cache is
    // then skipped. `connectivity` and `store` must outlive the service.
    PocketBaseService(std::shared_ptr<const EnvFile> config, Connectivity& connectivity, BoxStore* store,
                      QObject* parent = nullptr);
    ~PocketBaseService() override;

    bool isInitialised() const { return m_initialised; }
    // The client; null until the service is initialised.
    BackendClient* pb() const { return m_pb.get(); }
    // The user client's network manager, for what screens fetch from the server themselves (the
    // business logo), so that it meets the same certificate rules; null until initialised.
    QNetworkAccessManager* serverNetwork() const { return m_pb ? &m_pb->networkAccess() : nullptr; }

    // --- Sign-in ------------------------------------------------------------------------------
    // Completes once pb holds a token the server takes: signs in again with the credentials of
    // the session when the token is missing or has expired, and every few minutes asks the server
    // to renew it (a token voided by a password change is then found out). Callers arriving while
    // a sign-in runs share it. Fails with kSignInNeeded when nobody signed in on this run.
    QCoro::Task<void> ensureSignedIn();
    static inline const QString kSignInNeeded = QStringLiteral("Please sign in to continue");
    // Signs in with the e-mail and password, then checks that the account's business has the
    // typed code. Fails with "Invalid email or password" or "User does not belong to this
    // business" (AppException; nobody is then signed in), or with the transport's error.
    QCoro::Task<LoginResult> login(QString businessCode, QString email, QString password);
    // Signs the user client out and forgets the session's credentials.
    void logout();
    bool isLoggedIn() const;
    // Puts the user saved at their last sign-in on this device on the user client, without a
    // token: while the server cannot be reached the till knows who sells (their e-mail, their
    // business) and reads its cached items. The server is not asked; login replaces it. The
    // password (checked on this device) is kept in memory so that the first request the server
    // answers signs in for real.
    void signInOffline(BackendRecord user, QString email, QString password);
    // Whether the user client holds such a user and no token of the server.
    bool isSignedInOffline() const;
    // Asks the server, through the user client, to e-mail a password-reset link for this address
    // of the user collection. The answer does not tell whether the address has an account.
    QCoro::Task<void> requestPasswordReset(QString email);
    std::optional<QString> currentUserEmail() const;
    // Whether the device reports any connection; the server is not contacted. Never fails.
    QCoro::Task<bool> isOnline();

    // --- Audit trail (never fail) -------------------------------------------------------------
    // Writes an audit entry for the business of the user signed in on pb; failures are logged.
    QCoro::Task<void> logAuditAction(QString action, QJsonObject details, QString userEmail, QString userId);
    // Every entry of a business, newest first, read page by page; an empty list on any failure.
    QCoro::Task<QList<BackendRecord>> getAuditLogs(QString businessId);
    // The changes made through this service (items, staff, branches, stock periods, transfers,
    // purchase orders, stock takes, transactions, the business profile) write their own entries,
    // naming the person signed in on pb: inside the change's batch where it has one, else right
    // after the change. Such an entry never fails its change.

    // --- Items --------------------------------------------------------------------------------
    // When getItems writes the list it fetched into the cache: before it returns, or at the next
    // pass of the event loop, so that a screen can draw the list first (a large catalogue takes
    // a noticeable moment to write). Reads of the cache see a list waiting to be written.
    enum class CacheWrite { BeforeReturn, AfterReturn };
    // Every item of a business, newest first, from the server when the device is online (and then
    // cached), else from the cache. Fails with "Not authenticated" when nobody is logged in (a
    // user signed in offline counts as logged in).
    QCoro::Task<QList<BackendRecord>> getItems(QString businessId,
                                               CacheWrite cacheWrite = CacheWrite::BeforeReturn);
    // A live feed of the business's item lists, owned by `parent`: the whole list once, then again
    // after every change to the business's items on the server. Closing or destroying it ends it.
    ItemsFeed* itemsStream(const QString& businessId, QObject* parent = nullptr);
    // Creates the item under `recordId` (a fresh id when empty; homed at the default branch when
    // the payload names none) with its first stock record at the default branch, creating a "Main
    // Store" branch when the business has none. The payload's stock_qty is the opening stock: the
    // record holds it and an "adjustment" ledger entry "opening_stock" by `userId` records it, so
    // the item's total is what its branches hold. One batch where the server takes batches.
    // Repeated with the same id after a failure, it finishes what the first attempt left.
    QCoro::Task<BackendRecord> createItem(QString businessId, QJsonObject data, QString recordId = {},
                                          QString userId = {});
    // A change of the stock figure in the item form: the branch's quantity as the form showed it
    // and as typed. `entryId` is the id of its ledger entry, kept by the form for one submission.
    struct StockEdit {
        QString branchId;
        qint64 shownQuantity = 0;
        qint64 typedQuantity = 0;
        QString entryId;
        QString userId;
    };
    // Updates the item with these fields except stock_qty, the total over the branches, which only
    // stock movements change. A `stockEdit` whose figure changed moves the difference at its
    // branch as an "adjustment" (reference "adjust_<itemId>"), together with the fields (one batch
    // where the server takes batches), once however often it is repeated. Fails, changing
    // nothing, when the branch would go below zero.
    QCoro::Task<BackendRecord> updateItem(QString itemId, QJsonObject data,
                                          std::optional<StockEdit> stockEdit = std::nullopt);
    // What the item's stock record at the branch holds; 0 when it has none, except that an item with
    // no record anywhere starts its home branch's record with its stock_qty. Fails when unreadable.
    QCoro::Task<qint64> branchQuantity(QString businessId, QString itemId, QString branchId);
    // The first 30 bottle items of the business by name; an empty list on any failure.
    QCoro::Task<QList<BackendRecord>> getBottleItems(QString businessId);
    QCoro::Task<void> deleteItem(QString itemId);

    // --- Business -----------------------------------------------------------------------------
    // The business's profile.
    QCoro::Task<BusinessDetails> getBusinessFull(QString businessId);

    // --- Stock and ledger ---------------------------------------------------------------------
    // The stock record of an item at a branch, created when there is none: at 0, or, for an item
    // that has no stock record at any branch yet, at its home branch with the item's stock_qty.
    // Two creations racing for the same record end with the one the server kept. Fails with
    // "Could not create stock record. Please add default values to the stock collection schema."
    // or the listing's error.
    QCoro::Task<BackendRecord> _getOrCreateStockRecord(QString businessId, QString itemId, QString branchId);
    // The quantity on hand at the branch: 0 where the branch has no stock record, except that an item
    // with no stock record anywhere starts its home branch's record with its stock_qty. 0 also when
    // the stock cannot be read. Never fails.
    QCoro::Task<qint64> getStockForBranch(QString businessId, QString itemId, QString branchId);
    // The ledger reference of the stock an item starts with at a branch.
    static inline const QString kOpeningStockReference = QStringLiteral("opening_stock");
    // Starts the item's home-branch record with the item's stock_qty, and its "adjustment" ledger
    // entry (reference "opening_stock"), in one batch where the server takes batches. A record
    // another device started meanwhile is given instead.
    QCoro::Task<BackendRecord> _seedStockRecord(BackendRecord item, QString branchId);
    // The branch's name, from the branches this device read last or else from the server; "this
    // branch" when neither has it. Never fails.
    QCoro::Task<QString> branchNameOf(QString businessId, QString branchId);
    // Fails with "Invalid quantity for …" or "Insufficient stock for … at branch …" at the first
    // line that cannot be sold; lines are checked one by one, not added up per item.
    QCoro::Task<void> _validateBranchStockForItems(QString businessId, QString branchId, SaleLines lines);
    // By id, else by exact trimmed name on the server, else by name in the item cache. Fails with
    // "Could not resolve item record for \"<name>\" (<id>)".
    QCoro::Task<BackendRecord> _resolveItemRecord(QString businessId, QString itemId, QString itemName);
    // A cached item of the business whose trimmed name equals `name` (trimmed), exactly first,
    // then ignoring case. None when the cache is empty, unreadable or has no such item.
    std::optional<BackendRecord> _findCachedItemByName(const QString& businessId, const QString& name) const;
    // Takes `quantity` off the branch with a server-side decrement, lowers the item's total by as
    // much and writes a "sale" ledger entry. False, with nothing taken off, when the branch holds
    // too little (a branch without a stock record holds nothing).
    QCoro::Task<bool> deductStockForSale(QString branchId, QString businessId, QString itemId,
                                         qint64 quantity, QString reference, QString userId);
    // The branch's newest open stock period, or none (also on any failure).
    QCoro::Task<std::optional<BackendRecord>> getOpenStockPeriod(QString businessId, QString branchId);
    // Creates one stock_ledger entry; stock_period_id is left out when there is no period.
    QCoro::Task<void> _writeLedger(QString actionType, QString branchId, QString businessId,
                                   qint64 quantityDelta, QString itemId, QString reference,
                                   std::optional<QString> stockPeriodId, QString userId);

    // For changes made step by step: creates the ledger entry (which carries its id) unless it is
    // there already, and gives whether this call made it, and with it the right to make its change.
    QCoro::Task<bool> _claimLedgerEntry(QJsonObject entry);

    // --- Stock periods ------------------------------------------------------------------------
    // The business's periods (only the branch's when `branchId` is not empty), newest first.
    QCoro::Task<QList<BackendRecord>> getStockPeriods(QString businessId, int perPage, QString branchId = {});
    // {branch_id, business_id, snapshot, count}: one entry per stock record of the branch (of the
    // business when `branchId` is empty), by item id, read from every page.
    QCoro::Task<QJsonObject> getStockSnapshot(QString businessId, QString branchId);
    // {total_items, total_units, branches, items} over every stock record of the business.
    QCoro::Task<QJsonObject> getTotalStockSnapshot(QString businessId);
    // Opens a period under `recordId` (a fresh id when empty). Fails with "A stock period is
    // already open for this branch (<name>). Close it before opening a new one." while the branch
    // has an open period, also when another device opened it a moment ago; fails (rather than
    // opening a second one) when the open period cannot be looked up. Repeated with the same id
    // after a lost answer, it gives the period the first attempt opened.
    QCoro::Task<BackendRecord> createStockPeriod(QString branchId, QString businessId, QString userId,
                                                 QString periodName, QJsonArray startingSnapshot,
                                                 QString recordId = {});
    QCoro::Task<BackendRecord> closeStockPeriod(QString userId, QJsonArray endingSnapshot, QString periodId);
    // Closes every open period of the branch and gives how many there were. `userId` empty leaves
    // closed_by out. The first failing update stops it; the periods closed before it stay closed.
    QCoro::Task<int> forceCloseStockPeriods(QString businessId, QString branchId, QString userId,
                                            QJsonArray endingSnapshot);

    // --- Stock take ---------------------------------------------------------------------------
    // Every item of the business by name, with what the branch holds of it (0 without a record):
    // {item_id, item_name, expected}.
    QCoro::Task<QList<QJsonObject>> getStockTakeSheet(QString businessId, QString branchId);
    // Closes the open period with a hand count (item id -> counted quantity, at least 0): each
    // counted item's difference from what its branch record holds now becomes an "adjustment"
    // ledger entry of the period with the branch's stock change and the item's total, and the
    // period keeps the count as stock_count ({item_id, item_name, expected, counted, variance} by
    // item name) with the stock after it as its ending snapshot. Repeated after a lost answer it
    // gives the period as the first sending closed it. Fails with "This stock period is already
    // closed" for a period closed otherwise.
    QCoro::Task<BackendRecord> closePeriodWithStockCount(QString periodId, QString userId,
                                                         QHash<QString, qint64> counts);
    // Whether the owner lets staff take stock counts (the business's staff_stock_take).
    QCoro::Task<bool> staffMayTakeStock(QString businessId);
    QCoro::Task<void> setStaffMayTakeStock(QString businessId, bool allowed);

    // --- Consolidation and stock sync ---------------------------------------------------------
    // Every item of the business gets a home branch and a stock record there (an item with no record
    // anywhere brings its stock_qty to it); branch quantities are not changed, and an item's
    // stock_qty that is not the sum over its branches is set to that sum.
    QCoro::Task<void> syncStockFromItems(QString businessId);
    // Moves every unit of the business into the target branch: each item's records elsewhere are
    // emptied into its record there and deleted, each move with its two "adjustment" ledger
    // entries (signed by `userId`); the items' totals do not change. An item with no record
    // anywhere brings its own stock_qty. Gives {items_consolidated (items the target now holds),
    // total_units (what it holds of them), target_branch_id}. A failure leaves every record as it
    // was, or (a business too large for one batch) names the items already moved.
    QCoro::Task<QJsonObject> consolidateStockToBranch(QString businessId, QString targetBranchId,
                                                      QString userId = {});

    // The first `perPage` items of the business as the server lists them: what the
    // transfer and purchase order forms offer.
    QCoro::Task<QList<BackendRecord>> getItemChoices(QString businessId, int perPage);

    // --- Stock transfers ----------------------------------------------------------------------
    // Moves `quantity` of the item from one branch to another under the transfer record
    // `recordId` (a fresh id when empty): a "sale" ledger entry at the source, a "restock" one at
    // the destination, and the item homed at the destination. Repeated with the same id after a
    // failure, it finishes what the first attempt left and moves nothing twice. Fails with
    // "Insufficient stock at source branch. Available: <n>, Required: <m>" before anything moves.
    QCoro::Task<BackendRecord> createStockTransfer(QString businessId, QString fromBranchId, QString itemId,
                                                   qint64 quantity, QString toBranchId, QString userId,
                                                   QString recordId = {});

    // --- Purchase orders ----------------------------------------------------------------------
    // Adds `quantity` to the item at the branch with a server-side increment, sets the item's
    // stock_qty to the branch's new quantity and writes a "restock" ledger entry.
    QCoro::Task<void> restockItem(QString branchId, QString businessId, QString itemId, qint64 quantity,
                                  QString reference, QString userId);
    // The business's supplier with exactly this (trimmed) name, created when there is none.
    QCoro::Task<QString> supplierIdFor(QString businessId, QString supplierName);
    // Each line must name an existing item; `branchId` empty or none leaves branch_id out.
    QCoro::Task<BackendRecord> createPurchaseOrder(std::optional<QString> branchId, QString businessId,
                                                   QDateTime expectedDeliveryDate, QJsonArray lines,
                                                   QDateTime orderDate, QString supplierId,
                                                   QString recordId = {});
    // The 100 newest orders of the business.
    QCoro::Task<QList<BackendRecord>> getPurchaseOrders(QString businessId);
    // The business's suppliers by id: their supplier_name.
    QCoro::Task<QHash<QString, QString>> getSupplierNames(QString businessId);
    // The names of these items by id; an item that cannot be read is left out.
    QCoro::Task<QHash<QString, QString>> getItemNames(QStringList itemIds);
    // Adds every line to the branch's stock once, however often it is called and from however
    // many devices, then marks the order received. Fails with "This purchase order has already
    // been received" when it was received before the call.
    QCoro::Task<BackendRecord> receivePurchaseOrder(QString branchId, QString orderId, QString userId);

    // --- Stock ledger view --------------------------------------------------------------------
    // The 200 newest ledger entries of the business, newest first.
    QCoro::Task<QList<BackendRecord>> getStockLedger(QString businessId);
    // The same entries with item, branch and period names (keys ledger_id, item_id, item_name,
    // branch_id, branch_name, quantity_delta, action_type, reference_id, user_id,
    // stock_period_id, stock_period_name, created).
    QCoro::Task<QList<QJsonObject>> getEnhancedStockLedger(QString businessId);

    // A record id of the server's form derived from `seed`: the same seed always gives the same
    // id, so a record made under it exists at most once, whoever makes it.
    static QString derivedRecordId(const QString& seed);

    // --- Sales --------------------------------------------------------------------------------
    // "RCPT-" + milliseconds since the epoch + "-" + a random number from 0 to 9999.
    static QString generateReceiptNo();
    static QString receiptNoFor(qint64 millisecondsSinceEpoch, int randomPart);
    // Resolves, checks, deducts every line (one ledger entry each), creates the sale record and
    // writes the "sale_completed" audit entry. A receipt already recorded gives its sale back, and
    // lines whose deduction the ledger already holds for this receipt are not deducted again.
    QCoro::Task<BackendRecord> createSale(SaleRequest sale);
    // The tax authority's invoice id of the business's sale with that receipt number; empty text
    // while it has none. Fails when the sale cannot be read.
    QCoro::Task<QString> getKraInvoiceId(QString businessId, QString receiptNo);

    // --- Reports ------------------------------------------------------------------------------
    // Each needs a sign-in (that failure reaches the caller). A failed read then
    // fails with ReadFailure::Raise, the screens' choice; with GiveEmpty (the default) it is
    // logged and gives the empty result. Dates are those of Clock: today and a month run from
    // local midnight to local midnight.
    static constexpr int kLowStockThreshold = 10;
    static constexpr int kRecentSalesCount = 10;
    // Every sale of today, newest first, with its total and count.
    QCoro::Task<SalesTotals> getTodaySalesData(QString businessId,
                                               ReadFailure onFailure = ReadFailure::GiveEmpty);
    // The total and count of every sale of the month (its sales are not kept).
    QCoro::Task<SalesTotals> getMonthSalesData(QString businessId, int year, int month,
                                               ReadFailure onFailure = ReadFailure::GiveEmpty);
    // The first 30 branch stock records at or below 10, lowest first, each as its item's record with
    // stock_qty, branch_id and branch_name of that branch, and how many such records there are.
    QCoro::Task<LowStockItems> getLowStockItems(QString businessId,
                                                ReadFailure onFailure = ReadFailure::GiveEmpty);
    // How many staff accounts the business has.
    QCoro::Task<int> getStaffCount(QString businessId, ReadFailure onFailure = ReadFailure::GiveEmpty);
    // The ten newest sales.
    QCoro::Task<QList<BackendRecord>> getRecentSales(QString businessId,
                                                     ReadFailure onFailure = ReadFailure::GiveEmpty);
    // The items whose expiry date falls from today up to 30 days from now, by name.
    QCoro::Task<QList<BackendRecord>> getExpiringSoonItems(QString businessId,
                                                           ReadFailure onFailure = ReadFailure::GiveEmpty);
    // Every sale of the month, its total, count and sums per local day.
    QCoro::Task<MonthlySalesReport> getMonthlySalesData(QString businessId, int year, int month,
                                                        ReadFailure onFailure = ReadFailure::GiveEmpty);
    // The sums per local day of the sales from `first` to `last` (local days, both included).
    QCoro::Task<MonthlySalesReport> getDailySalesTotals(QString businessId, QDate first, QDate last,
                                                        ReadFailure onFailure = ReadFailure::GiveEmpty);
    // Today's sales, the month's totals and the sums per day from `today` back over `days` days,
    // as getTodaySalesData, getMonthSalesData and getDailySalesTotals give them, from one read of
    // the sales (a busy month is tens of thousands); all three empty on a failed read.
    QCoro::Task<DashboardSales> getDashboardSales(QString businessId, QDate today, int days,
                                                  ReadFailure onFailure = ReadFailure::GiveEmpty);
    // Every sale and item of the business; fails when a read fails or a sale line is malformed.
    QCoro::Task<ProfitMarginData> getProfitMarginData(QString businessId);
    // The id and name of every item of the business.
    QCoro::Task<QList<BackendRecord>> getItemNames(QString businessId);

    // --- Transactions (expenses and miscellaneous) --------------------------------------------
    static constexpr int kTransactionsPageSize = 200;
    // The 200 transactions with the latest `date`, latest first.
    QCoro::Task<QList<BackendRecord>> getTransactions(QString businessId);
    // Creates the transaction under `recordId` (a fresh id when empty); repeated with the same id
    // after a lost answer it gives the record the first attempt made.
    QCoro::Task<BackendRecord> createTransaction(QJsonObject fields, QString recordId = {});

    // --- Tax-authority submissions (KRA eTIMS) ------------------------------------------------
    static constexpr int kKraPendingMinutes = 5;
    // The 30 newest sales whose submission failed.
    QCoro::Task<QList<BackendRecord>> getKraFailedSales(QString businessId);
    // The 30 newest sales made more than five minutes ago and not signed yet: never taken up by
    // the submitter (no kra_status) or "pending".
    QCoro::Task<QList<BackendRecord>> getKraPendingSales(QString businessId);
    // When the submitter last signed a sale of the business (local time); none when it never did.
    QCoro::Task<std::optional<QDateTime>> getLastKraSigning(QString businessId);
    // Asks for a new submission: the sale's kra_status becomes "pending".
    QCoro::Task<void> retryKraSubmission(QString saleId);

    // Item records of sale lines, and which of them the server gave (others came from the cache).
    struct ResolvedItems {
        QList<BackendRecord> records;
        QSet<QString> readFromServer;  // ids of the records the server gave just now
    };

    // --- Offline sales ------------------------------------------------------------------------
    static inline const QString kPendingSalesBox = QStringLiteral("pending_sales");
    // Adds the sale to the pending_sales box (opened when needed). Fails when no store is given or
    // the box cannot be written.
    QCoro::Task<void> queueSale(SaleRequest sale);
    // Sends every queued sale of the business, whoever is signed in (each keeps its own seller and
    // audit entry), in queueing order, and removes each one that was recorded; one the server
    // refuses stays queued with the server's reason in `sync_error`. Whether the server answers is
    // found out by sending, not from the device's network report. A call arriving while such a
    // sync runs waits for it instead of sending the same sales again. Never fails.
    QCoro::Task<void> syncPendingSales(QString businessId);

    // How a sale made at the till ended.
    enum class SaleFate { Recorded, Queued };
    struct SaleResult {
        SaleFate fate = SaleFate::Queued;
        std::optional<BackendRecord> record;  // the sale's record when recorded
    };
    // The till's way to sell. The sale is written into the queue before its first request, so a
    // till that stops mid-sale still has it (the next sync settles it by its receipt number). With
    // `tryServer` it is then sent: recorded, it leaves the queue; without an answer it is sent once
    // more (which finds it by its receipt number if the lost answer had recorded it), and stays
    // queued only when the server still does not answer; refused by the server, it leaves the
    // queue and the refusal is raised. Fails also when the queue cannot be written and the sale
    // could not be recorded either.
    QCoro::Task<SaleResult> sellOrQueue(SaleRequest sale, bool tryServer);
    // Whether the server answered the last request made to it (true until a request finds otherwise).
    bool serverAnswers() const { return m_serverAnswers; }

    // A sale waiting in this device's queue, for the owner to see, retry or discard.
    struct QueuedSale {
        QString receiptNo;
        QString userEmail;
        double totalAmount = 0;
        QString madeAt;   // local date-time text
        QString refusal;  // the server's reason when it refused the sale; empty otherwise
        // What its receipt shows besides.
        QString paymentMethod;
        std::optional<QString> paymentReference;
        QList<ReceiptLine> lines;
    };
    QList<QueuedSale> queuedSales(const QString& businessId) const;
    // Removes the queued sale (it will never be recorded) and writes a "queued_sale_discarded"
    // audit entry naming it. Fails when the audit entry cannot be written; then the sale stays.
    QCoro::Task<void> discardQueuedSale(QString businessId, QString receiptNo, QString userEmail,
                                        QString userId);
    // The sales of a business waiting in the queue of this device; with a user id, only that
    // user's. The oldest is the first queued.
    struct PendingSales {
        int count = 0;
        QString oldestReceiptNo;
        QString oldestQueuedAt;  // its createdAt
        QStringList refusals;    // "<receipt>: <sync_error>" of the sales a sync skipped
    };
    PendingSales pendingSales(const QString& businessId, const QString& userId = {}) const;
    // The units of each item that this device's queued sales of the business take from the branch
    // once they are sent (item id -> quantity).
    QHash<QString, qint64> queuedQuantities(const QString& businessId, const QString& branchId) const;

    // --- Registration -------------------------------------------------------------------------
    // Creates the owner's account ("admin") as a guest, then, signed in as that account on pb, the
    // business with a fresh code and the owner named, the account's link to it, and its first
    // branch "Main Store"; pb stays signed in as the owner (the logo goes up next). A taken e-mail
    // gets a stand-in address (see adminEmail of the result); a taken code is drawn again. An
    // account of this address that the password signs into and that has no business yet (a
    // registration cut short) is taken up again. When the branch cannot be made the account is
    // removed; on any failure nobody stays signed in and the error is raised.
    QCoro::Task<RegistrationResult> createBusinessAndAdmin(QString address, QString businessName,
                                                           QString category, QString country,
                                                           QString currencyCode, QString email,
                                                           QString password, QString phone);
    // A new business code for the category, e.g. "BOU-7G3K9"; no backend access.
    QString generateBusinessCode(const QString& category) const;
    // One attempt: reads the business record, then sends the file as its `logo` and nothing else.
    QCoro::Task<void> updateBusinessLogo(QString businessId, QString filePath);
    // Up to three attempts of updateBusinessLogo, waiting n × 500 ms after failed attempt n.
    // Never fails: false when every attempt failed.
    QCoro::Task<bool> updateBusinessLogoWithRetries(QString businessId, QString filePath);
    // Updates the business record with exactly these fields.
    QCoro::Task<void> updateBusinessProfile(QString businessId, QJsonObject fields);
    // Where business codes and generated passwords draw their characters; the operating system's
    // secure generator unless a test sets another.
    void setRandomSource(RandomWordSource words) { m_randomWords = std::move(words); }

    // --- Staff --------------------------------------------------------------------------------
    // The 30 newest staff accounts of the business, newest first.
    QCoro::Task<QList<BackendRecord>> getStaffList(QString businessId);
    // Creates a staff account under `recordId` (a fresh id when empty) and gives the e-mail it
    // signs in with and its password (the given one trimmed, or a generated one when that is
    // empty). Repeated with the same id after a
    // lost answer, it finds the account the first attempt made and sets this attempt's password.
    // Fails with "User with email … is already staff in this business" or "Could not create
    // unique email for user" (AppException), or with the server's refusal.
    QCoro::Task<CreatedStaff> createStaff(QString businessId, QString email, QString name, QString password,
                                          QString recordId = {});
    // Eight characters of A-Z, a-z and 0-9 from the secure random source.
    QString generateRandomPassword() const;
    // Sets the password exactly as given. Both fail with AppException when the account is not a
    // staff account of the business.
    QCoro::Task<void> setStaffPassword(QString businessId, QString staffId, QString password);
    QCoro::Task<void> deleteStaff(QString businessId, QString staffId);

    // --- Branches -----------------------------------------------------------------------------
    static constexpr int kBranchesPageSize = 100;
    // The business's branches, active and inactive, sorted by branch_name, at most 100.
    QCoro::Task<QList<BackendRecord>> getBranches(QString businessId);
    // The branches of the business as getBranches last read them on this device (empty when it
    // never did): what a till offers when the server cannot be reached, so it can still sell.
    QList<BackendRecord> savedBranches(const QString& businessId);
    // A new active branch under `recordId` (a fresh id when empty). Repeated with the same id
    // after a lost answer, it gives the branch the first attempt made.
    QCoro::Task<BackendRecord> createBranch(QString address, QString branchName, QString businessId,
                                            QString phone, QString recordId = {});
    // The active branch whose name sorts first; none when the business has no active branch.
    QCoro::Task<std::optional<BackendRecord>> getDefaultBranch(QString businessId);
    // Sets is_active and gives the updated branch.
    QCoro::Task<BackendRecord> setBranchActive(QString branchId, bool isActive);
    // Deletes the branch's stock records (their quantities go nowhere), empties the branch_id of
    // the items homed there, then deletes the branch. Fails with "Cannot delete the only branch.
    // Create another branch first." when the business has no other branch, and with AppException
    // when the branch belongs to another business. After a failure part-way the branch still
    // exists, so deleting it again finishes the work.
    QCoro::Task<void> deleteBranch(QString businessId, QString branchId);

    // --- This till ---------------------------------------------------------------------------
    static inline const QString kTillBox = QStringLiteral("till");
    // The branch this device sells from for the business, as last chosen on it; none before the
    // first choice or without a store.
    std::optional<QString> tillBranchId(const QString& businessId) const;
    // Remembers the branch on this device; a store that cannot be written is logged.
    void setTillBranchId(const QString& businessId, const QString& branchId);
    // The business code the sign-in screen fills in on this device, when someone chose to have it
    // remembered; empty text forgets it. Never fails: a store that cannot be used is logged.
    std::optional<QString> rememberedBusinessCode() const;
    void setRememberedBusinessCode(const QString& code);
    // What the branch holds of each item that has a stock record there (item id -> quantity). Each
    // read is kept on the device for savedBranchStockLevels.
    QCoro::Task<QHash<QString, qint64>> getBranchStockLevels(QString businessId, QString branchId);
    // The branch's levels as last read on this device: what a till cut off from the server sells
    // from. None when they were never read here or cannot be read back.
    std::optional<QHash<QString, qint64>> savedBranchStockLevels(const QString& businessId,
                                                                 const QString& branchId) const;
    // Every stock record of the business: item id -> (branch id -> quantity).
    QCoro::Task<QHash<QString, QHash<QString, qint64>>> getStockByBranch(QString businessId);

    // --- This till's sales of the day ---------------------------------------------------------
    // Today's sales (local day, by the moment of sale) recorded at the branch by any user, or the
    // business's when `branchId` is empty, newest first, with their lines. Fails when they cannot
    // be read.
    QCoro::Task<QList<BackendRecord>> getTillSalesOfToday(QString businessId, QString branchId);

    // --- Creates a user may retry -------------------------------------------------------------
    // A record id chosen on the device: 15 characters of a-z and 0-9 from the secure random
    // source, the form the server gives its own ids. A screen takes one per submission and sends
    // it again when the user retries that submission, so that a create whose answer was lost is
    // found rather than made twice.
    QString newRecordId() const;

    // --- Helpers ------------------------------------------------------------------------------
    // The text screens show for an error: a backend answer's message (or its flattened data), an
    // application error's message without "Exception: ", else the error's text form.
    static QString _formatErrorMessage(const std::exception& error);
    static QString _formatErrorMessage(const std::exception_ptr& error);
    // Maps as "key: value" joined with "; ", lists joined with "; ", null as "".
    static QString _flattenErrorValue(const QJsonValue& value);
    // Raises AppException("Failed to fetch items: " + the formatted message).
    [[noreturn]] static void _handleError(const std::exception& error);
    // Backslashes doubled, then double quotes preceded by a backslash.
    static QString _escapeFilterValue(const QString& text);
    // `field op "value"` with the value escaped, e.g. business_id = "abc".
    static QString filterCondition(const QString& field, const QString& op, const QString& value);
    static QString filterEquals(const QString& field, const QString& value);

    static QString _itemCacheKey(const QString& businessId);
    // Replaces the business's cache entry with these records; skipped (and logged) when the
    // items_cache box is not open. Throws BoxError when the write fails.
    void _cacheItems(const QString& businessId, const QList<BackendRecord>& records);
    // The cached records in stored order; empty when there are none or the box is not open.
    // Throws AppException when the entry cannot be decoded.
    QList<BackendRecord> _getCachedItems(const QString& businessId) const;

    // Local time as ISO-8601 text without a zone: milliseconds always, microseconds appended when
    // not zero, e.g. 2026-03-05T14:07:31.512 or 2026-03-05T14:07:31.512250.
    static QString localDateTimeText(std::chrono::system_clock::time_point moment);
    static QString localDateTimeText(const QDateTime& moment);
    static QString localDateTimeText();

Q_SIGNALS:
    // The queue of offline sales changed (a sale queued, sent, or refused by a sync).
    void pendingSalesChanged();
    // A sale that waited in the queue is recorded on the server (sent now, or found recorded by an
    // earlier sending whose answer was lost).
    void queuedSaleRecorded(QString receiptNo);
    // A request ended: whether the server answered it at all.
    void serverHeard(bool answered);
    // The server no longer takes the session's token nor its password (changed or removed by the
    // owner): whoever sells must sign in again. `reason` says why in words.
    void signInLost(QString reason);

private:
    void _init();
    void _ensureInitialised();
    // Whether someone of this business signed in on this run (with a token, or able to get one).
    bool _signedInTo(const QString& businessId) const;
    // Signs pb in with the session's credentials, whatever token it holds; a refusal ends the
    // session (signInLost).
    QCoro::Task<void> _signInAgain();
    // Creates the record under `recordId`. When the server refuses (400) because an earlier
    // attempt with this id was created after all, that record is given back, brought up to this
    // body when it differs or the body carries fields the server never shows (a password). A
    // record of another business under the id is never taken for ours.
    QCoro::Task<BackendRecord> _createOnce(BackendClient& client, QString collection, QString recordId,
                                           QJsonObject body);
    // Every sale matching `filter`, newest first, each once, with only `fields`; pages of 500 until
    // one comes back short.
    QCoro::Task<QList<BackendRecord>> _readAllSales(QString filter, QString fields);
    // The sale with this receipt number in the business, if the server holds it.
    QCoro::Task<std::optional<BackendRecord>> _findSaleByReceipt(QString businessId, QString receiptNo);
    // The item record behind every line, in line order: those named by id in one request, the
    // others as _resolveItemRecord finds them (which may be a cached record the server has lost).
    QCoro::Task<ResolvedItems> _resolveItemRecords(QString businessId, SaleLines lines);
    // The branch's stock record of each line's item (none where it has none), read in one request.
    QCoro::Task<QList<std::optional<BackendRecord>>> _stockRecordsForLines(QString businessId,
                                                                           QString branchId, SaleLines lines);
    // Records the sale in one batch of the server: stock, ledger, item totals, sale and audit entry.
    // None when the server has no batches (then remembered).
    // Lines marked in `deducted` were taken off by an earlier attempt and are not taken off again.
    QCoro::Task<std::optional<BackendRecord>> _recordSaleInOneBatch(SaleRequest sale, SaleLines resolved,
                                                                    ResolvedItems items,
                                                                    QList<bool> deducted);
    // Records the sale one request after another: stock checks, deductions with their ledger
    // entries, the sale record, the audit entry.
    QCoro::Task<BackendRecord> _recordSaleStepByStep(SaleRequest sale, SaleLines resolved,
                                                     QList<bool> deducted);
    QCoro::Task<LowStockItems> _readLowStock(QString businessId);
    // Sets the stock_qty of each item that has branch records to their sum where it differs.
    QCoro::Task<void> _repairItemTotals(QString businessId, QList<BackendRecord> items);
    // Every item of the business, newest first, each once; the list is cached.
    QCoro::Task<QList<BackendRecord>> _fetchAllItems(BackendClient* client, QString businessId,
                                                     CacheWrite cacheWrite);
    // Writes the lists that getItems left to be cached after it returned.
    void _writeWaitingItemCaches();

    // Records the transfer (`transfer` is its record's body, "completed") with both its movements
    // and the item homed at the destination (when `homeItem`) in one batch of the server. None
    // when the server has no batches (then remembered).
    QCoro::Task<std::optional<BackendRecord>> _transferInOneBatch(QJsonObject transfer, bool homeItem);
    // Finishes a transfer recorded "pending": the source's movement, the destination's, the item
    // homed at the destination, then "completed". A movement made already is not made again.
    QCoro::Task<BackendRecord> _finishTransferStepByStep(BackendRecord transfer, QString businessId,
                                                         QString userId);
    // How a claimed stock movement ended.
    enum class Movement { Applied, AlreadyApplied, Insufficient };
    // Moves the item's stock_qty (its total over the branches) by `delta` with a server-side
    // increment, for the step-by-step paths of servers without batches. A failure is only logged.
    QCoro::Task<void> _changeItemTotal(QString itemId, qint64 delta);
    // Changes the item's stock at the branch by `delta` once: the ledger entry is created first
    // under `ledgerId` and claims the movement, then the stock record changes with a server-side
    // increment or decrement (never below zero), then the item's total moves by the same amount. A ledger
    // entry already under that id means the movement was made before. `conflictIsOurs`: a
    // creation refused because the id appeared meanwhile is this caller's own (a resend) rather
    // than another device's claim.
    QCoro::Task<Movement> _applyClaimedMovement(QString ledgerId, QString actionType, QString branchId,
                                                QString businessId, QString itemId, qint64 delta,
                                                QString reference, QString userId, bool conflictIsOurs);
    // Sends stock changes as one batch of the server. None when the server applies no batches
    // (then remembered); a refusal is raised as the refused request's own error, and a batch
    // without an answer as the transport's.
    QCoro::Task<std::optional<QList<BatchAnswer>>> _sendStockBatch(QList<BatchRequest> requests);
    // The business's items with these ids, by id; ids it does not hold are missing.
    QCoro::Task<QHash<QString, BackendRecord>> _itemsById(QString businessId, QStringList itemIds);
    // The person signed in on pb and their business, whose changes the audit entries record; none
    // (logged) when nobody is signed in or the user has no business.
    std::optional<AuditEntries::Author> _auditAuthor() const;
    // Adds the change's audit entry to the end of its batch, under the id derived from `changeId`,
    // so that a batch sent again is refused rather than recorded twice. Nothing without an author.
    void _appendAuditEntry(QList<BatchRequest>& requests, const QString& action, const QJsonObject& details,
                           const QString& changeId) const;
    // Writes the audit entry of a change made without a batch, once the change is made; under the
    // id derived from `changeId` when one is given, so that a change repeated after a lost answer
    // (or finished on another path) leaves one entry. Never fails: a failure is logged.
    QCoro::Task<void> _auditChange(QString action, QJsonObject details, QString changeId = {});
    // The entry of a change to the business record: each field of `written` that differs from
    // what `before` held. Nothing when none does.
    QCoro::Task<void> _auditBusinessChange(BackendRecord before, QJsonObject written);
    // Receives the order in one batch: none when the server has no batches (then remembered).
    QCoro::Task<std::optional<BackendRecord>> _receiveOrderInOneBatch(BackendRecord order, QString branchId,
                                                                      QString userId);

    std::shared_ptr<const EnvFile> m_config;
    Connectivity& m_connectivity;
    BoxStore* m_store;
    // Fetched item lists by business id, to be written into the cache at the next pass of the
    // event loop (CacheWrite::AfterReturn).
    QHash<QString, QList<BackendRecord>> m_itemCachesWaiting;
    std::unique_ptr<BackendClient> m_pb;
    // The server certificate's pin from .env, for every client made here.
    std::optional<CertificatePin> m_certificatePin;
    bool m_initialised = false;
    // The user client holds a user signed in on this device alone (signInOffline).
    bool m_signedInOffline = false;
    // Who signed in on this run, kept in memory only, to sign in again when the token expires,
    // is voided, or was never had (an offline sign-in).
    struct Credentials {
        QString email;
        QString password;
        QString businessId;
    };
    std::optional<Credentials> m_credentials;
    // When the server last gave or renewed pb's token.
    std::chrono::steady_clock::time_point m_tokenConfirmedAt;
    // The sign-in under way, shared by every caller that arrives meanwhile.
    std::shared_ptr<SharedRun> m_signIn;
    RandomWordSource m_randomWords = systemRandomWords();
    // Whether the server applies batches: unknown until a sale or a transfer finds out.
    std::optional<bool> m_serverTakesBatches;
    // Receipt numbers of queued sales that sellOrQueue is sending right now: a sync leaves them be.
    QSet<QString> m_salesInFlight;
    bool m_serverAnswers = true;
    // The offline-sale syncs under way, by business id.
    QMap<QString, std::shared_ptr<SharedRun>> m_pendingSalesSyncs;
};
