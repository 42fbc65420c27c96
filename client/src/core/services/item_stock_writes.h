#pragma once

#include "core/backend/backend_client.h"
#include "core/backend/backend_record.h"
#include "core/errors/app_exception.h"
#include "core/services/stock_batch.h"

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// What creating an item and editing its stock figure share: the names their ledger entries go
// under, the reads they need and the refusals they give. A figure typed into the item form is
// never written over a branch's quantity; the difference moves with its ledger entry.
namespace ItemStockWrites {

inline const QString kAdjustment = QStringLiteral("adjustment");

// The reference of the entries an edit of the item's stock figure leaves.
QString adjustmentReference(const QString& itemId);
// The id of the item's opening-stock entry: at most one per item, whoever writes it.
QString openingEntryId(const QString& itemId);

// A stock record that starts out holding `quantity`, under an id derived from its item and branch:
// whoever makes it, it is made once.
QJsonObject stockRecordBody(const QString& businessId, const QString& itemId, const QString& branchId,
                            qint64 quantity);
QString stockRecordFilter(const QString& businessId, const QString& itemId, const QString& branchId);

// The item's stock record at the branch, if it has one.
QCoro::Task<std::optional<BackendRecord>> findStockRecord(BackendClient& client, QString businessId,
                                                          QString itemId, QString branchId);
// The ledger entry under this id, or none when the server has none (any other failure is raised).
QCoro::Task<std::optional<BackendRecord>> ledgerEntry(BackendClient& client, QString entryId);

// Whether an entry made earlier is the movement asked for now (a repeat of the same save).
bool isSameMovement(const BackendRecord& entry, const StockBatch::LedgerEntry& asked);

AppException figureBelowZero(const QString& branchName);
AppException wouldGoBelowZero(const QString& branchName, qint64 held, qint64 takenOff);
// An earlier save whose answer was lost moved another figure than this one asks for.
AppException earlierSaveDiffers(const QString& branchName, qint64 earlierDelta);

}  // namespace ItemStockWrites
