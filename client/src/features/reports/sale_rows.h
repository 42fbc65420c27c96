#pragma once

#include "core/backend/backend_record.h"
#include "ui/list_row.h"

#include <QList>
#include <QString>
#include <QStringList>

class AuthProvider;
class QWidget;

// A sale as one card of the sales report: "Receipt: " and its number, the seller and payment
// method (in the order asked), the local date and time, the reference when there is one, and the
// total in bold on the right. Object name "saleRow", property "saleId".
enum class SellerFirst { Yes, No };
ListRow presentSale(const BackendRecord& sale, const AuthProvider& auth, SellerFirst sellerFirst);
QWidget* makeSaleRow(const BackendRecord& sale, const AuthProvider& auth, SellerFirst sellerFirst);
// The card's names, for a list of sale rows.
inline const QString kSaleRowName = QStringLiteral("saleRow");
inline constexpr const char* kSaleRowIdProperty = "saleId";

// The columns and rows the sales report exports: local date and time, receipt number, branch
// name (the id when the branch is unknown), payment method, reference, total.
QStringList saleCsvHeader();
QList<QStringList> saleCsvRows(const QList<BackendRecord>& sales, const QHash<QString, QString>& branchNames);
