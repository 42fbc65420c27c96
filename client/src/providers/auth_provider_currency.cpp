#include "core/data/country_data.h"
#include "core/format/money_format.h"
#include "providers/auth_provider.h"

#include <QLocale>

QString AuthProvider::_getCurrencySymbolFromBusiness(const std::optional<QString>& country,
                                                     const std::optional<QString>& currencyCode) {
    static const QString genericDollar = QStringLiteral("$");
    if (country && !country->isEmpty()) {
        const QString symbol = CountryData::getCurrencySymbol(*country);
        // "$" is also what an unknown country gives, and many currencies share it: only a USD
        // business takes it from its country alone.
        if (symbol != genericDollar || currencyCode == QStringLiteral("USD")) return symbol;
    }
    if (!currencyCode || currencyCode->isEmpty()) return QStringLiteral("KSh");
    return CountryData::symbolForCurrency(*currencyCode).value_or(*currencyCode);
}

QString AuthProvider::formatAmount(double amount) {
    return formatMoney(amount);
}

QString AuthProvider::formatPrice(double amount) const {
    const QString symbol = m_currencySymbol.value_or(m_currencyCode.value_or(QStringLiteral("KES")));
    return formatAmount(amount) + QLatin1Char(' ') + symbol;
}
