/*
 * Keeps the countries and their currencies as constant UTF-8 text, turns them into Qt strings
 * once, on first use, and answers lookups by scanning that list from the top. Both lookups, by
 * name and by currency code, go through one helper that returns a copy of the first matching row,
 * and the two symbol functions build on them. Row order therefore matters for currencies shared by
 * several countries. Nothing changes the list after it is built, so callers can read it at the
 * same time.
 */
#include "core/data/country_data.h"

#include <QStringList>

#include <algorithm>
#include <iterator>

namespace {

// One row as plain pointers to string literals, which lets the whole table be a compile-time
// constant. Rows are filled by position and all three fields have the same type, so the compiler
// does not notice a currency and a symbol that are swapped.
struct CountryRow {
    // Serves as the lookup key, so changing the spelling of a row means that a name saved with the
    // old spelling is no longer found.
    const char* name;
    // Not unique: "EUR" and "XOF", for example, stand in many rows. Rows with the same code carry
    // the same symbol, so the symbol found for a code does not depend on which of them comes
    // first; a new row has to keep to this.
    const char* currency;
    // Not unique either: "$" belongs to several currencies, and "L" to those of Albania, Honduras
    // and Moldova among others. A symbol can therefore not be turned back into a currency or a
    // country.
    const char* symbol;
};

// Three names use a non-breaking hyphen (U+2011) and Morocco's symbol ends in a narrow no-break
// space (U+202F); they are written as escapes so they stay visible here.
// clang-format off
constexpr CountryRow kRows[] = {
        {"Afghanistan", "AFN", "؋"},
        {"Albania", "ALL", "L"},
        {"Algeria", "DZD", "د.ج"},
        {"Andorra", "EUR", "€"},
        {"Angola", "AOA", "Kz"},
        {"Antigua and Barbuda", "XCD", "$"},
        {"Argentina", "ARS", "$"},
        {"Armenia", "AMD", "֏"},
        {"Australia", "AUD", "A$"},
        {"Austria", "EUR", "€"},
        {"Azerbaijan", "AZN", "₼"},
        {"Bahamas", "BSD", "$"},
        {"Bahrain", "BHD", ".د.ب"},
        {"Bangladesh", "BDT", "৳"},
        {"Barbados", "BBD", "$"},
        {"Belarus", "BYN", "Br"},
        {"Belgium", "EUR", "€"},
        {"Belize", "BZD", "$"},
        {"Benin", "XOF", "CFA"},
        {"Bhutan", "BTN", "Nu."},
        {"Bolivia", "BOB", "Bs"},
        {"Bosnia and Herzegovina", "BAM", "KM"},
        {"Botswana", "BWP", "P"},
        {"Brazil", "BRL", "R$"},
        {"Brunei", "BND", "$"},
        {"Bulgaria", "BGN", "лв"},
        {"Burkina Faso", "XOF", "CFA"},
        {"Burundi", "BIF", "FBu"},
        {"Cabo Verde", "CVE", "Esc"},
        {"Cambodia", "KHR", "៛"},
        {"Cameroon", "XAF", "FCFA"},
        {"Canada", "CAD", "C$"},
        {"Central African Republic", "XAF", "FCFA"},
        {"Chad", "XAF", "FCFA"},
        {"Chile", "CLP", "$"},
        {"China", "CNY", "¥"},
        {"Colombia", "COP", "$"},
        {"Comoros", "KMF", "CF"},
        {"Congo (Congo\u2011Brazzaville)", "XAF", "FCFA"},
        {"Costa Rica", "CRC", "₡"},
        {"Croatia", "EUR", "€"},
        {"Cuba", "CUP", "$"},
        {"Cyprus", "EUR", "€"},
        {"Czech Republic", "CZK", "Kč"},
        {"Denmark", "DKK", "kr"},
        {"Djibouti", "DJF", "Fdj"},
        {"Dominica", "XCD", "$"},
        {"Dominican Republic", "DOP", "$"},
        {"Ecuador", "USD", "$"},
        {"Egypt", "EGP", "E£"},
        {"El Salvador", "USD", "$"},
        {"Equatorial Guinea", "XAF", "FCFA"},
        {"Eritrea", "ERN", "Nfk"},
        {"Estonia", "EUR", "€"},
        {"Eswatini", "SZL", "L"},
        {"Ethiopia", "ETB", "Br"},
        {"Fiji", "FJD", "FJ$"},
        {"Finland", "EUR", "€"},
        {"France", "EUR", "€"},
        {"Gabon", "XAF", "FCFA"},
        {"Gambia", "GMD", "D"},
        {"Georgia", "GEL", "₾"},
        {"Germany", "EUR", "€"},
        {"Ghana", "GHS", "GH₵"},
        {"Greece", "EUR", "€"},
        {"Grenada", "XCD", "$"},
        {"Guatemala", "GTQ", "Q"},
        {"Guinea", "GNF", "FG"},
        {"Guinea\u2011Bissau", "XOF", "CFA"},
        {"Guyana", "GYD", "$"},
        {"Haiti", "HTG", "G"},
        {"Honduras", "HNL", "L"},
        {"Hungary", "HUF", "Ft"},
        {"Iceland", "ISK", "kr"},
        {"India", "INR", "₹"},
        {"Indonesia", "IDR", "Rp"},
        {"Iran", "IRR", "﷼"},
        {"Iraq", "IQD", "ع.د"},
        {"Ireland", "EUR", "€"},
        {"Israel", "ILS", "₪"},
        {"Italy", "EUR", "€"},
        {"Jamaica", "JMD", "J$"},
        {"Japan", "JPY", "¥"},
        {"Jordan", "JOD", "د.ا"},
        {"Kazakhstan", "KZT", "₸"},
        {"Kenya", "KES", "KSh"},
        {"Kiribati", "AUD", "A$"},
        {"Kuwait", "KWD", "د.ك"},
        {"Kyrgyzstan", "KGS", "с"},
        {"Laos", "LAK", "₭"},
        {"Latvia", "EUR", "€"},
        {"Lebanon", "LBP", "ل.ل"},
        {"Lesotho", "LSL", "L"},
        {"Liberia", "LRD", "$"},
        {"Libya", "LYD", "ل.د"},
        {"Liechtenstein", "CHF", "CHF"},
        {"Lithuania", "EUR", "€"},
        {"Luxembourg", "EUR", "€"},
        {"Madagascar", "MGA", "Ar"},
        {"Malawi", "MWK", "MK"},
        {"Malaysia", "MYR", "RM"},
        {"Maldives", "MVR", "Rf"},
        {"Mali", "XOF", "CFA"},
        {"Malta", "EUR", "€"},
        {"Marshall Islands", "USD", "$"},
        {"Mauritania", "MRU", "UM"},
        {"Mauritius", "MUR", "₨"},
        {"Mexico", "MXN", "$"},
        {"Micronesia", "USD", "$"},
        {"Moldova", "MDL", "L"},
        {"Monaco", "EUR", "€"},
        {"Mongolia", "MNT", "₮"},
        {"Montenegro", "EUR", "€"},
        {"Morocco", "MAD", "د.م.\u202F"},
        {"Mozambique", "MZN", "MT"},
        {"Myanmar", "MMK", "K"},
        {"Namibia", "NAD", "$"},
        {"Nauru", "AUD", "A$"},
        {"Nepal", "NPR", "₨"},
        {"Netherlands", "EUR", "€"},
        {"New Zealand", "NZD", "NZ$"},
        {"Nicaragua", "NIO", "C$"},
        {"Niger", "XOF", "CFA"},
        {"Nigeria", "NGN", "₦"},
        {"North Korea", "KPW", "₩"},
        {"North Macedonia", "MKD", "ден"},
        {"Norway", "NOK", "kr"},
        {"Oman", "OMR", "ر.ع."},
        {"Pakistan", "PKR", "₨"},
        {"Palau", "USD", "$"},
        {"Palestine", "ILS", "₪"},
        {"Panama", "PAB", "B/."},
        {"Papua New Guinea", "PGK", "K"},
        {"Paraguay", "PYG", "₲"},
        {"Peru", "PEN", "S/."},
        {"Philippines", "PHP", "₱"},
        {"Poland", "PLN", "zł"},
        {"Portugal", "EUR", "€"},
        {"Qatar", "QAR", "ر.ق"},
        {"Romania", "RON", "lei"},
        {"Russia", "RUB", "₽"},
        {"Rwanda", "RWF", "FRw"},
        {"Saint Kitts and Nevis", "XCD", "$"},
        {"Saint Lucia", "XCD", "$"},
        {"Saint Vincent and the Grenadines", "XCD", "$"},
        {"Samoa", "WST", "T"},
        {"San Marino", "EUR", "€"},
        {"Sao Tome and Principe", "STN", "Db"},
        {"Saudi Arabia", "SAR", "ر.س"},
        {"Senegal", "XOF", "CFA"},
        {"Serbia", "RSD", "дин."},
        {"Seychelles", "SCR", "₨"},
        {"Sierra Leone", "SLE", "Le"},
        {"Singapore", "SGD", "$"},
        {"Slovakia", "EUR", "€"},
        {"Slovenia", "EUR", "€"},
        {"Solomon Islands", "SBD", "$"},
        {"Somalia", "SOS", "Sh"},
        {"South Africa", "ZAR", "R"},
        {"South Korea", "KRW", "₩"},
        {"South Sudan", "SSP", "£"},
        {"Spain", "EUR", "€"},
        {"Sri Lanka", "LKR", "Rs"},
        {"Sudan", "SDG", "ج.س."},
        {"Suriname", "SRD", "$"},
        {"Sweden", "SEK", "kr"},
        {"Switzerland", "CHF", "CHF"},
        {"Syria", "SYP", "£"},
        {"Taiwan", "TWD", "NT$"},
        {"Tajikistan", "TJS", "ЅМ"},
        {"Tanzania", "TZS", "TSh"},
        {"Thailand", "THB", "฿"},
        {"Timor\u2011Leste", "USD", "$"},
        {"Togo", "XOF", "CFA"},
        {"Tonga", "TOP", "T$"},
        {"Trinidad and Tobago", "TTD", "$"},
        {"Tunisia", "TND", "د.ت"},
        {"Turkey", "TRY", "₺"},
        {"Turkmenistan", "TMT", "m"},
        {"Tuvalu", "AUD", "A$"},
        {"Uganda", "UGX", "USh"},
        {"Ukraine", "UAH", "₴"},
        {"United Arab Emirates", "AED", "د.إ"},
        {"United Kingdom", "GBP", "£"},
        {"United States", "USD", "$"},
        {"Uruguay", "UYU", "$U"},
        {"Uzbekistan", "UZS", "soʻm"},
        {"Vanuatu", "VUV", "VT"},
        {"Vatican City", "EUR", "€"},
        {"Venezuela", "VES", "Bs.S"},
        {"Vietnam", "VND", "₫"},
        {"Yemen", "YER", "﷼"},
        {"Zambia", "ZMW", "ZK"},
        {"Zimbabwe", "USD", "$"},
};
// clang-format on

QList<CountryData::Country> buildCountries() {
    QList<CountryData::Country> list;
    // The size comes from the array itself, so a row can be added to the table without changing a
    // count here, and the list allocates its storage once.
    list.reserve(static_cast<qsizetype>(std::size(kRows)));
    for (const CountryRow& row : kRows) {
        // The symbols need decoding as UTF-8: the euro sign is three bytes, which a Latin-1
        // conversion would turn into three wrong characters. The order of the three values has to
        // follow the members of Country.
        list.append(
            {QString::fromUtf8(row.name), QString::fromUtf8(row.currency), QString::fromUtf8(row.symbol)});
    }
    return list;
}

// The common search behind findByName() and findByCurrency(), which differ only in the test they
// pass in. It goes through countries(), so the first lookup also builds the list. The scan is
// linear, which costs little for a table of this size.
template <typename Predicate>
std::optional<CountryData::Country> firstMatch(Predicate matches) {
    const QList<CountryData::Country>& all = CountryData::countries();
    const auto found = std::find_if(all.cbegin(), all.cend(), matches);
    if (found == all.cend()) return std::nullopt;
    // Returns a copy, so the caller's result does not depend on the list; the copy is cheap
    // because QString shares its data until one side changes it.
    return *found;
}

}  // namespace

const QList<CountryData::Country>& CountryData::countries() {
    // Built on the first call, and once even when several threads arrive together.
    // buildCountries() must not call a lookup or names(): they would come back here while the list
    // is still being initialised, which the language leaves undefined.
    static const QList<Country> table = buildCountries();
    // Every call returns the same list, so references and iterators into it stay valid until the
    // program ends.
    return table;
}

// The fallback makes an unknown country look like one that uses "$": "Kenya" gives "KSh", but
// "kenya" gives "$", just as "Ecuador" does. A caller that has to tell these cases apart needs
// findByName().
QString CountryData::getCurrencySymbol(const QString& countryName) {
    const std::optional<Country> country = findByName(countryName);
    return country ? country->symbol : QStringLiteral("$");
}

// Reports an unknown code as no value instead of falling back to "$", so the caller decides what
// to show. "KES" gives "KSh"; "XYZ" gives nothing.
std::optional<QString> CountryData::symbolForCurrency(const QString& currencyCode) {
    const std::optional<Country> country = findByCurrency(currencyCode);
    if (!country) return std::nullopt;
    return country->symbol;
}

std::optional<CountryData::Country> CountryData::findByName(const QString& countryName) {
    // No trimming, case folding or hyphen matching takes place. "Guinea-Bissau" typed with an
    // ordinary hyphen is not found, since the table's name has U+2011 there.
    return firstMatch([&](const Country& c) { return c.name == countryName; });
}

std::optional<CountryData::Country> CountryData::findByCurrency(const QString& currencyCode) {
    // For a shared currency the country returned is merely the first in the table: "EUR" gives
    // Andorra and "USD" gives Ecuador. Rely on the symbol of the result, not on its name. Codes
    // are compared exactly, so "eur" finds nothing.
    return firstMatch([&](const Country& c) { return c.currency == currencyCode; });
}

QStringList CountryData::names() {
    QStringList result;
    result.reserve(countries().size());
    // Keeps one entry per row in the same order, so index i here is row i of countries(). Each
    // name is passed on unaltered, special hyphens included, so a name picked from this list is
    // found again by findByName().
    for (const Country& c : countries()) result.append(c.name);
    return result;
}
