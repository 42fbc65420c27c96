/*
 * Hashes a password, or checks one against an earlier hash, as a job on Qt's global thread pool.
 * Each job makes sure libsodium is initialised, then holds the password as UTF-8 in a buffer wiped
 * on return. Failures come back as an empty verifier or false.
 */
#include "core/services/password_verifier.h"

#include <QtConcurrent/QtConcurrentRun>

#include <sodium.h>

namespace {

bool sodiumReady() {
    // sodium_init gives 1 when already initialised and -1 on failure; the static lets concurrent
    // workers share one call.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The password's bytes, wiped when they are no longer needed.
class PasswordBytes {
public:
    explicit PasswordBytes(const QString& password) : m_bytes(password.toUtf8()) {}
    // Non-const data() detaches a shared buffer and would wipe only the new copy, so this class
    // cannot be copied.
    ~PasswordBytes() { sodium_memzero(m_bytes.data(), static_cast<size_t>(m_bytes.size())); }
    PasswordBytes(const PasswordBytes&) = delete;
    PasswordBytes& operator=(const PasswordBytes&) = delete;

    const char* data() const { return m_bytes.constData(); }
    unsigned long long size() const { return static_cast<unsigned long long>(m_bytes.size()); }

private:
    QByteArray m_bytes;
};

QByteArray hash(const QString& password) {
    if (!sodiumReady()) return {};
    const PasswordBytes bytes(password);
    char verifier[crypto_pwhash_STRBYTES] = {};
    if (crypto_pwhash_str(verifier, bytes.data(), bytes.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    // Copies up to the first NUL, dropping the zero padding that verify() would reject.
    return QByteArray(verifier);
}

bool verify(const QByteArray& verifier, const QString& password) {
    // The library reads the verifier as a NUL-terminated string of at most STRBYTES bytes.
    if (!sodiumReady() || verifier.isEmpty() || verifier.size() >= crypto_pwhash_STRBYTES ||
        verifier.contains('\0'))
        return false;
    const PasswordBytes bytes(password);
    return crypto_pwhash_str_verify(verifier.constData(), bytes.data(), bytes.size()) == 0;
}

}  // namespace

QFuture<QByteArray> PasswordVerifier::make(const QString& password) {
    return QtConcurrent::run(hash, password);
}

QFuture<bool> PasswordVerifier::matches(const QByteArray& verifier, const QString& password) {
    return QtConcurrent::run(verify, verifier, password);
}
