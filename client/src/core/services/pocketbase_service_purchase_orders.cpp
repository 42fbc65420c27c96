#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"
#include "core/errors/app_exception.h"

#include <QDebug>

using namespace Qt::StringLiterals;

// Receiving adds each line of an order once: every line claims its movement under an id derived
// from the order and the line's position (see pocketbase_service_stock_movements.cpp), so a
// second press, a retry after a failure part-way or another device receiving the same order adds
// only the lines nobody added yet.

namespace {

constexpr int kOrdersPageSize = 100;

QJsonObject orderBody(const std::optional<QString>& branchId, const QString& businessId,
                      const QDateTime& expectedDeliveryDate, const QJsonArray& lines,
                      const QDateTime& orderDate, const QString& supplierId) {
    QJsonObject body{
        {u"business_id"_s, businessId},
        {u"supplier_id"_s, supplierId},
        {u"order_date"_s, PocketBaseService::localDateTimeText(orderDate)},
        {u"expected_delivery_date"_s, PocketBaseService::localDateTimeText(expectedDeliveryDate)},
        {u"items"_s, lines},
        {u"status"_s, u"pending"_s}};
    if (branchId && !branchId->isEmpty()) body.insert(QStringLiteral("branch_id"), *branchId);
    return body;
}

QJsonObject receivedBody(const QString& userId) {
    return QJsonObject{{u"status"_s, u"received"_s},
                       {u"received_by"_s, userId},
                       {u"received_at"_s, PocketBaseService::localDateTimeText()}};
}

QJsonObject supplierBody(const QString& businessId, const QString& name) {
    return QJsonObject{{u"business_id"_s, businessId}, {u"supplier_name"_s, name}};
}

QString supplierFilter(const QString& businessId, const QString& name) {
    return PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId) +
           QStringLiteral(" && ") + PocketBaseService::filterEquals(QStringLiteral("supplier_name"), name);
}

}  // namespace

QCoro::Task<QString> PocketBaseService::supplierIdFor(QString businessId, QString supplierName) {
    co_await ensureAdminAuth();
    const QString name = supplierName.trimmed();
    const ResultList found = co_await m_adminPb->getList(Collections::suppliers,
                                                         ListOptions(1, 1, supplierFilter(businessId, name)));
    if (!found.items.isEmpty()) co_return found.items.first().id();
    // Two orders naming a new supplier at the same moment make one supplier: its id follows from
    // the business and the name.
    const BackendRecord created =
        co_await _createOnce(*m_adminPb, Collections::suppliers,
                             derivedRecordId(QStringLiteral("supplier|%1|%2").arg(businessId, name)),
                             supplierBody(businessId, name));
    co_return created.id();
}

QCoro::Task<BackendRecord> PocketBaseService::createPurchaseOrder(std::optional<QString> branchId,
                                                                  QString businessId,
                                                                  QDateTime expectedDeliveryDate,
                                                                  QJsonArray lines, QDateTime orderDate,
                                                                  QString supplierId, QString recordId) {
    co_await ensureAdminAuth();
    for (const QJsonValue& line : std::as_const(lines)) {
        const QJsonObject fields = line.toObject();
        co_await _resolveItemRecord(businessId, fields.value(QStringLiteral("item_id")).toString(),
                                    fields.value(QStringLiteral("name")).toString());
    }
    if (recordId.isEmpty()) recordId = newRecordId();
    co_return co_await _createOnce(
        *m_adminPb, Collections::purchaseOrders, recordId,
        orderBody(branchId, businessId, expectedDeliveryDate, lines, orderDate, supplierId));
}

QCoro::Task<QList<BackendRecord>> PocketBaseService::getPurchaseOrders(QString businessId) {
    co_await ensureAdminAuth();
    const ResultList page = co_await m_adminPb->getList(
        Collections::purchaseOrders,
        ListOptions(1, kOrdersPageSize, filterEquals(QStringLiteral("business_id"), businessId),
                    QStringLiteral("-created")));
    co_return page.items;
}

QCoro::Task<QHash<QString, QString>> PocketBaseService::getSupplierNames(QString businessId) {
    co_await ensureAdminAuth();
    const QList<BackendRecord> suppliers = co_await m_adminPb->getFullList(
        Collections::suppliers, filterEquals(QStringLiteral("business_id"), businessId));
    QHash<QString, QString> names;
    for (const BackendRecord& supplier : suppliers)
        names.insert(supplier.id(), supplier.getString(QStringLiteral("supplier_name")));
    co_return names;
}

QCoro::Task<QHash<QString, QString>> PocketBaseService::getItemNames(QStringList itemIds) {
    co_await ensureAdminAuth();
    itemIds.removeDuplicates();
    QHash<QString, QString> names;
    for (const QString& itemId : std::as_const(itemIds)) {
        const Outcome<BackendRecord> item = co_await attempt(m_adminPb->getOne(Collections::items, itemId));
        if (item) names.insert(itemId, item->getString(QStringLiteral("name")));
    }
    co_return names;
}

QCoro::Task<BackendRecord> PocketBaseService::receivePurchaseOrder(QString branchId, QString orderId,
                                                                   QString userId) {
    co_await ensureAdminAuth();
    const BackendRecord order = co_await m_adminPb->getOne(Collections::purchaseOrders, orderId);
    if (order.getString(QStringLiteral("status")) == QLatin1String("received"))
        throw AppException(QStringLiteral("This purchase order has already been received"));

    const QString businessId = order.getString(QStringLiteral("business_id"));
    const QString reference = QStringLiteral("po_") + orderId + QStringLiteral("_receive");
    const QJsonArray lines = order.getList(QStringLiteral("items"));
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const QJsonObject line = lines.at(index).toObject();
        const QString itemId = line.value(QStringLiteral("item_id")).toString();
        const qint64 quantity = line.value(QStringLiteral("quantity")).toInteger(0);
        if (itemId.isEmpty() || quantity <= 0) continue;
        co_await _applyClaimedMovement(derivedRecordId(QStringLiteral("%1_%2").arg(reference).arg(index)),
                                       QStringLiteral("restock"), branchId, businessId, itemId, quantity,
                                       reference, userId, false);
    }
    const BackendRecord received =
        co_await m_adminPb->update(Collections::purchaseOrders, orderId, receivedBody(userId));
    qInfo().noquote() << QStringLiteral("✅ Purchase order received: ") + orderId;
    co_return received;
}
