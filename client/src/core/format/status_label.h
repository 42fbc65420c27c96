#pragma once

#include <QString>

// A status kept as a key on a record ("pending", "force_closed") as a shop owner reads it
// ("Pending", "Force closed"). The key itself stays in the data.
QString statusLabel(const QString& key);
