#pragma once

#include <QString>

// A key kept in the data ("pending", "force_closed", "cost_price") as a shop owner reads it
// ("Pending", "Force closed", "Cost price"). The key itself stays in the data.
QString keyInWords(const QString& key);
