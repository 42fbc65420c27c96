#pragma once

#include "core/backend/backend_client.h"
#include "core/backend/backend_error.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// What the writes that go to the server as one batch (a sale, a transfer) share: the ledger entry
// a stock movement leaves, and how to read a batch the server did not apply.
namespace StockBatch {

struct LedgerEntry {
    QString id;
    QString businessId;
    QString itemId;
    QString branchId;
    qint64 quantityDelta = 0;
    QString actionType;
    QString reference;
    QString userId;
    QString itemName;
    std::optional<QString> periodId;  // left out when absent or empty
};
QJsonObject ledgerEntryBody(const LedgerEntry& entry);

// A stock change made with the server's `field+`/`field-` modifiers.
QJsonObject quantityChange(const QString& field, qint64 delta);

// An item's stock_qty is its total over every branch. Each batch that changes a branch's quantity on
// hand carries this request for the item's net change (none for a move between branches), so the
// total moves in the same transaction as the branches.
BatchRequest itemTotalChange(const QString& itemId, qint64 delta);

// Which request of a refused batch the server refused, and its answer to that request.
struct Refusal {
    qsizetype index = -1;
    int status = 0;
    QJsonObject response;
    // Whether the answer names `field` among the invalid ones.
    bool refusesField(const QString& field) const;
};
std::optional<Refusal> refusalOf(const BackendError& error);

// The endpoint is not there (an older server) or switched off.
bool hasNoBatches(const BackendError& error);

}  // namespace StockBatch
