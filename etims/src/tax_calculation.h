#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The authority's tax bands. B is standard VAT and the default for every item.
enum class TaxBand { A, B, C, D, E };

inline constexpr std::array kAllTaxBands{TaxBand::A, TaxBand::B, TaxBand::C, TaxBand::D, TaxBand::E};

// Which amount a line's and the invoice's taxable fields carry. Sources disagree, and no refusal over
// either has been reported:
// - Inclusive: the taxable amount is the VAT-inclusive line amount, equal to the line total (the
//   authority's own sample shows it this way).
// - Exclusive: the taxable amount is the line total less its VAT.
// Both agree that the VAT is the inclusive amount x rate / (100 + rate) and that the total is what
// the customer paid. Prices and supply amounts are VAT-inclusive in both.
enum class TaxableAmount { Inclusive, Exclusive };

std::optional<TaxBand> taxBandFromCode(QStringView code);
QString taxBandCode(TaxBand band);
// A 0, B 16, C 0, D 0, E 8 (percent).
int taxRatePercent(TaxBand band);

std::optional<TaxableAmount> taxableAmountFromName(QStringView name);
QString taxableAmountName(TaxableAmount reading);

// Money is counted in whole cents; amounts up to this bound (ten trillion) are accepted.
inline constexpr qint64 kMaxCents = 1'000'000'000'000'000;

// `numerator / denominator` rounded half up; both non-negative, denominator above 0.
qint64 divideRoundHalfUp(qint64 numerator, qint64 denominator);

// A non-negative amount given as a JSON number (or numeric text) in cents, rounded half up on its
// decimal digits as written (1.005 gives 101); none for anything else or beyond kMaxCents.
std::optional<qint64> centsFromJson(const QJsonValue& value);

// Cents as a JSON number of currency units with at most two decimals (116050 gives 1160.5).
QJsonValue centsToJson(qint64 cents);

// The amounts of one sale line, all in cents.
struct LineAmounts {
    qint64 quantity = 0;
    qint64 unitPrice = 0;  // VAT-inclusive
    qint64 supply = 0;     // quantity x unit price
    qint64 taxable = 0;
    qint64 tax = 0;
    qint64 total = 0;
    TaxBand band = TaxBand::B;
};

// One line: supply = quantity x unit price; total = supply (no discounts); tax = total x rate /
// (100 + rate) rounded half up to the cent; taxable per `reading`. Quantity and price must be
// non-negative and their product at most kMaxCents; none otherwise.
std::optional<LineAmounts> computeLine(qint64 quantity, qint64 unitPriceCents, TaxBand band,
                                       TaxableAmount reading);

// The invoice's header amounts: per band and overall, each the sum of the rounded lines.
struct InvoiceTotals {
    struct Band {
        qint64 taxable = 0;
        qint64 tax = 0;
    };
    std::array<Band, kAllTaxBands.size()> bands{};
    qint64 taxable = 0;
    qint64 tax = 0;
    qint64 total = 0;

    const Band& band(TaxBand which) const { return bands[static_cast<std::size_t>(which)]; }
};

InvoiceTotals sumLines(const QList<LineAmounts>& lines);
