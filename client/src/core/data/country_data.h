#pragma once

#include <QList>
#include <QString>

#include <optional>

// The fixed table of countries with the currency each uses and the symbol shown after amounts.
// Registration stores a row's name and currency code on the business; sign-in maps them back to a symbol.
class CountryData {
public:
    struct Country {
        QString name;      // English name, matched exactly (case and every character)
        QString currency;  // ISO 4217 code
        QString symbol;    // shown after formatted amounts

        friend bool operator==(const Country&, const Country&) = default;
    };

    // All rows, in table order.
    static const QList<Country>& countries();

    // The symbol of the first row with exactly this name; "$" when no row has it.
    static QString getCurrencySymbol(const QString& countryName);

    // The symbol of the first row, in table order, using this currency code; none when no row uses it.
    static std::optional<QString> symbolForCurrency(const QString& currencyCode);

    // The first row with exactly this name.
    static std::optional<Country> findByName(const QString& countryName);

    // The first row, in table order, using this currency code.
    static std::optional<Country> findByCurrency(const QString& currencyCode);

    // The names in table order, as offered by the country picker.
    static QStringList names();
};
