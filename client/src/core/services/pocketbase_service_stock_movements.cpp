#include "core/services/pocketbase_service.h"

#include "core/async/attempt.h"
#include "core/backend/backend_error.h"
#include "core/backend/not_found.h"
#include "core/errors/error_text.h"
#include "core/services/stock_batch.h"

#include <QCryptographicHash>
#include <QDebug>

using namespace Qt::StringLiterals;

// Stock movements that must happen once however often they are asked for (the two ends of a
// transfer, the lines of a purchase order) claim themselves first: their ledger entry is created
// under an id derived from what they are, and only the request that created it changes the
// stock. Without transactions on the server the claim and the change are two requests; see
// "Stock transfers" in docs/architecture.md for what that leaves open.

namespace {

const QString kQuantityOnHand = QStringLiteral("quantity_on_hand");
const QString kRecordIdAlphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
constexpr int kRecordIdLength = 15;

std::optional<QString> periodIdOf(const std::optional<BackendRecord>& period) {
    return period ? std::optional<QString>(period->id()) : std::nullopt;
}

// Whether the server answered with a refusal, so that the request changed nothing; a request
// that got no answer may have been carried out.
bool answeredWithRefusal(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const BackendError& backendError) {
        return backendError.status() >= 400;
    } catch (...) {
        return false;
    }
}

// Withdraws a claim whose movement did not happen, so that asking again makes it.
QCoro::Task<void> withdrawClaim(BackendClient& client, QString ledgerId) {
    const Outcome<void> withdrawn = co_await attempt(client.deleteRecord(Collections::stockLedger, ledgerId));
    if (!withdrawn)
        qWarning().noquote() << QStringLiteral("⚠️ Could not withdraw ledger claim %1: %2")
                                    .arg(ledgerId, withdrawn.errorText());
}

}  // namespace

QString PocketBaseService::derivedRecordId(const QString& seed) {
    const QByteArray digest = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha256);
    QString id;
    id.reserve(kRecordIdLength);
    for (int index = 0; index < kRecordIdLength; ++index)
        id.append(kRecordIdAlphabet.at(quint8(digest.at(index)) % kRecordIdAlphabet.size()));
    return id;
}

QCoro::Task<PocketBaseService::Movement> PocketBaseService::_applyClaimedMovement(
    QString ledgerId, QString actionType, QString branchId, QString businessId, QString itemId, qint64 delta,
    QString reference, QString userId, bool conflictIsOurs) {
    co_await ensureSignedIn();
    BackendClient& client = *m_pb;

    const Outcome<BackendRecord> claimed =
        co_await attempt(client.getOne(Collections::stockLedger, ledgerId));
    if (claimed) {
        qInfo().noquote() << QStringLiteral("📦 Movement %1 was made before").arg(ledgerId);
        co_return Movement::AlreadyApplied;
    }
    if (!isNotFound(claimed.error)) claimed.rethrow();

    const BackendRecord stockRecord = co_await _getOrCreateStockRecord(businessId, itemId, branchId);
    const std::optional<BackendRecord> period = co_await getOpenStockPeriod(businessId, branchId);
    QString itemName;
    const Outcome<BackendRecord> item = co_await attempt(client.getOne(Collections::items, itemId));
    if (item)
        itemName = item->getString(QStringLiteral("name"));
    else
        qWarning().noquote() << QStringLiteral("⚠️ Could not read item name for ledger: ") +
                                    item.errorText();

    const QJsonObject claimBody =
        StockBatch::ledgerEntryBody({ledgerId, businessId, itemId, branchId, delta, actionType, reference,
                                     userId, itemName, periodIdOf(period)});
    const Outcome<BackendRecord> claim = co_await attempt(client.create(Collections::stockLedger, claimBody));
    if (!claim) {
        const Outcome<BackendRecord> holder =
            co_await attempt(client.getOne(Collections::stockLedger, ledgerId));
        if (!holder) claim.rethrow();
        if (!conflictIsOurs) {
            qInfo().noquote()
                << QStringLiteral("📦 Movement %1 was claimed elsewhere meanwhile").arg(ledgerId);
            co_return Movement::AlreadyApplied;
        }
    }

    const Outcome<BackendRecord> moved = co_await attempt(client.update(
        Collections::stock, stockRecord.id(), StockBatch::quantityChange(kQuantityOnHand, delta)));
    if (!moved) {
        if (answeredWithRefusal(moved.error)) co_await withdrawClaim(client, ledgerId);
        moved.rethrow();
    }
    const qint64 left = moved->getInt(kQuantityOnHand);
    if (delta < 0 && left < 0) {
        // A sale took the stock first: put it back and leave nothing behind.
        co_await client.update(Collections::stock, stockRecord.id(),
                               StockBatch::quantityChange(kQuantityOnHand, -delta));
        co_await withdrawClaim(client, ledgerId);
        qWarning().noquote() << QStringLiteral("❌ Insufficient stock: available=%1, required=%2")
                                    .arg(left - delta)
                                    .arg(-delta);
        co_return Movement::Insufficient;
    }

    co_await _changeItemTotal(itemId, delta);
    qInfo().noquote() << QStringLiteral("✅ Ledger entry created: %1, delta: %2").arg(actionType).arg(delta);
    co_return Movement::Applied;
}

QCoro::Task<void> PocketBaseService::restockItem(QString branchId, QString businessId, QString itemId,
                                                 qint64 quantity, QString reference, QString userId) {
    co_await ensureSignedIn();
    BackendClient& client = *m_pb;
    const BackendRecord stockRecord = co_await _getOrCreateStockRecord(businessId, itemId, branchId);
    co_await client.update(Collections::stock, stockRecord.id(),
                           StockBatch::quantityChange(kQuantityOnHand, quantity));
    co_await _changeItemTotal(itemId, quantity);

    const std::optional<BackendRecord> period = co_await getOpenStockPeriod(businessId, branchId);
    std::optional<QString> periodId;
    if (period) periodId = period->id();
    co_await _writeLedger(QStringLiteral("restock"), branchId, businessId, quantity, itemId, reference,
                          periodId, userId);
}

QCoro::Task<void> PocketBaseService::_changeItemTotal(QString itemId, qint64 delta) {
    const Outcome<BackendRecord> changed = co_await attempt(m_pb->update(
        Collections::items, itemId, StockBatch::quantityChange(QStringLiteral("stock_qty"), delta)));
    if (!changed)
        qWarning().noquote() << QStringLiteral("⚠️ Could not update items.stock_qty: ") +
                                    changed.errorText();
}
