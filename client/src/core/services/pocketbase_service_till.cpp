#include "core/services/pocketbase_service.h"

#include "core/store/box_error.h"
#include "core/store/box_store.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

// What belongs to this device rather than to the business: the branch the till sells from. It is
// kept per business in the till box of the local store, so a till at the second branch goes on
// selling from that branch's stock after a restart or a change of cashier.

namespace {

const QString kQuantityOnHand = QStringLiteral("quantity_on_hand");

QString branchStockFilter(const QString& businessId, const QString& branchId) {
    return PocketBaseService::filterEquals(QStringLiteral("business_id"), businessId) +
           QStringLiteral(" && ") + PocketBaseService::filterEquals(QStringLiteral("branch_id"), branchId);
}

// The till box keeps a business's branch under the business's id, and each branch's last levels
// under this key beside it.
QString levelsKey(const QString& businessId, const QString& branchId) {
    return businessId + QStringLiteral("|levels|") + branchId;
}

// Beside the branches, kept by business id: never a record id.
const QString kRememberedCodeKey = QStringLiteral("remembered_business_code");

// A text of the till box; none when it is empty, or (logged as `what`) cannot be read.
std::optional<QString> tillText(BoxStore* store, const QString& key, const QString& what) {
    if (!store) return std::nullopt;
    try {
        const QString saved = store->openBox(PocketBaseService::kTillBox).get(key).toString();
        if (!saved.isEmpty()) return saved;
    } catch (const BoxError& error) {
        qWarning().noquote() << QStringLiteral("⚠️ %1 could not be read: ").arg(what) + error.message();
    }
    return std::nullopt;
}

// Keeps the text in the till box (empty text removes it); a failure is logged as `what`.
void putTillText(BoxStore* store, const QString& key, const QString& text, const QString& what) {
    if (!store) return;
    try {
        Box& till = store->openBox(PocketBaseService::kTillBox);
        if (text.isEmpty())
            till.deleteKey(key);
        else
            till.put(key, text);
    } catch (const BoxError& error) {
        qWarning().noquote() << QStringLiteral("⚠️ %1 could not be saved: ").arg(what) + error.message();
    }
}

}  // namespace

std::optional<QString> PocketBaseService::tillBranchId(const QString& businessId) const {
    return tillText(m_store, businessId, QStringLiteral("This till's branch"));
}

void PocketBaseService::setTillBranchId(const QString& businessId, const QString& branchId) {
    putTillText(m_store, businessId, branchId, QStringLiteral("This till's branch"));
}

std::optional<QString> PocketBaseService::rememberedBusinessCode() const {
    return tillText(m_store, kRememberedCodeKey, QStringLiteral("The remembered business code"));
}

void PocketBaseService::setRememberedBusinessCode(const QString& code) {
    putTillText(m_store, kRememberedCodeKey, code, QStringLiteral("The remembered business code"));
}

QCoro::Task<QHash<QString, qint64>> PocketBaseService::getBranchStockLevels(QString businessId,
                                                                            QString branchId) {
    co_await ensureSignedIn();
    const QList<BackendRecord> records =
        co_await m_pb->getFullList(Collections::stock, branchStockFilter(businessId, branchId));
    QHash<QString, qint64> levels;
    for (const BackendRecord& record : records) {
        const QString itemId = record.getString(QStringLiteral("item_id"));
        // One record per item and branch; should a duplicate exist, the first one is the one used.
        if (!levels.contains(itemId)) levels.insert(itemId, record.getInt(kQuantityOnHand));
    }
    if (m_store) {
        QJsonObject saved;
        for (auto level = levels.cbegin(); level != levels.cend(); ++level)
            saved.insert(level.key(), level.value());
        try {
            m_store->openBox(kTillBox).put(
                levelsKey(businessId, branchId),
                QString::fromUtf8(QJsonDocument(saved).toJson(QJsonDocument::Compact)));
        } catch (const BoxError& error) {
            qWarning().noquote() << QStringLiteral("⚠️ Branch stock could not be kept on this device: ") +
                                        error.message();
        }
    }
    co_return levels;
}

std::optional<QHash<QString, qint64>> PocketBaseService::savedBranchStockLevels(
    const QString& businessId, const QString& branchId) const {
    if (!m_store) return std::nullopt;
    try {
        const QString saved = m_store->openBox(kTillBox).get(levelsKey(businessId, branchId)).toString();
        const QJsonDocument document = QJsonDocument::fromJson(saved.toUtf8());
        if (!document.isObject()) return std::nullopt;
        QHash<QString, qint64> levels;
        const QJsonObject object = document.object();
        for (auto level = object.begin(); level != object.end(); ++level)
            levels.insert(level.key(), level.value().toInteger());
        return levels;
    } catch (const BoxError& error) {
        qWarning().noquote() << QStringLiteral("⚠️ Saved branch stock could not be read: ") +
                                    error.message();
    }
    return std::nullopt;
}

QCoro::Task<QHash<QString, QHash<QString, qint64>>> PocketBaseService::getStockByBranch(QString businessId) {
    co_await ensureSignedIn();
    const QList<BackendRecord> records = co_await m_pb->getFullList(
        Collections::stock, filterEquals(QStringLiteral("business_id"), businessId));
    QHash<QString, QHash<QString, qint64>> byItem;
    for (const BackendRecord& record : records) {
        QHash<QString, qint64>& branches = byItem[record.getString(QStringLiteral("item_id"))];
        const QString branchId = record.getString(QStringLiteral("branch_id"));
        if (!branches.contains(branchId)) branches.insert(branchId, record.getInt(kQuantityOnHand));
    }
    co_return byItem;
}
