/*
 * Keeps the stock an item has at each branch: finds or starts the branch's record, checks sale
 * lines against it, takes sold units off and writes ledger entries. Quantity reads and sales alike
 * go through findOrSeedStockRecord, which may create the home branch's record through
 * _seedStockRecord, so even a plain read can write to the server. A sale changes the branch record
 * first, then the item's own total, and writes its ledger entry last. m_serverTakesBatches, shared
 * with _sendStockBatch, remembers whether the server accepts several changes in one request; until
 * that is known, seeding tries a batch.
 */
#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"
#include "core/backend/backend_error.h"
#include "core/errors/app_exception.h"
#include "core/errors/error_text.h"
#include "core/errors/session_ended.h"
#include "core/errors/stock_shortage.h"
#include "core/services/stock_batch.h"

#include <QDebug>

using namespace Qt::StringLiterals;

// Branch stock is changed with the server's atomic `field-`/`field+` modifiers rather than by
// writing back a quantity computed on the device: two devices selling the same item at the same
// branch at the same moment then both count, and a decrement that went below zero is put back.

namespace {

// Two counts exist side by side: quantity_on_hand sits on the stock record of one branch,
// stock_qty on the item as its item-wide figure. A sale takes the same amount off both.
const QString kQuantityOnHand = QStringLiteral("quantity_on_hand");
const QString kStockQty = QStringLiteral("stock_qty");

// Bodies and filters are built outside the coroutines: g++ 12 rejects string literals in braced
// initialisers inside one.
QString stockFilter(const QString& businessId, const QString& itemId, const QString& branchId) {
    // All three ids have to match, because the lookup asks for a single record and takes the first
    // one it gets.
    return PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId) +
           QStringLiteral(" && ") + PocketBaseService::filterEquals(QStringLiteral("item_id"), itemId) +
           QStringLiteral(" && ") + PocketBaseService::filterEquals(QStringLiteral("branch_id"), branchId);
}

QJsonObject stockIds(const QString& businessId, const QString& itemId, const QString& branchId) {
    return QJsonObject{{u"business_id"_s, businessId}, {u"item_id"_s, itemId}, {u"branch_id"_s, branchId}};
}

QJsonObject stockIdsWithDefaults(const QString& businessId, const QString& itemId, const QString& branchId) {
    // Spells out zeros for a server that refuses a record without these numbers. Callers with a
    // real quantity insert it afterwards, which replaces the zero under the same key.
    QJsonObject body = stockIds(businessId, itemId, branchId);
    body.insert(kQuantityOnHand, 0);
    body.insert(QStringLiteral("minimum_stock_level"), 0);
    return body;
}

// PATCH body that changes a number field on the server by `delta`, atomically.
QJsonObject fieldChange(const QString& field, qint64 delta) {
    // The sign moves into the key, so the amount sent is not negative: a delta of -3 on
    // quantity_on_hand becomes {"quantity_on_hand-": 3}, a delta of 3 becomes
    // {"quantity_on_hand+": 3}.
    return delta < 0 ? QJsonObject{{field + QLatin1Char('-'), -delta}}
                     : QJsonObject{{field + QLatin1Char('+'), delta}};
}

QJsonObject ledgerBody(const QString& actionType, const QString& branchId, const QString& businessId,
                       qint64 quantityDelta, const QString& itemId, const QString& reference,
                       const std::optional<QString>& stockPeriodId, const QString& userId,
                       const QString& itemName) {
    QJsonObject body{{u"business_id"_s, businessId}, {u"item_id"_s, itemId},
                     {u"branch_id"_s, branchId},     {u"quantity_delta"_s, quantityDelta},
                     {u"action_type"_s, actionType}, {u"reference_id"_s, reference},
                     {u"user_id"_s, userId},         {u"item_name"_s, itemName}};
    // The period is left out of the body altogether when there is none, rather than sent as an
    // empty id.
    if (stockPeriodId && !stockPeriodId->isEmpty())
        body.insert(QStringLiteral("stock_period_id"), *stockPeriodId);
    return body;
}

QString openPeriodFilter(const QString& businessId, const QString& branchId) {
    return PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId) +
           QStringLiteral(" && ") + PocketBaseService::filterEquals(QStringLiteral("branch_id"), branchId) +
           QStringLiteral(" && ") +
           PocketBaseService::filterEquals(QStringLiteral("status"), QStringLiteral("open"));
}

QString itemByNameFilter(const QString& businessId, const QString& name) {
    return PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId) +
           QStringLiteral(" && ") + PocketBaseService::filterEquals(QStringLiteral("name"), name);
}

// The server refused a record because it would break a unique rule: 400 with field errors.
bool isRefusedWithFieldErrors(const std::exception_ptr& error) {
    // Rethrowing is the way to learn the type held in an exception_ptr. The test accepts errors on
    // any field, so a true result alone does not prove that a record exists;
    // recordCreatedElsewhere looks it up before relying on it.
    try {
        std::rethrow_exception(error);
    } catch (const BackendError& backendError) {
        return backendError.status() == 400 &&
               !backendError.response().value(QStringLiteral("data")).toObject().isEmpty();
    } catch (...) {
        return false;
    }
}

// A 400 whose field errors name `field`.
bool refusesField(const std::exception_ptr& error, const QString& field) {
    // Narrower than isRefusedWithFieldErrors: takeOff must know that the refusal concerns the very
    // number it tried to lower, since it reports that case as a shortage and not as an error.
    try {
        std::rethrow_exception(error);
    } catch (const BackendError& backendError) {
        return backendError.status() == 400 &&
               backendError.response().value(QStringLiteral("data")).toObject().contains(field);
    } catch (...) {
        return false;
    }
}

QCoro::Task<std::optional<BackendRecord>> findStockRecord(BackendClient& client, QString businessId,
                                                          QString itemId, QString branchId) {
    // No record and a record holding 0 are different answers here. Only the first lets
    // findOrSeedStockRecord go on to seeding.
    const ResultList page = co_await client.getList(
        Collections::stock, ListOptions(1, 1, stockFilter(businessId, itemId, branchId)));
    if (page.items.isEmpty()) co_return std::nullopt;
    co_return page.items.first();
}

// A creation refused by the unique rule means another device created the record meanwhile.
QCoro::Task<std::optional<BackendRecord>> recordCreatedElsewhere(BackendClient& client,
                                                                 std::exception_ptr error, QString businessId,
                                                                 QString itemId, QString branchId) {
    // None covers both another kind of error and a refusal after which no record is found. In
    // either case createStockRecord carries on with its next try, or gives up after the second.
    if (!isRefusedWithFieldErrors(error)) co_return std::nullopt;
    const std::optional<BackendRecord> existing =
        co_await findStockRecord(client, businessId, itemId, branchId);
    if (existing)
        qInfo().noquote() << QStringLiteral("📦 Stock record created meanwhile; using ") + existing->id();
    co_return existing;
}

QString anyBranchFilter(const QString& businessId, const QString& itemId) {
    return PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId) +
           QStringLiteral(" && ") + PocketBaseService::filterEquals(QStringLiteral("item_id"), itemId);
}

QCoro::Task<bool> hasStockAnywhere(BackendClient& client, QString businessId, QString itemId) {
    ListOptions options(1, 1, anyBranchFilter(businessId, itemId));
    // Only the existence of a record matters, so the server need not count the matches. A record
    // with quantity 0 counts as stock being kept too.
    options.skipTotal = true;
    const ResultList page = co_await client.getList(Collections::stock, options);
    co_return !page.items.isEmpty();
}

// Changes a number field of a record atomically by minus `quantity` and gives the value that
// resulted, or none (after putting the quantity back) when it went below zero.
QCoro::Task<std::optional<qint64>> takeOff(BackendClient& client, QString collection, QString recordId,
                                           QString field, qint64 quantity) {
    // The update answers with the record as it stands after the change, and that value decides.
    // With 5 on hand and two devices each taking 3, the first sees 2 and keeps its units; the
    // second sees -1, puts 3 back and gets none, leaving 2.
    const Outcome<BackendRecord> changed =
        co_await attempt(client.update(collection, recordId, fieldChange(field, -quantity)));
    // A server that keeps the field from going below zero refuses the change instead.
    if (!changed && refusesField(changed.error, field)) {
        qWarning().noquote() << QStringLiteral("📦 The server refused to go below zero; nothing taken off");
        co_return std::nullopt;
    }
    // Any other failure leaves as an exception, so callers can read none as too little stock and
    // nothing else.
    changed.rethrow();
    const BackendRecord after = *changed;
    const qint64 left = after.getInt(field);
    if (left >= 0) co_return left;
    // Putting back is again an atomic addition. Writing the earlier quantity instead would wipe
    // out changes other devices made between the two requests.
    co_await client.update(collection, recordId, fieldChange(field, quantity));
    qWarning().noquote() << QStringLiteral("📦 Another sale took the stock first; %1 put back").arg(quantity);
    co_return std::nullopt;
}

// Creates the stock record of an item at a branch, starting at `initialQuantity` when given (else
// at the server's default); a record another device created meanwhile is used instead.
QCoro::Task<BackendRecord> createStockRecord(BackendClient& client, QString businessId, QString itemId,
                                             QString branchId, std::optional<qint64> initialQuantity) {
    // The first try names only the ids, plus the quantity if given, so that the server's own
    // defaults apply to the rest.
    QJsonObject body = stockIds(businessId, itemId, branchId);
    if (initialQuantity) body.insert(kQuantityOnHand, *initialQuantity);
    const Outcome<BackendRecord> first = co_await attempt(client.create(Collections::stock, body));
    if (first) co_return *first;
    qWarning().noquote() << QStringLiteral("⚠️ Stock record creation failed, retrying with defaults: ") +
                                first.errorText();
    // Looked up before the second try, since a record that already exists would only be refused
    // again.
    const std::optional<BackendRecord> createdMeanwhile =
        co_await recordCreatedElsewhere(client, first.error, businessId, itemId, branchId);
    if (createdMeanwhile) co_return *createdMeanwhile;

    QJsonObject withDefaults = stockIdsWithDefaults(businessId, itemId, branchId);
    // The given quantity has to go in after the defaults; otherwise the record would start at 0
    // and the seeded units would be lost.
    if (initialQuantity) withDefaults.insert(kQuantityOnHand, *initialQuantity);
    const Outcome<BackendRecord> second = co_await attempt(client.create(Collections::stock, withDefaults));
    if (second) co_return *second;
    qWarning().noquote() << QStringLiteral("❌ Stock record creation with defaults failed: ") +
                                second.errorText();
    const std::optional<BackendRecord> createdElsewhere =
        co_await recordCreatedElsewhere(client, second.error, businessId, itemId, branchId);
    if (createdElsewhere) co_return *createdElsewhere;
    // Reached only when both tries failed and neither refusal led to an existing record.
    throw AppException(QStringLiteral(
        "Could not create stock record. Please add default values to the stock collection schema."));
}

// An item made before branch stock was kept has its quantity only in its own stock_qty. While no
// branch holds a record of it, that quantity belongs to its home branch (the default branch for
// an item that names none): the first record made there starts with it. Anywhere else, and once
// any branch has a record, a branch without one holds nothing; seeding it from the item-wide
// figure would count the same units twice. Gives the item when its home branch is to be seeded.
QCoro::Task<std::optional<BackendRecord>> itemToSeed(PocketBaseService& service, BackendClient& client,
                                                     QString businessId, QString itemId, QString branchId) {
    // The checks run from the item's own data to the extra requests, so most answers need few
    // round trips. For an item with stock_qty 12 and no branch_id, where the default branch is A
    // and no branch has a record, asking for A gives the item and asking for B gives none.
    const BackendRecord item = co_await client.getOne(Collections::items, itemId);
    // Zero or less leaves nothing to carry over to a branch.
    if (item.getInt(kStockQty) <= 0) co_return std::nullopt;
    QString home = item.getString(QStringLiteral("branch_id"));
    if (home.isEmpty()) {
        const std::optional<BackendRecord> defaultBranch = co_await service.getDefaultBranch(businessId);
        if (defaultBranch) home = defaultBranch->id();
    }
    // If the item names no branch and the business has no default one, home is still empty here
    // and matches no real branch id, so nothing is seeded.
    if (home != branchId) co_return std::nullopt;
    const bool stocked = co_await hasStockAnywhere(client, businessId, itemId);
    if (stocked) co_return std::nullopt;
    co_return item;
}

// The stock record of an item at a branch, or the one its home branch starts with (see
// itemToSeed); none when the branch holds none of it.
QCoro::Task<std::optional<BackendRecord>> findOrSeedStockRecord(PocketBaseService& service,
                                                                BackendClient& client, QString businessId,
                                                                QString itemId, QString branchId) {
    // An existing record wins whatever it holds; the item's stock_qty is not consulted again once
    // the branch has its own count.
    const std::optional<BackendRecord> found = co_await findStockRecord(client, businessId, itemId, branchId);
    if (found) co_return found;
    const std::optional<BackendRecord> item =
        co_await itemToSeed(service, client, businessId, itemId, branchId);
    // Another till may have started the record between the two looks.
    if (!item) co_return co_await findStockRecord(client, businessId, itemId, branchId);
    // From here on a lookup turns into a write: the record and its opening ledger entry are
    // created with the item's figure.
    co_return co_await service._seedStockRecord(*item, branchId);
}

QJsonObject seededStockBody(const BackendRecord& item, const QString& branchId) {
    const QString businessId = item.getString(QStringLiteral("business_id"));
    QJsonObject body = stockIdsWithDefaults(businessId, item.id(), branchId);
    // The id is derived from item and branch instead of being random, so two devices seeding the
    // same pair ask for the same id and the server can accept only one of them.
    body.insert(QStringLiteral("id"),
                PocketBaseService::derivedRecordId(QStringLiteral("stock_") + item.id() + QLatin1Char('_') +
                                                   branchId));
    body.insert(kQuantityOnHand, item.getInt(kStockQty));
    return body;
}

QJsonObject openingEntry(const BackendRecord& item, const QString& branchId,
                         const std::optional<BackendRecord>& period) {
    // The id depends on the item alone, not the branch, so an item can have just one opening
    // entry. Its quantity is the same stock_qty the stock record starts with, which keeps ledger
    // and record in step.
    return StockBatch::ledgerEntryBody(
        {PocketBaseService::derivedRecordId(QStringLiteral("opening_") + item.id()),
         item.getString(QStringLiteral("business_id")), item.id(), branchId, item.getInt(kStockQty),
         QStringLiteral("adjustment"), PocketBaseService::kOpeningStockReference, QString(),
         item.getString(QStringLiteral("name")),
         period ? std::optional<QString>(period->id()) : std::nullopt});
}

QList<BatchRequest> seedRequests(const QJsonObject& stockBody, const QJsonObject& ledger) {
    // The stock record has to stay first: _seedStockRecord takes the first answer of the batch as
    // the new record.
    return {
        BatchRequest(QStringLiteral("POST"), BackendClient::recordsUrl(Collections::stock), stockBody),
        BatchRequest(QStringLiteral("POST"), BackendClient::recordsUrl(Collections::stockLedger), ledger)};
}

void logInsufficient(qint64 available, qint64 required) {
    qWarning().noquote()
        << QStringLiteral("❌ Insufficient stock: available=%1, required=%2").arg(available).arg(required);
}

QString lineName(const QJsonObject& line) {
    // The name serves only the error messages about a line, so a missing or non-text one gets a
    // placeholder and does not stop the sale.
    const QJsonValue name = line.value(QStringLiteral("name"));
    return name.isString() ? name.toString() : QStringLiteral("Unknown");
}

}  // namespace

QCoro::Task<BackendRecord> PocketBaseService::_getOrCreateStockRecord(QString businessId, QString itemId,
                                                                      QString branchId) {
    co_await ensureSignedIn();
    const std::optional<BackendRecord> record =
        co_await findOrSeedStockRecord(*this, *m_pb, businessId, itemId, branchId);
    if (record) co_return *record;
    // With nothing found and nothing to seed, the record is created without a quantity, leaving
    // the starting value to the server or to the zeros of the second try.
    co_return co_await createStockRecord(*m_pb, businessId, itemId, branchId, std::nullopt);
}

QCoro::Task<qint64> PocketBaseService::getStockForBranch(QString businessId, QString itemId,
                                                         QString branchId) {
    // Failures end as a logged 0 here, so a caller cannot tell unreadable stock from none, and
    // _validateBranchStockForItems reports it as a shortage. Use branchQuantity, which does the
    // same lookup but lets errors through, where that difference matters.
    const Outcome<void> signedIn = co_await attempt(ensureSignedIn());
    if (!signedIn) {
        qWarning().noquote() << QStringLiteral("⚠️ Could not read branch stock: ") + signedIn.errorText();
        co_return 0;
    }
    const Outcome<std::optional<BackendRecord>> record =
        co_await attempt(findOrSeedStockRecord(*this, *m_pb, businessId, itemId, branchId));
    if (!record) {
        qWarning().noquote() << QStringLiteral("⚠️ Could not read branch stock: ") + record.errorText();
        co_return 0;
    }
    // Two layers are opened here: *record is the optional inside the outcome, and (*record)-> is
    // the stock record inside that optional.
    co_return *record ? (*record)->getInt(kQuantityOnHand) : 0;
}

QCoro::Task<BackendRecord> PocketBaseService::_seedStockRecord(BackendRecord item, QString branchId) {
    BackendClient& client = *m_pb;
    const QString businessId = item.getString(QStringLiteral("business_id"));
    const qint64 quantity = item.getInt(kStockQty);
    // getOpenStockPeriod answers none on failure as well, so a missing or unreadable period does
    // not hold up the seeding; the entry then goes without one.
    const std::optional<BackendRecord> period = co_await getOpenStockPeriod(businessId, branchId);
    const QJsonObject stockBody = seededStockBody(item, branchId);
    const QJsonObject ledger = openingEntry(item, branchId, period);
    // Not yet known counts as yes. The server's first clear answer settles the flag, and once it
    // is false this block is skipped.
    if (m_serverTakesBatches.value_or(true)) {
        const QList<BatchRequest> requests = seedRequests(stockBody, ledger);
        const Outcome<QList<BatchAnswer>> sent = co_await attempt(client.batch(requests));
        if (sent) {
            m_serverTakesBatches = true;
            qInfo().noquote()
                << QStringLiteral("📦 Home branch stock started from the item's figure: %1").arg(quantity);
            co_return BackendRecord::fromJson(sent->first().body);
        }
        const std::optional<BackendError> error = sent.errorAs<BackendError>();
        // Without an HTTP status it is unknown whether the batch was applied. The error is passed
        // on, because repeating the changes one by one could do them twice.
        if (!error || error->status() == 0) sent.rethrow();
        if (StockBatch::hasNoBatches(*error)) {
            // Falls through to the separate requests below; nothing of the batch was applied by a
            // server that has no batches.
            m_serverTakesBatches = false;
        } else {
            // Another device started it meanwhile (the record and its entry are unique).
            const std::optional<BackendRecord> existing =
                co_await findStockRecord(client, businessId, item.id(), branchId);
            if (existing) co_return *existing;
            sent.rethrow();
        }
    }
    // Step by step, the stock record comes first, so a failed creation throws before any opening
    // entry is written. createStockRecord may also give a record another device made, with that
    // record's quantity.
    const BackendRecord created =
        co_await createStockRecord(client, businessId, item.id(), branchId, quantity);
    const Outcome<BackendRecord> entry = co_await attempt(client.create(Collections::stockLedger, ledger));
    // Only logged, since the stock record already exists and is usable. The entry can also be
    // refused because another device has already written the one with this derived id.
    if (!entry)
        qWarning().noquote() << QStringLiteral("⚠️ Opening stock entry not written: ") +
                                    entry.errorText();
    co_return created;
}

QCoro::Task<qint64> PocketBaseService::branchQuantity(QString businessId, QString itemId, QString branchId) {
    co_await ensureSignedIn();
    const std::optional<BackendRecord> record =
        co_await findOrSeedStockRecord(*this, *m_pb, businessId, itemId, branchId);
    co_return record ? record->getInt(kQuantityOnHand) : 0;
}

QCoro::Task<void> PocketBaseService::_validateBranchStockForItems(QString businessId, QString branchId,
                                                                  SaleLines lines) {
    // This only checks and reserves nothing. Other devices may sell between this check and the
    // sale, which is why deductStockForSale looks at the stock again. The first line that fails
    // ends the check.
    for (const QJsonObject& line : lines) {
        const QString itemId = line.value(QStringLiteral("item_id")).toString();
        const QString name = lineName(line);
        // A quantity that is missing or not a whole number becomes 0 and is refused by the next
        // test.
        const qint64 quantity = line.value(QStringLiteral("quantity")).toInteger(0);
        if (quantity < 1) throw AppException(QStringLiteral("Invalid quantity for ") + name);

        const qint64 available = co_await getStockForBranch(businessId, itemId, branchId);
        if (available < quantity) {
            // The branch name is needed only for the message, so it is fetched once a shortage is
            // certain.
            const QString branchName = co_await branchNameOf(businessId, branchId);
            throw StockShortage(name, branchName, available, quantity);
        }
    }
}

QCoro::Task<BackendRecord> PocketBaseService::_resolveItemRecord(QString businessId, QString itemId,
                                                                 QString itemName) {
    co_await ensureSignedIn();
    // Tries three sources in turn: the id, the name on the server, then the name among the cached
    // items. Failures other than an ended session move on to the next source, and blank input
    // skips the steps that need it.
    const QString id = itemId.trimmed();
    if (!id.isEmpty()) {
        try {
            co_return co_await m_pb->getOne(Collections::items, id);
        } catch (const SessionEnded&) {
            throw;  // nothing can be looked up until someone signs in again
        } catch (...) {
            qWarning().noquote() << QStringLiteral("⚠️ Item %1 not found by id: %2")
                                        .arg(id, errorText(std::current_exception()));
        }
    }

    const QString name = itemName.trimmed();
    if (!name.isEmpty()) {
        try {
            const ResultList page = co_await m_pb->getList(
                Collections::items, ListOptions(1, 1, itemByNameFilter(businessId, name)));
            if (!page.items.isEmpty()) co_return page.items.first();
            qWarning().noquote() << QStringLiteral("⚠️ No item named \"%1\" on the server").arg(name);
        } catch (const SessionEnded&) {
            throw;
        } catch (...) {
            qWarning().noquote() << QStringLiteral("⚠️ Item lookup by name failed: ") +
                                        errorText(std::current_exception());
        }
        // Reached both when the server knows no such name and when it could not be asked, so a
        // cached item can still stand in while the connection is down.
        if (std::optional<BackendRecord> cached = _findCachedItemByName(businessId, name)) co_return *cached;
    }

    throw AppException(QStringLiteral("Could not resolve item record for \"%1\" (%2)").arg(itemName, itemId));
}

std::optional<BackendRecord> PocketBaseService::_findCachedItemByName(const QString& businessId,
                                                                      const QString& name) const {
    const QString sought = name.trimmed();
    if (sought.isEmpty()) return std::nullopt;
    QList<BackendRecord> cached;
    try {
        // An unreadable cache counts as no match, which leaves _resolveItemRecord to report the
        // item as unresolved.
        cached = _getCachedItems(businessId);
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("⚠️ Item cache unreadable: ") + errorText(error);
        return std::nullopt;
    }
    // Exact spelling is searched through the whole list before case is ignored. With "Cola" and
    // "cola" cached in that order, seeking "cola" gives the second, not the first.
    for (const BackendRecord& record : cached)
        if (record.getString(QStringLiteral("name")).trimmed() == sought) return record;
    const QString soughtLower = sought.toLower();
    for (const BackendRecord& record : cached)
        if (record.getString(QStringLiteral("name")).trimmed().toLower() == soughtLower) return record;
    return std::nullopt;
}

QCoro::Task<bool> PocketBaseService::deductStockForSale(QString branchId, QString businessId, QString itemId,
                                                        qint64 quantity, QString reference, QString userId) {
    co_await ensureSignedIn();
    BackendClient& client = *m_pb;

    const std::optional<BackendRecord> stockRecord =
        co_await findOrSeedStockRecord(*this, client, businessId, itemId, branchId);
    const qint64 available = stockRecord ? stockRecord->getInt(kQuantityOnHand) : 0;
    // This early test avoids a change that would have to be undone, but the quantity may already
    // be out of date. The result of takeOff is what decides.
    if (!stockRecord || available < quantity) {
        logInsufficient(available, quantity);
        co_return false;
    }
    // For a sale of 4 with 10 on hand, the branch record goes to 6, stock_qty drops by 4 and the
    // ledger gets -4. False is returned only where nothing stays taken off.
    const std::optional<qint64> left =
        co_await takeOff(client, Collections::stock, stockRecord->id(), kQuantityOnHand, quantity);
    if (!left) {
        logInsufficient(available, quantity);
        co_return false;
    }
    // Without batches the item's total follows in a request of its own.
    const Outcome<BackendRecord> total =
        co_await attempt(client.update(Collections::items, itemId, fieldChange(kStockQty, -quantity)));
    // The branch record has already changed by now, so a failure of the item's total is logged and
    // the sale goes on.
    if (!total)
        qWarning().noquote() << QStringLiteral("⚠️ Item stock update failed: ") + total.errorText();

    const std::optional<BackendRecord> period = co_await getOpenStockPeriod(businessId, branchId);
    std::optional<QString> periodId;
    if (period) periodId = period->id();
    co_await _writeLedger(QStringLiteral("sale"), branchId, businessId, -quantity, itemId, reference,
                          periodId, userId);
    co_return true;
}

QCoro::Task<std::optional<BackendRecord>> PocketBaseService::getOpenStockPeriod(QString businessId,
                                                                                QString branchId) {
    try {
        co_await ensureSignedIn();
        // Sorted newest first, so if several periods are open the latest one is used. Failures, an
        // ended session included, are logged and give none.
        const ResultList page = co_await m_pb->getList(
            Collections::stockPeriods,
            ListOptions(1, 1, openPeriodFilter(businessId, branchId), QStringLiteral("-created")));
        if (!page.items.isEmpty()) co_return page.items.first();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Error checking open stock period: ") +
                                    errorText(std::current_exception());
    }
    co_return std::nullopt;
}

QCoro::Task<void> PocketBaseService::_writeLedger(QString actionType, QString branchId, QString businessId,
                                                  qint64 quantityDelta, QString itemId, QString reference,
                                                  std::optional<QString> stockPeriodId, QString userId) {
    co_await ensureSignedIn();
    QString itemName;
    try {
        // The name is copied into the entry. If it cannot be read, the entry is still written with
        // an empty name, whereas a failure of the create below does reach the caller.
        itemName = (co_await m_pb->getOne(Collections::items, itemId)).getString(QStringLiteral("name"));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("⚠️ Could not read item name for ledger: ") +
                                    errorText(std::current_exception());
    }
    co_await m_pb->create(Collections::stockLedger,
                          ledgerBody(actionType, branchId, businessId, quantityDelta, itemId, reference,
                                     stockPeriodId, userId, itemName));
    qInfo().noquote()
        << QStringLiteral("✅ Ledger entry created: %1, delta: %2").arg(actionType).arg(quantityDelta);
}
