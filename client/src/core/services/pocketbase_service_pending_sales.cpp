/*
 * Keeps sales on the device until the server has answered for them, and sends the waiting ones
 * again later. sellOrQueue() writes a sale into the queue before it tries the server and removes
 * it once the sale is recorded or refused; syncPendingSales() sends what is left, one sale after
 * another in key order. m_salesInFlight, which holds the receipt numbers being sent by
 * sellOrQueue(), hides those sales from the lists and from a sync. Entries are found by business
 * and receipt number, and pendingSalesChanged() tells listeners to read the queue again.
 */
#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"
#include "core/backend/backend_error.h"
#include "core/errors/app_exception.h"
#include "core/errors/error_text.h"
#include "core/errors/session_ended.h"
#include "core/services/report_dates.h"
#include "core/store/box_error.h"
#include "core/store/box_store.h"

#include <QDateTime>
#include <QDebug>

// The queue of sales made while offline: one map per sale in the pending_sales box, under the
// integer key the box assigns, so the box's key order is the order of queueing.

namespace {

const QString kAuthBox = QStringLiteral("auth");
const QString kExpiredItemsError = QStringLiteral("Expired items detected");
// Holds the reason a queued sale was not recorded. A freshly queued sale lacks this key, and a
// sale that carries it is still tried at the next sync.
const QString kSyncError = QStringLiteral("sync_error");

// Missing text becomes empty and a missing number 0. The quantity is stored as a 64-bit integer,
// while the price stays a double.
QVariantMap queuedLine(const QJsonObject& line) {
    return QVariantMap{{QStringLiteral("item_id"), line.value(QStringLiteral("item_id")).toString()},
                       {QStringLiteral("name"), line.value(QStringLiteral("name")).toString()},
                       {QStringLiteral("quantity"), line.value(QStringLiteral("quantity")).toInteger(0)},
                       {QStringLiteral("price"), line.value(QStringLiteral("price")).toDouble()}};
}

// The keys written here are the ones queuedSaleRequest(), pendingSales() and queuedSales() read
// back, so a renamed key would make entries already in the box unreadable. An absent payment
// reference is stored as an explicit null, which the reader accepts as "none".
QVariantMap queuedSale(const SaleRequest& sale) {
    QVariantList lines;
    for (const QJsonObject& line : sale.items) lines.append(queuedLine(line));
    return QVariantMap{
        {QStringLiteral("id"), QString::number(QDateTime::currentMSecsSinceEpoch())},
        {QStringLiteral("businessId"), sale.businessId},
        {QStringLiteral("branchId"), sale.branchId},
        {QStringLiteral("userId"), sale.userId},
        {QStringLiteral("userEmail"), sale.userEmail},
        {QStringLiteral("items"), lines},
        {QStringLiteral("totalAmount"), sale.totalAmount},
        {QStringLiteral("paymentMethod"), sale.paymentMethod},
        {QStringLiteral("paymentReference"),
         sale.paymentReference ? QVariant(*sale.paymentReference) : QVariant::fromValue(nullptr)},
        {QStringLiteral("receiptNo"), sale.receiptNo},
        {QStringLiteral("createdAt"), PocketBaseService::localDateTimeText()}};
}

// A queued entry this version cannot read (left by another version, or damaged): not the
// server's refusal, so nothing is written onto it.
class MalformedEntry : public AppException {
public:
    using AppException::AppException;
};

// Builds the exception and leaves the throw to the caller, so the point where control leaves stays
// visible there.
MalformedEntry wrongKind(const QString& key, const QString& receiptNo) {
    return MalformedEntry(QStringLiteral("Pending sale %1 has no valid %2").arg(receiptNo, key));
}

// The stored type is checked before conversion, because QVariant::toString() would turn a missing
// value into empty text and the sale would go out with a blank field. Text that is present but
// empty passes.
QString requiredText(const QVariantMap& value, const QString& key, const QString& receiptNo) {
    const QVariant field = value.value(key);
    if (field.typeId() != QMetaType::QString) throw wrongKind(key, receiptNo);
    return field.toString();
}

// Covers the two number types queuedSale() puts into an entry: double for amounts, 64-bit integer
// for quantities. A number kept as text is refused.
bool isNumber(const QVariant& value) {
    return value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong;
}

// The queued lines, reduced to item_id, name, quantity and price (a missing one is null).
SaleLines queuedLines(const QVariantMap& value, const QString& receiptNo) {
    // A list of the wrong type, or a single element that is not a map, rejects the whole sale, so
    // a sale is not sent with some of its lines dropped. An empty list passes.
    const QVariant items = value.value(QStringLiteral("items"));
    if (items.typeId() != QMetaType::QVariantList) throw wrongKind(QStringLiteral("items"), receiptNo);
    SaleLines lines;
    for (const QVariant& element : items.toList()) {
        if (element.typeId() != QMetaType::QVariantMap) throw wrongKind(QStringLiteral("items"), receiptNo);
        const QVariantMap line = element.toMap();
        QJsonObject reduced;
        for (const char* key : {"item_id", "name", "quantity", "price"})
            reduced.insert(QLatin1String(key), QJsonValue::fromVariant(line.value(QLatin1String(key))));
        lines.append(reduced);
    }
    return lines;
}

// The sale as queued. Throws AppException for a value of the wrong kind.
SaleRequest queuedSaleRequest(const QVariantMap& value, const QString& receiptNo) {
    // An empty branch is refused like a missing one, unlike the fields that go through
    // requiredText().
    const QVariant branch = value.value(QStringLiteral("branchId"));
    if (branch.typeId() != QMetaType::QString || branch.toString().isEmpty())
        throw MalformedEntry(QStringLiteral("Missing branchId for pending sale ") + receiptNo);

    const QVariant total = value.value(QStringLiteral("totalAmount"));
    if (!isNumber(total)) throw wrongKind(QStringLiteral("totalAmount"), receiptNo);

    // There are three cases: text is taken as the reference, a missing or null value means there
    // is none, and any other type marks the entry as malformed.
    std::optional<QString> reference;
    const QVariant referenceValue = value.value(QStringLiteral("paymentReference"));
    if (referenceValue.typeId() == QMetaType::QString)
        reference = referenceValue.toString();
    else if (referenceValue.isValid() && referenceValue.typeId() != QMetaType::Nullptr)
        throw wrongKind(QStringLiteral("paymentReference"), receiptNo);

    SaleRequest sale(branch.toString(), requiredText(value, QStringLiteral("businessId"), receiptNo),
                     queuedLines(value, receiptNo),
                     requiredText(value, QStringLiteral("paymentMethod"), receiptNo), reference,
                     total.toDouble(), receiptNo, requiredText(value, QStringLiteral("userEmail"), receiptNo),
                     requiredText(value, QStringLiteral("userId"), receiptNo));
    // The sale was made when it was queued (the queue keeps that moment in local time).
    const QDateTime queuedAt =
        QDateTime::fromString(value.value(QStringLiteral("createdAt")).toString(), Qt::ISODateWithMs);
    // An unreadable createdAt does not hold the sale back: soldAt then keeps whatever the
    // SaleRequest constructor gave it.
    if (queuedAt.isValid()) sale.soldAt = ReportDates::serverDateText(queuedAt);
    return sale;
}

// An item's expiry date from its custom data: a date alone means local midnight of that day.
std::optional<QDateTime> expiryDateOf(const BackendRecord& item) {
    const QJsonValue expiry = item.getMap(QStringLiteral("custom_data")).value(QStringLiteral("expiry_date"));
    if (!expiry.isString()) return std::nullopt;
    QString text = expiry.toString().trimmed();
    // ISO parsing expects a T between date and time, so "2025-03-10 08:00:00" becomes
    // "2025-03-10T08:00:00". A text of ten characters or fewer has no such position and is left
    // alone.
    if (text.size() > 10 && text.at(10) == QLatin1Char(' ')) text[10] = QLatin1Char('T');
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (moment.isValid()) return moment;
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (day.isValid()) return day.startOfDay();
    return std::nullopt;
}

// Looks up the items one by one and stops at the first expired one. The lines are taken by value
// because the coroutine is suspended during each request and must own what it loops over.
QCoro::Task<bool> hasExpiredLine(PocketBaseService& service, SaleLines lines) {
    for (const QJsonObject& line : lines) {
        const QString itemId = line.value(QStringLiteral("item_id")).toString();
        // A line without an item id has no record to look up, so it cannot hold the sale back.
        if (itemId.isEmpty()) continue;
        std::optional<QDateTime> expiry;
        try {
            co_await service.ensureSignedIn();
            const BackendRecord item = co_await service.pb()->getOne(Collections::items, itemId);
            expiry = expiryDateOf(item);
        } catch (...) {
            qWarning().noquote() << QStringLiteral(
                                        "⚠️ Could not verify expiry for item %1 during sync: %2")
                                        .arg(itemId, errorText(std::current_exception()));
            // An item that cannot be read counts as not expired: a deleted item or a lost
            // connection must not block a sale that has already been made.
            continue;
        }
        // Compared with the moment of the sync, not of the sale. An item dated 2025-03-10 without
        // a time stands for 00:00 that day, so a sync at 09:00 on the 10th finds it expired and
        // one on the 9th does not.
        if (expiry && *expiry < QDateTime::currentDateTime()) {
            qWarning().noquote() << QStringLiteral("⚠️ Expired item detected during sync: ") +
                                        line.value(QStringLiteral("name")).toString();
            co_return true;
        }
    }
    co_return false;
}

// A missing box or category counts as not a pharmacy, and then the expiry check with its request
// per line is skipped. Letter case does not matter.
bool isPharmacy(const Box* authBox) {
    return authBox && authBox->get(QStringLiteral("businessCategory")).toString().toLower() ==
                          QStringLiteral("pharmacy");
}

// Sends one entry and removes it from the queue once createSale() has returned. Failures leave as
// exceptions, which sendQueuedSales() catches and sorts. The service and the boxes are held by
// reference across the awaits, so they must outlive the run.
QCoro::Task<void> sendQueuedSale(PocketBaseService& service, Box& queue, const Box* authBox, BoxKey key,
                                 QVariantMap value) {
    const QString receiptNo = value.value(QStringLiteral("receiptNo")).toString();
    // Read before anything is sent, so malformed lines fail here without a request.
    const SaleLines lines = queuedLines(value, receiptNo);
    bool expired = false;
    if (isPharmacy(authBox)) expired = co_await hasExpiredLine(service, lines);
    if (expired) {
        // The sale stays queued with its reason, which pendingSales() lists among the refusals.
        // The coroutine then ends normally, so the caller does not treat this as a failed send and
        // does not overwrite the reason.
        value.insert(kSyncError, kExpiredItemsError);
        queue.put(key, value);
        qWarning().noquote()
            << QStringLiteral("⚠️ Sync skipped for sale %1: expired items").arg(receiptNo);
        co_return;
    }
    co_await service.createSale(queuedSaleRequest(value, receiptNo));
    // The entry may have left the queue while the request was under way, for example through
    // discardQueuedSale(), so its key is looked up again.
    if (queue.containsKey(key)) queue.deleteKey(key);
    qInfo().noquote() << QStringLiteral("✅ Pending sale synced: ") + receiptNo;
    Q_EMIT service.queuedSaleRecorded(receiptNo);
}

// Whether the server answered the sale with a refusal (as opposed to no answer at all): then the
// sale was not recorded, and the reason is worth keeping for the owner.
std::optional<QString> refusalOf(const std::exception_ptr& error) {
    try {
        // Rethrowing lets the handlers below sort the error by type. They are tried in order, so
        // the specific types must stay above std::exception.
        std::rethrow_exception(error);
    } catch (const BackendError& backendError) {
        // Status 0 means no answer came: the sale may or may not be recorded, so no reason is
        // written. A status such as 400 is an answer, and its message is kept.
        if (backendError.status() == 0) return std::nullopt;
        return PocketBaseService::_formatErrorMessage(backendError);
    } catch (const MalformedEntry&) {
        return std::nullopt;
    } catch (const SessionEnded&) {
        return std::nullopt;
    } catch (const std::exception& other) {
        return PocketBaseService::_formatErrorMessage(other);
    } catch (...) {
        return std::nullopt;
    }
}

// Works through a list copied before the first send, because the box can change during the awaits.
// The in-flight set is a copy too, taken when the run starts: sales being sent by sellOrQueue() at
// that moment are left to it. A sale queued later waits for the next sync.
QCoro::Task<void> sendQueuedSales(PocketBaseService& service, Box& queue, const Box* authBox,
                                  QString businessId, QSet<QString> inFlight) {
    // Every seller's sales go, whoever is signed in: each keeps its own seller and audit entry.
    QList<std::pair<BoxKey, QVariantMap>> entries;
    for (const BoxKey& key : queue.keys()) {
        const QVariantMap value = queue.get(key).toMap();
        if (value.value(QStringLiteral("businessId")).toString() == businessId &&
            !inFlight.contains(value.value(QStringLiteral("receiptNo")).toString()))
            entries.append({key, value});
    }
    if (!entries.isEmpty())
        qInfo().noquote() << QStringLiteral("🔄 Syncing %1 pending sale(s)").arg(entries.size());

    // Whether the server answers is found out by sending: a device that reports no network may
    // still reach a server on the same machine or cable.
    for (const auto& [key, value] : entries) {
        // attempt() turns an exception into an outcome, so one failed sale does not keep those
        // after it from being sent.
        const Outcome<void> sent = co_await attempt(sendQueuedSale(service, queue, authBox, key, value));
        if (!sent) {
            const QString receiptNo = value.value(QStringLiteral("receiptNo")).toString();
            qWarning().noquote()
                << QStringLiteral("❌ Failed to sync pending sale %1: %2").arg(receiptNo, sent.errorText());
            const std::optional<QString> refusal = refusalOf(sent.error);
            // Without this check, writing the reason would bring back an entry that was removed
            // while its sale was being sent.
            if (refusal && queue.containsKey(key)) {
                QVariantMap refused = value;
                refused.insert(kSyncError, *refusal);
                queue.put(key, refused);
            }
        }
        // Sent for failures as well, since a newly stored reason changes what the lists show.
        Q_EMIT service.pendingSalesChanged();
    }
}

// Returns the first match in key order, so of two entries with the same receipt number the older
// is found. The business is compared as well, because one box holds the sales of all businesses
// used on the device.
std::optional<BoxKey> queuedKeyOf(const Box& queue, const QString& businessId, const QString& receiptNo) {
    for (const BoxKey& key : queue.keys()) {
        const QVariantMap value = queue.get(key).toMap();
        if (value.value(QStringLiteral("businessId")).toString() == businessId &&
            value.value(QStringLiteral("receiptNo")).toString() == receiptNo)
            return key;
    }
    return std::nullopt;
}

// The entry's user is the person discarding the sale, while the details keep the seller's email
// from the queue. Together with the lines and the total they preserve what the deleted entry held.
// A sale without a stored reason gets a null sync_error.
QJsonObject discardAuditEntry(const QVariantMap& sale, const QString& userEmail, const QString& userId) {
    QJsonObject details;
    for (const char* key : {"receiptNo", "totalAmount", "userEmail", "createdAt", "sync_error"})
        details.insert(QLatin1String(key), QJsonValue::fromVariant(sale.value(QLatin1String(key))));
    details.insert(QStringLiteral("items"), QJsonValue::fromVariant(sale.value(QStringLiteral("items"))));
    return QJsonObject{{QStringLiteral("business_id"), sale.value(QStringLiteral("businessId")).toString()},
                       {QStringLiteral("user"), userId},
                       {QStringLiteral("user_email"), userEmail},
                       {QStringLiteral("action"), AuditAction::queuedSaleDiscarded},
                       {QStringLiteral("details"), details}};
}

}  // namespace

// Nothing is awaited here; the closing co_return is what makes this a coroutine. The exception for
// a missing store therefore reaches the caller through the task, where sellOrQueue() catches it
// with attempt().
QCoro::Task<void> PocketBaseService::queueSale(SaleRequest sale) {
    if (!m_store)
        throw AppException(QStringLiteral("The local store is not available; the sale cannot be queued"));
    Box& queue = m_store->openBox(kPendingSalesBox);
    queue.add(queuedSale(sale));
    qInfo().noquote() << QStringLiteral("📦 Sale queued for sync: ") + sale.receiptNo;
    Q_EMIT pendingSalesChanged();
    co_return;
}

// An empty userId counts the sales of every seller of the business. Without a store or a queue box
// the result is empty, not an error.
PocketBaseService::PendingSales PocketBaseService::pendingSales(const QString& businessId,
                                                                const QString& userId) const {
    PendingSales pending;
    const Box* queue = m_store ? m_store->box(kPendingSalesBox) : nullptr;
    if (!queue) return pending;
    for (const BoxKey& key : queue->keys()) {
        const QVariantMap value = queue->get(key).toMap();
        if (value.value(QStringLiteral("businessId")).toString() != businessId) continue;
        if (!userId.isEmpty() && value.value(QStringLiteral("userId")).toString() != userId) continue;
        const QString receiptNo = value.value(QStringLiteral("receiptNo")).toString();
        if (m_salesInFlight.contains(receiptNo)) continue;
        // Keys come in order of queueing, so the first entry that passes the filters is the
        // oldest. The count is tested before it is raised: 0 for the first entry, 1 for the
        // second.
        if (pending.count++ == 0) {
            pending.oldestReceiptNo = receiptNo;
            pending.oldestQueuedAt = value.value(QStringLiteral("createdAt")).toString();
        }
        const QString refusal = value.value(kSyncError).toString();
        if (!refusal.isEmpty()) pending.refusals.append(receiptNo + QStringLiteral(": ") + refusal);
    }
    return pending;
}

QList<PocketBaseService::QueuedSale> PocketBaseService::queuedSales(const QString& businessId) const {
    QList<QueuedSale> sales;
    const Box* queue = m_store ? m_store->box(kPendingSalesBox) : nullptr;
    if (!queue) return sales;
    for (const BoxKey& key : queue->keys()) {
        const QVariantMap value = queue->get(key).toMap();
        const QString receiptNo = value.value(QStringLiteral("receiptNo")).toString();
        if (value.value(QStringLiteral("businessId")).toString() != businessId ||
            m_salesInFlight.contains(receiptNo))
            continue;
        // A stored null reads as empty text here, so both a null and an empty reference are
        // reported as none.
        const QString reference = value.value(QStringLiteral("paymentReference")).toString();
        sales.append({receiptNo, value.value(QStringLiteral("userEmail")).toString(),
                      value.value(QStringLiteral("totalAmount")).toDouble(),
                      value.value(QStringLiteral("createdAt")).toString(), value.value(kSyncError).toString(),
                      value.value(QStringLiteral("paymentMethod")).toString(),
                      reference.isEmpty() ? std::nullopt : std::optional<QString>(reference),
                      ReceiptPrinter::linesOf(
                          QJsonArray::fromVariantList(value.value(QStringLiteral("items")).toList()))});
    }
    return sales;
}

// Does nothing when there is no queue or no such sale, so a repeated discard is harmless and
// writes no second audit entry.
QCoro::Task<void> PocketBaseService::discardQueuedSale(QString businessId, QString receiptNo,
                                                       QString userEmail, QString userId) {
    Box* queue = m_store ? m_store->box(kPendingSalesBox) : nullptr;
    if (!queue) co_return;
    const std::optional<BoxKey> key = queuedKeyOf(*queue, businessId, receiptNo);
    if (!key) co_return;
    const QVariantMap value = queue->get(*key).toMap();
    co_await ensureSignedIn();
    const QJsonObject entry = discardAuditEntry(value, userEmail, userId);
    // The audit entry goes first: if it cannot be written, the exception leaves the sale in the
    // queue. Deleting first could lose the sale without a trace.
    co_await m_pb->create(Collections::auditLogs, entry);
    queue->deleteKey(*key);
    qInfo().noquote() << QStringLiteral("🗑️ Queued sale discarded: ") + receiptNo;
    Q_EMIT pendingSalesChanged();
}

// Returns Recorded with the server's record, or an empty result when the sale waits in the queue.
// It throws when the server refused the sale, or when the sale was neither queued nor answered
// for. Each path takes the receipt number out of m_salesInFlight again; left in, it would hide the
// sale from the lists and from later syncs.
QCoro::Task<PocketBaseService::SaleResult> PocketBaseService::sellOrQueue(SaleRequest sale, bool tryServer) {
    // Left out of the waiting count while it is sent, so a sale recorded at once never shows as waiting.
    m_salesInFlight.insert(sale.receiptNo);
    // Queued before it is sent, so the sale is still on the device if the app ends or the answer
    // is lost during the request.
    const Outcome<void> queued = co_await attempt(queueSale(sale));
    if (!queued) {
        m_salesInFlight.remove(sale.receiptNo);
        // Without its safety copy the sale can still be recorded while the server answers.
        if (!tryServer) queued.rethrow();
        qWarning().noquote() << QStringLiteral(
                                    "⚠️ Sale not written into the queue, sending it anyway: ") +
                                    queued.errorText();
    }
    if (!tryServer) {
        m_salesInFlight.remove(sale.receiptNo);
        Q_EMIT pendingSalesChanged();
        co_return SaleResult{};
    }

    Outcome<BackendRecord> created = co_await attempt(createSale(sale));
    // Without an answer the sale may or may not be on the server: asking again finds it by its
    // receipt number, or records it, if the server answers now.
    if (!created && isNoAnswer(created.error)) created = co_await attempt(createSale(sale));
    // No await lies between here and the signal below, so listeners read the queue after a settled
    // sale's copy has been taken out and do not see it as waiting for a moment.
    m_salesInFlight.remove(sale.receiptNo);

    // Neither without an answer nor without a session was the sale refused: it stays queued.
    const bool settled = created.ok() || (!isNoAnswer(created.error) && !created.errorAs<SessionEnded>());
    // A recorded sale and a refused one both leave the queue, the refused one because the caller
    // gets its error below. With no answer or an ended session the copy stays for
    // syncPendingSales().
    if (settled && queued) {
        Box* queue = m_store->box(kPendingSalesBox);
        if (const std::optional<BoxKey> key = queuedKeyOf(*queue, sale.businessId, sale.receiptNo)) {
            try {
                queue->deleteKey(*key);
            } catch (const BoxError& error) {
                // Sent again later, it is found recorded then.
                qWarning().noquote() << QStringLiteral("⚠️ A recorded sale stays in the queue: ") +
                                            error.message();
            }
        }
    }
    Q_EMIT pendingSalesChanged();
    if (created) co_return SaleResult{SaleFate::Recorded, *created};
    if (settled) created.rethrow();
    // There was no answer and there is no copy in the queue, so nothing holds this sale. The
    // caller must hear of it and gets the queue's error.
    if (!queued) queued.rethrow();
    qWarning().noquote() << QStringLiteral("⚠️ Server unreachable, sale queued: ") + sale.receiptNo;
    co_return SaleResult{};
}

// Sales in flight are counted here, unlike in pendingSales(). Quantities add up per item across
// lines and sales: one sale of 2 and another of 3 of the same item give 5.
QHash<QString, qint64> PocketBaseService::queuedQuantities(const QString& businessId,
                                                           const QString& branchId) const {
    QHash<QString, qint64> waiting;
    const Box* queue = m_store ? m_store->box(kPendingSalesBox) : nullptr;
    if (!queue) return waiting;
    for (const BoxKey& key : queue->keys()) {
        const QVariantMap value = queue->get(key).toMap();
        if (value.value(QStringLiteral("businessId")).toString() != businessId ||
            value.value(QStringLiteral("branchId")).toString() != branchId)
            continue;
        for (const QVariant& line : value.value(QStringLiteral("items")).toList()) {
            const QVariantMap fields = line.toMap();
            waiting[fields.value(QStringLiteral("item_id")).toString()] +=
                fields.value(QStringLiteral("quantity")).toLongLong();
        }
    }
    return waiting;
}

// Sends the waiting sales of one business, with at most one run per business at a time. Failures
// are logged and not passed on, so a caller learns the outcome from the signals and the queue.
QCoro::Task<void> PocketBaseService::syncPendingSales(QString businessId) {
    Box* queue = m_store ? m_store->box(kPendingSalesBox) : nullptr;
    if (!queue) co_return;
    // The sales go out under the token of someone of their business: until one signs in they wait.
    if (!_signedInTo(businessId)) {
        qInfo().noquote() << QStringLiteral("🔄 Pending sales wait for someone of their business to sign in");
        co_return;
    }

    // Login and a connectivity change can both start a sync: the later one waits for the one under
    // way, so no queued sale is sent twice at the same time.
    const QString runKey = businessId;
    if (const std::shared_ptr<SharedRun> running = m_pendingSalesSyncs.value(runKey)) {
        qInfo().noquote() << QStringLiteral("🔄 Pending sales sync already under way; waiting for it");
        // The waiting caller starts no pass of its own afterwards; it relies on the one that just
        // ended.
        co_await SharedRun::wait(running);
        co_return;
    }
    const auto run = std::make_shared<SharedRun>();
    // Entered before the first await of the run, so a second call made while this one is suspended
    // finds it and waits.
    m_pendingSalesSyncs.insert(runKey, run);
    try {
        co_await sendQueuedSales(*this, *queue, m_store->box(kAuthBox), businessId, m_salesInFlight);
    } catch (...) {
        // Swallowing the error lets the two steps below run. Otherwise the run would stay in the
        // map, and later syncs would wait for one that never ends.
        qWarning().noquote() << QStringLiteral("❌ Pending sales sync failed: ") +
                                    errorText(std::current_exception());
    }
    // Taken out before the waiters are woken, so one that asks for a sync at once starts a new run
    // and does not find the finished one.
    m_pendingSalesSyncs.remove(runKey);
    run->finish({});
}
