#pragma once

#include "core/backend/backend_record.h"

#include <QString>

#include <functional>

// How the audit log reads: a label for each action key, and one line that says what an entry's
// details hold (names, amounts in the business's currency, old → new values of changed fields).
namespace AuditEntryText {

// An amount in the business's currency, e.g. "KES 1,250.00".
using Money = std::function<QString(double)>;

// "Sale completed", "Item edited", …; an unknown key reads as its words ("price_checked" →
// "Price checked").
QString label(const QString& action);

// The entry's details in one line, e.g. "Sugar — Price: KES 100.00 → KES 120.00"; empty when the
// entry has no details worth a line.
QString summary(const BackendRecord& entry, const Money& money);

}  // namespace AuditEntryText
