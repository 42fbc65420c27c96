#pragma once

#include <QString>

#include <optional>

// What the client reads from a backend token. Tokens are JWTs; the client never checks the
// signature (the server does), it only reads the expiry to know when to stop sending the token.
namespace AuthToken {

// The payload's `exp` claim in seconds since the epoch. None unless the token has three
// dot-separated parts and its middle part is base64url JSON with a numeric `exp`.
std::optional<qint64> expiry(const QString& token);

// True when the token is not empty and expires after `nowSeconds`.
bool isValid(const QString& token, qint64 nowSeconds);
bool isValid(const QString& token);

}  // namespace AuthToken
