/*
 * Creates purchase orders and their suppliers, lists them, and receives them into a branch's
 * stock. The order record joins the two halves: the lines stored in its "items" on creation are
 * read back by orderLines when it is received. receivePurchaseOrder checks the status, then tries
 * _receiveOrderInOneBatch; when that gives no value it applies the lines one by one and marks the
 * order received last. Both routes take their ledger ids from receiptReference and lineLedgerId,
 * so one recognises what the other recorded. The audit entry travels inside the batch on the first
 * route and follows the order's update on the second.
 */
#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"
#include "core/errors/app_exception.h"
#include "core/services/stock_batch.h"

#include <QDebug>

using namespace Qt::StringLiterals;

// Receiving adds each line of an order once. Every line's ledger entry has an id derived from the
// order and the line's position. On a server that applies batches the lines, the items' totals and
// the order's "received" are one transaction: a second sending is refused by those ids and finds
// the order received. Otherwise each line claims its movement under that id (see
// pocketbase_service_stock_movements.cpp), so a second press, a retry after a failure part-way or
// another device receiving the same order adds only the lines nobody added yet.

namespace {

// getPurchaseOrders reads a single page of this size, so a business with 130 orders is given its
// newest 100.
constexpr int kOrdersPageSize = 100;

QJsonObject orderBody(const std::optional<QString>& branchId, const QString& businessId,
                      const QDateTime& expectedDeliveryDate, const QJsonArray& lines,
                      const QDateTime& orderDate, const QString& supplierId) {
    // The lines are stored as the caller gave them, and orderLines later looks for "item_id" and
    // "quantity" in each. A new order starts as "pending" and stays so until receivedBody is
    // written over it.
    QJsonObject body{
        {u"business_id"_s, businessId},
        {u"supplier_id"_s, supplierId},
        {u"order_date"_s, PocketBaseService::localDateTimeText(orderDate)},
        {u"expected_delivery_date"_s, PocketBaseService::localDateTimeText(expectedDeliveryDate)},
        {u"items"_s, lines},
        {u"status"_s, u"pending"_s}};
    // An absent branch and an empty one are treated alike: the field is left out of the body
    // instead of being sent empty.
    if (branchId && !branchId->isEmpty()) body.insert(QStringLiteral("branch_id"), *branchId);
    return body;
}

// Both receiving routes send this body, so a received order carries the same three fields
// whichever route it took.
QJsonObject receivedBody(const QString& userId) {
    return QJsonObject{{u"status"_s, u"received"_s},
                       {u"received_by"_s, userId},
                       {u"received_at"_s, PocketBaseService::localDateTimeText()}};
}

QJsonObject supplierBody(const QString& businessId, const QString& name) {
    return QJsonObject{{u"business_id"_s, businessId}, {u"supplier_name"_s, name}};
}

// The business is part of the condition because two businesses may each have a supplier of the
// same name. The name is compared as given, so the caller trims it first.
QString supplierFilter(const QString& businessId, const QString& name) {
    return PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId) +
           QStringLiteral(" && ") + PocketBaseService::filterEquals(QStringLiteral("supplier_name"), name);
}

// The text must stay the one receivedBody writes. The check before receiving and the recovery
// after a failed batch both rest on it.
bool isReceived(const BackendRecord& order) {
    return order.getString(QStringLiteral("status")) == QLatin1String("received");
}

// Order "abc" gives "po_abc_receive". The text holds nothing that changes between attempts, such
// as a time or a user. A different format would give new ids to lines already added, and a receipt
// that stopped half-way would add them a second time when repeated.
QString receiptReference(const QString& orderId) {
    return QStringLiteral("po_") + orderId + QStringLiteral("_receive");
}

// The ledger entry of one line, the same on every path and every attempt.
QString lineLedgerId(const QString& reference, qsizetype index) {
    return PocketBaseService::derivedRecordId(QStringLiteral("%1_%2").arg(reference).arg(index));
}

// A line that adds stock: its position in the order, its item and a quantity above 0.
struct OrderLine {
    // The position in the order's stored "items", not in the filtered list, so a skipped line does
    // not shift the ids of those after it.
    qsizetype index = 0;
    QString itemId;
    qint64 quantity = 0;
};

// Lines of A with 5, B with 0 and C with 3 come back as A at index 0 and C at index 2. The result
// depends only on the order record, so a repeated receipt of the same order sees the same lines
// and indexes.
QList<OrderLine> orderLines(const BackendRecord& order) {
    QList<OrderLine> lines;
    const QJsonArray items = order.getList(QStringLiteral("items"));
    for (qsizetype index = 0; index < items.size(); ++index) {
        const QJsonObject line = items.at(index).toObject();
        const QString itemId = line.value(QStringLiteral("item_id")).toString();
        // A quantity that is missing, is text or has a fraction reads as 0 and is dropped by the
        // next check.
        const qint64 quantity = line.value(QStringLiteral("quantity")).toInteger(0);
        // A dropped line does not hold up the receipt: an order with no usable line at all is
        // still marked received, without any stock change.
        if (!itemId.isEmpty() && quantity > 0) lines.append(OrderLine{index, itemId, quantity});
    }
    return lines;
}

// What the requests of one receipt have in common, gathered beforehand so that receiptRequests
// only builds and makes no server call itself.
struct Receipt {
    QString orderId;
    QString businessId;
    QString branchId;
    QString userId;
    // Absent when the branch has no open stock period.
    std::optional<QString> periodId;
};

// Every line's stock increase with its "restock" entry, each item's total, and the order marked
// received, in that order.
QList<BatchRequest> receiptRequests(const Receipt& receipt, const QList<OrderLine>& lines,
                                    const QHash<QString, BackendRecord>& items,
                                    const QHash<QString, QString>& stockIds) {
    // The same text goes into each ledger entry as its reference and into the derivation of the
    // entry's id.
    const QString reference = receiptReference(receipt.orderId);
    QList<BatchRequest> requests;
    // Items in the order they first appear. A QHash has no dependable iteration order, so the
    // totals are written out by this list and not by walking `added`.
    QStringList itemOrder;
    QHash<QString, qint64> added;
    for (const OrderLine& line : lines) {
        // Needs a stock id for each line's item: value() would give an empty id for a missing one,
        // so _receiveOrderInOneBatch fills the map first. An item on two lines, with 5 and 3, gets
        // two increases and two entries here, but a single total change of 8 below.
        requests.append(
            BatchRequest(QStringLiteral("PATCH"),
                         BackendClient::recordUrl(Collections::stock, stockIds.value(line.itemId)),
                         StockBatch::quantityChange(QStringLiteral("quantity_on_hand"), line.quantity)));
        const QString itemName = items.value(line.itemId).getString(QStringLiteral("name"));
        requests.append(BatchRequest(
            QStringLiteral("POST"), BackendClient::recordsUrl(Collections::stockLedger),
            StockBatch::ledgerEntryBody({lineLedgerId(reference, line.index), receipt.businessId, line.itemId,
                                         receipt.branchId, line.quantity, QStringLiteral("restock"),
                                         reference, receipt.userId, itemName, receipt.periodId})));
        // Must be tested before the addition below, which itself puts the item into `added`.
        if (!added.contains(line.itemId)) itemOrder.append(line.itemId);
        added[line.itemId] += line.quantity;
    }
    for (const QString& itemId : std::as_const(itemOrder))
        requests.append(StockBatch::itemTotalChange(itemId, added.value(itemId)));
    // Stays last, because the caller takes the position of the last request as the one whose
    // answer is the received order.
    requests.append(BatchRequest(QStringLiteral("PATCH"),
                                 BackendClient::recordUrl(Collections::purchaseOrders, receipt.orderId),
                                 receivedBody(receipt.userId)));
    return requests;
}

// An order's lines by item name, and its cost when the lines carry unit costs.
QJsonObject orderDetails(const QString& orderId, const QJsonArray& lines,
                         const QHash<QString, QString>& names) {
    // Walks the lines as stored, including those orderLines would skip. An item without a known
    // name is listed with an empty one.
    QJsonArray named;
    double cost = 0;
    for (const QJsonValue& value : lines) {
        const QJsonObject line = value.toObject();
        const QString itemId = line.value(u"item_id"_s).toString();
        const qint64 quantity = line.value(u"quantity"_s).toInteger(0);
        named.append(QJsonObject{
            {u"item_id"_s, itemId}, {u"item_name"_s, names.value(itemId)}, {u"quantity"_s, quantity}});
        // A line without a unit cost adds 0: 10 pieces at 2.5 and 4 pieces without a cost make 25.
        cost += double(quantity) * line.value(u"unitCost"_s).toDouble();
    }
    return QJsonObject{{u"order_id"_s, orderId}, {u"lines"_s, named}, {u"total_cost"_s, cost}};
}

// What a receipt added at which branch.
QJsonObject receiptDetails(const BackendRecord& order, const QString& branchId, const QString& branchName,
                           const QHash<QString, QString>& names) {
    QJsonObject details = orderDetails(order.id(), order.getList(u"items"_s), names);
    // orderDetails always puts a cost in; the receipt's entry tells quantities and place, so it is
    // taken out again.
    details.remove(u"total_cost"_s);
    details.insert(u"branch_id"_s, branchId);
    details.insert(u"branch_name"_s, branchName);
    return details;
}

QHash<QString, QString> namesOf(const QHash<QString, BackendRecord>& items) {
    QHash<QString, QString> names;
    for (auto it = items.begin(); it != items.end(); ++it) names.insert(it.key(), it->getString(u"name"_s));
    return names;
}

}  // namespace

// Looks the supplier up by its trimmed name first, so " Acme " and "Acme" lead to the same record,
// and creates one only when nothing is found.
QCoro::Task<QString> PocketBaseService::supplierIdFor(QString businessId, QString supplierName) {
    co_await ensureSignedIn();
    const QString name = supplierName.trimmed();
    // One row is enough, as only the first match's id is used.
    const ResultList found =
        co_await m_pb->getList(Collections::suppliers, ListOptions(1, 1, supplierFilter(businessId, name)));
    if (!found.items.isEmpty()) co_return found.items.first().id();
    // Two orders naming a new supplier at the same moment make one supplier: its id follows from
    // the business and the name.
    const BackendRecord created =
        co_await _createOnce(*m_pb, Collections::suppliers,
                             derivedRecordId(QStringLiteral("supplier|%1|%2").arg(businessId, name)),
                             supplierBody(businessId, name));
    co_return created.id();
}

// The items are resolved before anything is written, so a failure there leaves no order behind.
// The order is stored next, and the supplier and branch names are read only afterwards, for the
// audit entry.
QCoro::Task<BackendRecord> PocketBaseService::createPurchaseOrder(std::optional<QString> branchId,
                                                                  QString businessId,
                                                                  QDateTime expectedDeliveryDate,
                                                                  QJsonArray lines, QDateTime orderDate,
                                                                  QString supplierId, QString recordId) {
    co_await ensureSignedIn();
    QHash<QString, QString> names;
    for (const QJsonValue& line : std::as_const(lines)) {
        const QJsonObject fields = line.toObject();
        const BackendRecord item =
            co_await _resolveItemRecord(businessId, fields.value(QStringLiteral("item_id")).toString(),
                                        fields.value(QStringLiteral("name")).toString());
        names.insert(fields.value(QStringLiteral("item_id")).toString(),
                     item.getString(QStringLiteral("name")));
    }
    // A caller that passes its own id and repeats the call creates under that same id. An empty id
    // is replaced here, and the final one also goes into the audit entry.
    if (recordId.isEmpty()) recordId = newRecordId();
    const BackendRecord order = co_await _createOnce(
        *m_pb, Collections::purchaseOrders, recordId,
        orderBody(branchId, businessId, expectedDeliveryDate, lines, orderDate, supplierId));

    QJsonObject details = orderDetails(recordId, lines, names);
    // The order is already stored at this point, so an unreadable supplier must not fail the call:
    // the audit entry then carries the supplier's id without a name.
    const Outcome<BackendRecord> supplier =
        co_await attempt(m_pb->getOne(Collections::suppliers, supplierId));
    details.insert(QStringLiteral("supplier_id"), supplierId);
    if (supplier)
        details.insert(QStringLiteral("supplier_name"), supplier->getString(QStringLiteral("supplier_name")));
    if (branchId && !branchId->isEmpty()) {
        const QString branchName = co_await branchNameOf(businessId, *branchId);
        details.insert(QStringLiteral("branch_id"), *branchId);
        details.insert(QStringLiteral("branch_name"), branchName);
    }
    co_await _auditChange(AuditAction::purchaseOrderCreated, details, recordId);
    co_return order;
}

QCoro::Task<QList<BackendRecord>> PocketBaseService::getPurchaseOrders(QString businessId) {
    co_await ensureSignedIn();
    const ResultList page = co_await m_pb->getList(
        Collections::purchaseOrders,
        ListOptions(1, kOrdersPageSize, filterEquals(QStringLiteral("business_id"), businessId),
                    QStringLiteral("-created")));
    co_return page.items;
}

// Reads the full list, not one page, so the map can name the supplier of an old order too. Keys
// are supplier ids.
QCoro::Task<QHash<QString, QString>> PocketBaseService::getSupplierNames(QString businessId) {
    co_await ensureSignedIn();
    const QList<BackendRecord> suppliers = co_await m_pb->getFullList(
        Collections::suppliers, filterEquals(QStringLiteral("business_id"), businessId));
    QHash<QString, QString> names;
    for (const BackendRecord& supplier : suppliers)
        names.insert(supplier.id(), supplier.getString(QStringLiteral("supplier_name")));
    co_return names;
}

QCoro::Task<QHash<QString, QString>> PocketBaseService::getItemNames(QStringList itemIds) {
    co_await ensureSignedIn();
    // Each id costs one request, so repeated ids are dropped first.
    itemIds.removeDuplicates();
    QHash<QString, QString> names;
    for (const QString& itemId : std::as_const(itemIds)) {
        // An item that cannot be read is left out of the map and the others are still named.
        // Callers must expect an id to be missing.
        const Outcome<BackendRecord> item = co_await attempt(m_pb->getOne(Collections::items, itemId));
        if (item) names.insert(itemId, item->getString(QStringLiteral("name")));
    }
    co_return names;
}

QCoro::Task<BackendRecord> PocketBaseService::receivePurchaseOrder(QString branchId, QString orderId,
                                                                   QString userId) {
    co_await ensureSignedIn();
    // The order is read afresh, so the check below sees a receipt recorded by another device since
    // the caller's list was loaded.
    const BackendRecord order = co_await m_pb->getOne(Collections::purchaseOrders, orderId);
    if (isReceived(order))
        throw AppException(QStringLiteral("This purchase order has already been received"));

    // While it is not yet known whether the server takes batches, one is tried. Only an empty
    // answer leads on to the line-by-line route; a failed batch throws from the call and does not
    // fall through.
    if (m_serverTakesBatches.value_or(true)) {
        const std::optional<BackendRecord> batched =
            co_await _receiveOrderInOneBatch(order, branchId, userId);
        if (batched) co_return *batched;
    }
    const QString businessId = order.getString(QStringLiteral("business_id"));
    const QString reference = receiptReference(orderId);
    // Each line is awaited before the next. If one fails, the exception leaves before the order is
    // updated, so the order can be received again and the lines already claimed are not added
    // twice.
    for (const OrderLine& line : orderLines(order))
        co_await _applyClaimedMovement(lineLedgerId(reference, line.index), QStringLiteral("restock"),
                                       branchId, businessId, line.itemId, line.quantity, reference, userId,
                                       false);
    // Comes after all the lines: an order marked received is refused at the top of this method, so
    // marking it earlier would shut out lines still to be added.
    const BackendRecord received =
        co_await m_pb->update(Collections::purchaseOrders, orderId, receivedBody(userId));
    qInfo().noquote() << QStringLiteral("✅ Purchase order received: ") + orderId;
    QStringList itemIds;
    for (const OrderLine& line : orderLines(order)) itemIds.append(line.itemId);
    // The stock has moved by now, so a failed lookup costs the audit entry its item names and
    // nothing else.
    const Outcome<QHash<QString, BackendRecord>> items = co_await attempt(_itemsById(businessId, itemIds));
    QHash<QString, QString> names;
    if (items) names = namesOf(*items);
    const QString branchName = co_await branchNameOf(businessId, branchId);
    const QJsonObject details = receiptDetails(order, branchId, branchName, names);
    co_await _auditChange(AuditAction::purchaseOrderReceived, details, orderId);
    co_return received;
}

// Gives the received order when the batch went through or the order turns out to be received
// already, and no value when batches are not available. Any other failure is thrown.
QCoro::Task<std::optional<BackendRecord>> PocketBaseService::_receiveOrderInOneBatch(BackendRecord order,
                                                                                     QString branchId,
                                                                                     QString userId) {
    BackendClient& client = *m_pb;
    const QString businessId = order.getString(QStringLiteral("business_id"));
    const QList<OrderLine> lines = orderLines(order);
    QStringList itemIds;
    for (const OrderLine& line : lines) itemIds.append(line.itemId);
    const QHash<QString, BackendRecord> items = co_await _itemsById(businessId, itemIds);
    QHash<QString, QString> stockIds;
    // Runs before the batch is built, so an item that is gone stops the receipt before any
    // quantity changes.
    for (const OrderLine& line : lines) {
        if (!items.contains(line.itemId))
            throw AppException(
                QStringLiteral("An item of this order no longer exists (%1); nothing was received")
                    .arg(line.itemId));
        // Lines with the same item share one stock record, which is fetched once.
        if (stockIds.contains(line.itemId)) continue;
        const BackendRecord stock = co_await _getOrCreateStockRecord(businessId, line.itemId, branchId);
        stockIds.insert(line.itemId, stock.id());
    }
    const std::optional<BackendRecord> period = co_await getOpenStockPeriod(businessId, branchId);
    const std::optional<QString> periodId = period ? std::optional<QString>(period->id()) : std::nullopt;

    const Receipt receipt{order.id(), businessId, branchId, userId, periodId};
    QList<BatchRequest> requests = receiptRequests(receipt, lines, items, stockIds);
    // Taken before the audit entry is appended, so it keeps pointing at the order's own request.
    // Two lines with different items make 2 increases, 2 entries, 2 totals and 1 order update: 7
    // requests, so the order's answer is at 6.
    const qsizetype orderAnswer = requests.size() - 1;
    const QString branchName = co_await branchNameOf(businessId, branchId);
    _appendAuditEntry(requests, AuditAction::purchaseOrderReceived,
                      receiptDetails(order, branchId, branchName, namesOf(items)), order.id());
    // Three outcomes are told apart below: a failure, a success holding no value, which sends the
    // caller to the line-by-line route, and a success holding one answer list.
    const Outcome<std::optional<QList<BatchAnswer>>> sent = co_await attempt(_sendStockBatch(requests));
    if (sent) {
        if (!*sent) co_return std::nullopt;
        qInfo().noquote() << QStringLiteral("✅ Purchase order received: ") + order.id();
        co_return BackendRecord::fromJson((*sent)->at(orderAnswer).body);
    }
    // Refused or unanswered: an earlier sending of this receipt (its ledger entries carry the same
    // ids) or another device may have recorded it, in which case the order now reads "received".
    const Outcome<BackendRecord> now =
        co_await attempt(client.getOne(Collections::purchaseOrders, order.id()));
    // Treated as success, so a receipt whose answer was lost on the way does not show the user an
    // error for stock that was added.
    if (now && isReceived(*now)) {
        qWarning().noquote() << QStringLiteral("⚠️ Purchase order already received: ") + order.id();
        co_return *now;
    }
    // The order is not known to be received, so the caller gets the batch's own failure, not that
    // of the check just made.
    sent.rethrow();
    co_return std::nullopt;
}
