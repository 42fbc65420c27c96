#pragma once

#include "core/services/secure_random.h"

#include <QString>
#include <QtGlobal>

#include <optional>

// The texts handed out when accounts are made: business codes, passwords and the stand-in
// e-mail addresses used when an address is already taken.
namespace CredentialText {

// No I and no O, so that a code read aloud or off paper cannot be mistaken for 1 or 0.
inline const QString kBusinessCodeAlphabet = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ0123456789");
inline const QString kPasswordAlphabet =
    QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
constexpr int kBusinessCodeRandomLength = 5;
constexpr int kPasswordLength = 8;

// The category's code prefix (key compared in lower case); for a category outside the list, its
// first three characters in upper case.
QString businessCodePrefix(const QString& category);
// Prefix, "-", five characters of kBusinessCodeAlphabet, e.g. "BOU-7G3K9".
QString businessCode(const QString& category, const RandomWordSource& words);
// Eight characters of kPasswordAlphabet.
QString password(const RandomWordSource& words);

// The address a new administrator gets when `email` is taken: local part + "+" + milliseconds +
// "@" + domain; an address that does not split into exactly two parts at "@" keeps itself whole
// as the local part and gets a placeholder domain.
QString registrationEmail(const QString& email, qint64 millisecondsSinceEpoch);
inline const QString kPlaceholderEmailDomain = QStringLiteral("zanopos.invalid");

// The address a new staff account gets when `email` belongs to another business: local part +
// "+" + the first six characters of the business id + "@" + domain; none when the address does
// not split into exactly two parts at "@".
std::optional<QString> staffEmail(const QString& email, const QString& businessId);

}  // namespace CredentialText
