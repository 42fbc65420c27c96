#pragma once

#include <QDate>
#include <QJsonObject>
#include <QString>

#include <optional>

// Which reading of the taxable amount the simulator accepts: either one (the same for every line of
// a request), or only one of them.
enum class TaxableRule { Either, Inclusive, Exclusive };

struct Rejection {
    QString code;
    QString message;
};

// Checks a saveTrnsSalesOsdc body as the control unit does: required fields, types and lengths,
// codes, dates (the sale date not after `todayInKenya`), item sequence, per-line tax arithmetic
// (rounded half up to the cent) and the header sums. The invoice number's place in the sequence is
// checked by the caller. None when the request is acceptable.
std::optional<Rejection> validateSale(const QJsonObject& body, TaxableRule rule, const QDate& todayInKenya);
