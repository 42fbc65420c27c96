#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

// A one-way verifier of a password, so that a device can check a password without keeping it:
// libsodium's Argon2id string, which carries its own random salt and cost. Making or checking one
// takes a deliberate fraction of a second and 64 MiB of memory (the interactive cost), so both run
// on a worker thread and answer through a future.
namespace PasswordVerifier {

// The verifier of `password`; an empty one when the memory for it could not be had.
QFuture<QByteArray> make(const QString& password);
// Whether `password` is the one `verifier` was made from; false for a malformed verifier. A wrong
// password costs as much to check as the right one.
QFuture<bool> matches(const QByteArray& verifier, const QString& password);

}  // namespace PasswordVerifier
