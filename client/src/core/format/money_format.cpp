#include "core/format/money_format.h"

#include <QLocale>

QString formatMoney(double amount) {
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    QString text = english.toString(amount, 'f', 2);
    // -0.004 rounds to zero; a minus in front of it would only confuse.
    if (text == QLatin1String("-0.00")) text.remove(0, 1);
    return text;
}
