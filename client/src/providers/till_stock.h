#pragma once

#include "models/cart_item.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <optional>

class AuthProvider;
class BackendRecord;
class CartProvider;
class PocketBaseService;

// The branch this till sells from and what that branch holds of each item: what the selling
// screens show as "Stock:" and what bounds a cart line. The branch is a setting of the device
// (remembered in its local store); until one is chosen the till sells from the business's first
// active branch by name. An inactive or deleted branch is never the till's branch.
//
// Quantities are read from the branch's stock records; until the first read succeeds (a till that
// starts offline) an item's own figure, its total over all branches, stands in as the bound.
class TillStock : public QObject {
    Q_OBJECT

public:
    TillStock(PocketBaseService& service, AuthProvider& auth, QObject* parent = nullptr);

    const std::optional<QString>& branchId() const { return m_branchId; }
    // Empty while no branch is known.
    const QString& branchName() const { return m_branchName; }
    // What the till's branch holds of the item: 0 for an item without a record there; none while
    // the branch's stock has not been read.
    std::optional<qint64> quantityOf(const QString& itemId) const;
    // Whether a read of the branch and its stock has ended since the business was signed in to
    // (whatever it found).
    bool hasRead() const { return m_hasRead; }
    // What the till may sell of the item: its branch's quantity once read (an item without any
    // record yet counts its own figure at its home branch), else the item's own stock_qty; less
    // what this till's queued sales from the branch still have to take.
    qint64 availableOf(const BackendRecord& item) const;

    // Puts one unit of the item into the cart when the till's branch has one more to sell, and
    // gives the line to show: "<name> added to cart" or "Only <n> in stock at <branch>".
    QString addToCart(CartProvider& cart, const BackendRecord& item) const;
    // "Only <n> in stock at <branch>" for the cart's own limit.
    QString limitText(qint64 available) const;

    // Makes `branchId` the till's branch and remembers it on this device.
    void chooseBranch(const QString& branchId, const QString& branchName);

    // Reads the till's branch (when not chosen yet, or no longer active) and its stock again.
    // Calls that arrive while a read runs are folded into one more read after it. Never fails:
    // without the server the last figures stay.
    QCoro::Task<void> refresh();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> _read();
    QCoro::Task<void> _resolveBranch(QString businessId);
    void forget();
    qint64 onRecordOf(const BackendRecord& item) const;
    void countWaiting();

    PocketBaseService& m_service;
    AuthProvider& m_auth;
    QString m_businessId;
    std::optional<QString> m_branchId;
    QString m_branchName;
    QString m_defaultBranchId;  // the first active branch by name: the home of an item naming none
    std::optional<QHash<QString, qint64>> m_levels;
    QHash<QString, qint64> m_waiting;  // item id -> units of queued sales from the till's branch
    bool m_reading = false;
    bool m_hasRead = false;
    bool m_readAgain = false;
};
