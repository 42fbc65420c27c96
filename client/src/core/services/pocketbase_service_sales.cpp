#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"
#include "core/errors/app_exception.h"
#include "core/services/sale_bodies.h"
#include "core/services/sale_record_ids.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

namespace {

QString receiptFilter(const QString& businessId, const QString& receiptNo) {
    return PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId) +
           QStringLiteral(" && ") + PocketBaseService::filterEquals(QStringLiteral("receipt_no"), receiptNo);
}

QString saleLedgerFilter(const QString& businessId, const QString& branchId, const QString& receiptNo) {
    return PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId) +
           QStringLiteral(" && ") + PocketBaseService::filterEquals(QStringLiteral("branch_id"), branchId) +
           QStringLiteral(" && ") +
           PocketBaseService::filterEquals(QStringLiteral("action_type"), QStringLiteral("sale")) +
           QStringLiteral(" && ") +
           PocketBaseService::filterEquals(QStringLiteral("reference_id"), receiptNo);
}

QJsonObject resolvedLine(QJsonObject line, const BackendRecord& item) {
    line.insert(QStringLiteral("item_id"), item.id());
    line.insert(QStringLiteral("name"), item.getString(QStringLiteral("name")).trimmed());
    return line;
}

QString lineName(const QJsonObject& line) {
    const QJsonValue name = line.value(QStringLiteral("name"));
    return name.isString() ? name.toString() : QStringLiteral("Unknown");
}

qint64 lineQuantity(const QJsonObject& line) {
    return line.value(QStringLiteral("quantity")).toInteger(0);
}

// Which lines an earlier attempt of the same receipt already took off the branch: each ledger
// entry of the receipt accounts for one line of the same item and quantity.
QList<bool> linesAlreadyDeducted(const SaleLines& lines, QList<BackendRecord> ledgerEntries) {
    QList<bool> deducted;
    for (const QJsonObject& line : lines) {
        const QString itemId = line.value(QStringLiteral("item_id")).toString();
        const qint64 delta = -lineQuantity(line);
        const auto match =
            std::find_if(ledgerEntries.begin(), ledgerEntries.end(), [&](const BackendRecord& entry) {
                return entry.getString(QStringLiteral("item_id")) == itemId &&
                       entry.getInt(QStringLiteral("quantity_delta")) == delta;
            });
        deducted.append(match != ledgerEntries.end());
        if (match != ledgerEntries.end()) ledgerEntries.erase(match);
    }
    return deducted;
}

QString anyId(const QStringList& ids) {
    QStringList terms;
    for (const QString& id : ids) terms.append(PocketBaseService::filterEquals(QStringLiteral("id"), id));
    return terms.join(QStringLiteral(" || "));
}

}  // namespace

QString PocketBaseService::receiptNoFor(qint64 millisecondsSinceEpoch, int randomPart) {
    return QStringLiteral("RCPT-%1-%2").arg(millisecondsSinceEpoch).arg(randomPart);
}

QString PocketBaseService::generateReceiptNo() {
    return receiptNoFor(QDateTime::currentMSecsSinceEpoch(), int(QRandomGenerator::global()->bounded(10000)));
}

QCoro::Task<std::optional<BackendRecord>> PocketBaseService::_findSaleByReceipt(QString businessId,
                                                                                QString receiptNo) {
    const ResultList page = co_await m_pb->getList(
        Collections::sales, ListOptions(1, 1, receiptFilter(businessId, receiptNo), {}, true));
    if (page.items.isEmpty()) co_return std::nullopt;
    co_return page.items.first();
}

QCoro::Task<PocketBaseService::ResolvedItems> PocketBaseService::_resolveItemRecords(QString businessId,
                                                                                     SaleLines lines) {
    QStringList ids;
    for (const QJsonObject& line : lines) {
        const QString id = line.value(QStringLiteral("item_id")).toString().trimmed();
        if (!id.isEmpty() && !ids.contains(id)) ids.append(id);
    }
    QHash<QString, BackendRecord> byId;
    if (!ids.isEmpty()) {
        const ResultList page =
            co_await m_pb->getList(Collections::items, ListOptions(1, 500, anyId(ids), {}, true));
        for (const BackendRecord& item : page.items) byId.insert(item.id(), item);
    }
    // A line whose id the list did not give is looked for the full way (by name, then in the cache).
    ResolvedItems items;
    for (const BackendRecord& item : std::as_const(byId)) items.readFromServer.insert(item.id());
    for (const QJsonObject& line : lines) {
        const auto found = byId.constFind(line.value(QStringLiteral("item_id")).toString().trimmed());
        if (found != byId.constEnd()) {
            items.records.append(*found);
            continue;
        }
        items.records.append(co_await _resolveItemRecord(businessId,
                                                         line.value(QStringLiteral("item_id")).toString(),
                                                         line.value(QStringLiteral("name")).toString()));
    }
    // Whether those found by name are on the server (or only in the cache).
    QStringList unconfirmed;
    for (const BackendRecord& item : std::as_const(items.records))
        if (!items.readFromServer.contains(item.id()) && !unconfirmed.contains(item.id()))
            unconfirmed.append(item.id());
    if (!unconfirmed.isEmpty()) {
        const ResultList page =
            co_await m_pb->getList(Collections::items, ListOptions(1, 500, anyId(unconfirmed), {}, true));
        for (const BackendRecord& item : page.items) items.readFromServer.insert(item.id());
    }
    co_return items;
}

QCoro::Task<BackendRecord> PocketBaseService::createSale(SaleRequest sale) {
    co_await ensureSignedIn();

    // A queued sale is retried after failures whose effects may already be on the server: the
    // receipt number identifies the sale, so an existing record is the sale itself.
    const std::optional<BackendRecord> recorded =
        co_await _findSaleByReceipt(sale.businessId, sale.receiptNo);
    if (recorded) {
        qWarning().noquote() << QStringLiteral("⚠️ Sale already recorded: ") + sale.receiptNo;
        co_return *recorded;
    }

    const ResolvedItems items = co_await _resolveItemRecords(sale.businessId, sale.items);
    SaleLines resolved;
    for (qsizetype i = 0; i < sale.items.size(); ++i)
        resolved.append(resolvedLine(sale.items[i], items.records[i]));

    // Lines an earlier attempt already took off (one ledger entry of this receipt each) are not
    // taken off again: an attempt of an older version of the application went line by line.
    const QList<BackendRecord> earlierEntries = co_await m_pb->getFullList(
        Collections::stockLedger, saleLedgerFilter(sale.businessId, sale.branchId, sale.receiptNo));
    const QList<bool> deducted = linesAlreadyDeducted(resolved, earlierEntries);
    if (deducted.contains(true))
        qWarning().noquote() << QStringLiteral("⚠️ %1 line(s) of %2 were deducted by an earlier attempt")
                                    .arg(deducted.count(true))
                                    .arg(sale.receiptNo);

    if (m_serverTakesBatches.value_or(true)) {
        const Outcome<std::optional<BackendRecord>> batched =
            co_await attempt(_recordSaleInOneBatch(sale, resolved, items, deducted));
        batched.rethrow();
        if (*batched) co_return **batched;
    }
    co_return co_await _recordSaleStepByStep(sale, resolved, deducted);
}

// For servers without batches, one request after another. What can still go wrong is written
// down in docs/architecture.md ("Recording a sale").
QCoro::Task<BackendRecord> PocketBaseService::_recordSaleStepByStep(SaleRequest sale, SaleLines resolved,
                                                                    QList<bool> deducted) {
    BackendClient& client = *m_pb;
    SaleLines toDeduct;
    for (qsizetype i = 0; i < resolved.size(); ++i)
        if (!deducted[i]) toDeduct.append(resolved[i]);

    const auto validated =
        co_await attempt(_validateBranchStockForItems(sale.businessId, sale.branchId, toDeduct));
    if (!validated) {
        qWarning().noquote() << QStringLiteral("❌ Sale creation failed during branch stock validation: ") +
                                    validated.errorText();
        validated.rethrow();
    }

    for (const QJsonObject& line : toDeduct) {
        const bool taken = co_await deductStockForSale(sale.branchId, sale.businessId,
                                                       line.value(QStringLiteral("item_id")).toString(),
                                                       lineQuantity(line), sale.receiptNo, sale.userId);
        if (!taken) {
            const QString branchName = co_await branchNameOf(sale.businessId, sale.branchId);
            throw AppException(
                QStringLiteral("Stock deduction failed for %1 at branch %2").arg(lineName(line), branchName));
        }
    }

    // Under an id of its own: a create whose answer was lost is found, not made twice.
    const Outcome<BackendRecord> created = co_await attempt(
        _createOnce(client, Collections::sales, SaleRecordIds::sale(sale.businessId, sale.receiptNo),
                    SaleBodies::saleRecord(sale, resolved)));
    if (!created) {
        qWarning().noquote() << QStringLiteral("❌ Sale creation failed: ") + created.errorText();
        created.rethrow();
    }
    const BackendRecord& record = *created;
    qInfo().noquote() << QStringLiteral("✅ Sale created successfully: ") + sale.receiptNo;

    // The entry is the sale's own, for its own seller: a queued sale sent before anyone signs in
    // still has it. Under a derived id, so sending the sale again finds it instead of a second one.
    const Outcome<BackendRecord> logged = co_await attempt(_createOnce(
        client, Collections::auditLogs, SaleRecordIds::auditEntry(sale.businessId, sale.receiptNo),
        SaleBodies::auditEntry(sale, resolved)));
    if (!logged)
        qWarning().noquote() << QStringLiteral("❌ Sale audit entry not written: ") + logged.errorText();
    co_return record;
}

QCoro::Task<QString> PocketBaseService::getKraInvoiceId(QString businessId, QString receiptNo) {
    co_await ensureSignedIn();
    const BackendRecord sale =
        co_await m_pb->getFirstListItem(QStringLiteral("sales"), receiptFilter(businessId, receiptNo));
    co_return sale.getString(QStringLiteral("kra_invoice_id"));
}
