#pragma once

#include "core/services/sale_request.h"

#include <QJsonArray>
#include <QJsonObject>

// What a sale writes on the server, the same whether it goes in one batch or step by step.
// `resolved` are the sale's lines as the server's items name them.
namespace SaleBodies {

QJsonArray lineArray(const SaleLines& lines);
// The sale record, without its id.
QJsonObject saleRecord(const SaleRequest& sale, const SaleLines& resolved);
// The sale's "sale_completed" audit entry, without its id: in the sale's own business and under
// its own seller, whoever sends it.
QJsonObject auditEntry(const SaleRequest& sale, const SaleLines& resolved);

}  // namespace SaleBodies
