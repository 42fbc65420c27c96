#pragma once

#include <QString>

// An amount in the pattern "#,##0.00" with English (United States) symbols: a comma between
// thousands, a point before exactly two decimals, a leading minus for negative amounts
// (1234.5 → "1,234.50", -0.5 → "-0.50"). An amount that rounds to zero shows as "0.00".
QString formatMoney(double amount);
