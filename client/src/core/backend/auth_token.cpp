/*
 * Reads the expiry out of a token by decoding its middle part and compares it with a given time or
 * the current clock; a token whose expiry cannot be read counts as not valid.
 */
#include "core/backend/auth_token.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace AuthToken {

std::optional<qint64> expiry(const QString& token) {
    const QStringList parts = token.split(u'.');
    if (parts.size() != 3 || parts[1].isEmpty()) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(
        parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    // Text that is not a JSON object ends up as an empty object, so `exp` is undefined and the
    // check below gives none, as it does for an `exp` written as a string.
    const QJsonDocument payload = QJsonDocument::fromJson(*decoded);
    const QJsonValue exp = payload.object().value(QStringLiteral("exp"));
    if (!exp.isDouble() || !std::isfinite(exp.toDouble())) return std::nullopt;
    // Clamped so that an absurd expiry cannot overflow; it means "never" either way.
    return static_cast<qint64>(std::clamp(std::floor(exp.toDouble()), -9.0e18, 9.0e18));
}

bool isValid(const QString& token, qint64 nowSeconds) {
    const std::optional<qint64> exp = expiry(token);
    return exp && *exp > nowSeconds;
}

bool isValid(const QString& token) {
    return isValid(token, QDateTime::currentSecsSinceEpoch());
}

}  // namespace AuthToken
