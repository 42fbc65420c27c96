/*
 * Works out how many units of an item this till may still sell, from the branch's stock levels,
 * the units in queued sales and the item's own figure. refresh() drives the reading: it loops over
 * _read(), which settles the branch through _resolveBranch() and then loads that branch's levels.
 * Other code can run during each co_await, so the coroutines check afterwards that the object
 * still exists, and _read() also that the business and branch it asked about are still current.
 */
#include "providers/till_stock.h"

#include "core/async/attempt.h"
#include "core/backend/backend_record.h"
#include "core/services/pocketbase_service.h"
#include "models/item_model.h"
#include "providers/auth_provider.h"
#include "providers/cart_provider.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>

namespace {

bool isActive(const BackendRecord& branch) {
    return branch.getBool(QStringLiteral("is_active"));
}

}  // namespace

TillStock::TillStock(PocketBaseService& service, AuthProvider& auth, QObject* parent)
    : QObject(parent), m_service(service), m_auth(auth) {
    connect(&m_auth, &AuthProvider::changed, this, [this] {
        // Compared by id, so the figures survive a change that leaves the business the same;
        // having no business counts as the empty id.
        if (m_auth.businessId().value_or(QString()) != m_businessId) forget();
    });
    connect(&m_service, &PocketBaseService::pendingSalesChanged, this, [this] {
        // Recounted before the signal, so a listener that asks availableOf() gets the new figure.
        countWaiting();
        Q_EMIT changed();
        // A waiting sale that went out has taken its units on the server: read what is left.
        if (m_hasRead) refresh();
    });
}

void TillStock::forget() {
    // Storing the new id also makes a read still running for the old business drop its result,
    // since _read() compares against it.
    m_businessId = m_auth.businessId().value_or(QString());
    m_branchId.reset();
    m_branchName.clear();
    m_levels.reset();
    m_waiting.clear();
    m_hasRead = false;
    Q_EMIT changed();
}

std::optional<qint64> TillStock::quantityOf(const QString& itemId) const {
    if (!m_levels) return std::nullopt;
    return m_levels->value(itemId, 0);
}

qint64 TillStock::availableOf(const BackendRecord& item) const {
    // Sales waiting in this till's queue take their units when they are sent: they are not there
    // to sell again meanwhile.
    const qint64 waiting = m_waiting.value(item.id(), 0);
    // With 5 on record and 7 waiting, the difference of -2 becomes 0.
    return std::max<qint64>(0, onRecordOf(item) - waiting);
}

qint64 TillStock::onRecordOf(const BackendRecord& item) const {
    const qint64 itemStock = item.getInt(QStringLiteral("stock_qty"));
    if (!m_levels) return itemStock;
    const auto level = m_levels->constFind(item.id());
    if (level != m_levels->constEnd()) return *level;
    // An item from before branch stock has no record yet: its figure is its home branch's, where
    // the first sale starts the record with it.
    QString home = item.getString(QStringLiteral("branch_id"));
    if (home.isEmpty()) home = m_defaultBranchId;
    // An item with stock_qty 12 therefore counts 12 at its home branch and 0 at another one.
    return m_branchId && home == *m_branchId ? itemStock : 0;
}

// Replaces the whole map, so it has to run again whenever the queue or the branch changes.
void TillStock::countWaiting() {
    m_waiting = m_branchId && !m_businessId.isEmpty() ? m_service.queuedQuantities(m_businessId, *m_branchId)
                                                      : QHash<QString, qint64>();
}

QString TillStock::limitText(qint64 available) const {
    const QString branch = m_branchName.isEmpty() ? tr("this branch") : m_branchName;
    return tr("Only %1 in stock at %2").arg(available).arg(branch);
}

QString TillStock::addToCart(CartProvider& cart, const BackendRecord& item) const {
    const ItemModel model = ItemModel::fromRecord(item.toJson());
    CartItem line = CartItem::fromItem(model);
    // The bound is set on the line before addItem() sees it; a refusal is reported with this same
    // figure.
    line.availableStock = availableOf(item);
    if (!cart.addItem(line)) return limitText(line.availableStock);
    return model.name() + tr(" added to cart");
}

void TillStock::chooseBranch(const QString& branchId, const QString& branchName) {
    if (m_businessId.isEmpty() || branchId.isEmpty()) return;
    // Saved before the early return, so choosing the branch that so far only stood in by default
    // is remembered too.
    m_service.setTillBranchId(m_businessId, branchId);
    if (m_branchId == branchId && m_branchName == branchName) return;
    m_branchId = branchId;
    m_branchName = branchName;
    // These levels belong to the previous branch and must not bound sales from the new one.
    m_levels.reset();
    countWaiting();
    Q_EMIT changed();
    // Not awaited: the coroutine starts at once, or only sets m_readAgain if a read is running.
    refresh();
}

QCoro::Task<void> TillStock::refresh() {
    if (m_reading) {
        m_readAgain = true;
        co_return;
    }
    QPointer<TillStock> self(this);
    m_reading = true;
    do {
        // Cleared before the read, so a call arriving during it is seen by the loop condition.
        // Three such calls set the same flag and cost one extra pass.
        m_readAgain = false;
        co_await _read();
        if (!self) co_return;
    } while (m_readAgain);
    m_reading = false;
    m_hasRead = true;
    Q_EMIT changed();
}

// The id is taken by value, so it stays valid in the coroutine while the caller moves on.
QCoro::Task<void> TillStock::_resolveBranch(QString businessId) {
    QPointer<TillStock> self(this);
    const Outcome<QList<BackendRecord>> read = co_await attempt(m_service.getBranches(businessId));
    if (!self) co_return;
    const QList<BackendRecord> branches = read ? *read : m_service.savedBranches(businessId);
    const std::optional<QString> saved = m_service.tillBranchId(businessId);
    const BackendRecord* chosen = nullptr;
    m_defaultBranchId.clear();
    // With A, B and C active and C saved, A becomes both the default and the provisional choice, B
    // changes nothing, and C replaces A and ends the loop.
    for (const BackendRecord& branch : branches) {
        if (!isActive(branch)) continue;
        if (m_defaultBranchId.isEmpty()) m_defaultBranchId = branch.id();
        if (saved && branch.id() == *saved) {
            chosen = &branch;
            break;
        }
        // Branches come sorted by name: the first active one stands in until one is chosen.
        if (!chosen) chosen = &branch;
    }
    if (!chosen) {
        // Only an answer from the server may take the branch away; after a failed read the present
        // one stays.
        if (read) m_branchId.reset();
        co_return;
    }
    if (m_branchId != chosen->id()) m_levels.reset();
    m_branchId = chosen->id();
    m_branchName = chosen->getString(QStringLiteral("branch_name"));
}

QCoro::Task<void> TillStock::_read() {
    const QString businessId = m_auth.businessId().value_or(QString());
    if (businessId.isEmpty()) co_return;
    if (businessId != m_businessId) forget();
    QPointer<TillStock> self(this);
    co_await _resolveBranch(businessId);
    if (!self || businessId != m_businessId) co_return;
    countWaiting();
    if (!m_branchId) {
        Q_EMIT changed();
        co_return;
    }
    const QString branchId = *m_branchId;
    const Outcome<QHash<QString, qint64>> levels =
        co_await attempt(m_service.getBranchStockLevels(businessId, branchId));
    // chooseBranch() may have switched the branch during the wait; these levels would then be
    // filed under the wrong one.
    if (!self || businessId != m_businessId || m_branchId != branchId) co_return;
    // Counted again because the queue may have changed while the levels were on their way.
    countWaiting();
    if (levels) {
        m_levels = *levels;
    } else {
        qWarning().noquote() << QStringLiteral("⚠️ Branch stock could not be read: ") +
                                    levels.errorText();
        // Cut off from the server, the till sells from what its branch held at the last read (less
        // its waiting sales), never from the item's total over every branch.
        if (!m_levels) m_levels = m_service.savedBranchStockLevels(businessId, branchId);
    }
    Q_EMIT changed();
}
