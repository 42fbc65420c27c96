/*
 * Composes business codes, passwords and substitute sign-in addresses. The random parts are drawn
 * through the word source the caller passes, and the address functions depend only on their
 * arguments.
 */
#include "core/services/credential_text.h"

#include "core/data/business_categories.h"

#include <QStringList>

namespace CredentialText {

QString businessCodePrefix(const QString& category) {
    if (const auto known = BusinessCategories::findByKey(category.toLower())) return known->codePrefix;
    // A category shorter than three characters gives a shorter prefix.
    return category.left(3).toUpper();
}

QString businessCode(const QString& category, const RandomWordSource& words) {
    return businessCodePrefix(category) + u'-' +
           randomText(kBusinessCodeAlphabet, kBusinessCodeRandomLength, words);
}

QString password(const RandomWordSource& words) {
    return randomText(kPasswordAlphabet, kPasswordLength, words);
}

QString registrationEmail(const QString& email, qint64 millisecondsSinceEpoch) {
    const QString stamp = QString::number(millisecondsSinceEpoch);
    const QStringList parts = email.split(u'@');
    // An address with two "@" splits into three parts and takes the fallback below.
    if (parts.size() == 2) return parts[0] + u'+' + stamp + u'@' + parts[1];
    return email + u'+' + stamp + u'@' + kPlaceholderEmailDomain;
}

std::optional<QString> staffEmail(const QString& email, const QString& businessId) {
    const QStringList parts = email.split(u'@');
    if (parts.size() != 2) return std::nullopt;
    // Local part "ann" with business id "abc123xyz" becomes "ann+abc123".
    return parts[0] + u'+' + businessId.left(6) + u'@' + parts[1];
}

}  // namespace CredentialText
