#include <utility>  // Boost 1.74's Asio headers need it first

#include "http/tls_context.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <boost/asio/ssl/context.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace zano::http {

namespace ssl = boost::asio::ssl;

namespace {

// The reason of OpenSSL's latest error, or `fallback` when it left none.
std::string openSslReason(const char* fallback) {
    const unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0) return fallback;
    const char* reason = ERR_reason_error_string(code);
    return reason ? reason : fallback;
}

// Fails with the system's reason when `path` cannot be opened for reading.
void requireReadable(const std::string& path, const char* what) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw std::runtime_error("cannot read the " + std::string(what) + " file " + path + ": " +
                                 std::strerror(errno));
    std::fclose(file);
}

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// An encrypted key would make OpenSSL ask for its passphrase on the terminal; a server has nobody
// there to answer, so no passphrase is given and such a key is refused.
int noPassphrase(char*, int, int, void*) {
    return 0;
}

std::unique_ptr<EVP_PKEY, KeyFree> readPrivateKey(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return nullptr;
    std::unique_ptr<EVP_PKEY, KeyFree> key(PEM_read_PrivateKey(file, nullptr, noPassphrase, nullptr));
    std::fclose(file);
    return key;
}

}  // namespace

std::shared_ptr<ssl::context> loadTlsContext(const TlsFiles& files) {
    requireReadable(files.certificate, "certificate");
    requireReadable(files.key, "private key");
    auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
    context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                         ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    SSL_CTX* native = context->native_handle();
    SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION);
    SSL_CTX_set_default_passwd_cb(native, noPassphrase);

    ERR_clear_error();
    if (SSL_CTX_use_certificate_chain_file(native, files.certificate.c_str()) != 1)
        throw std::runtime_error("cannot use the certificate file " + files.certificate + ": " +
                                 openSslReason("no PEM certificate in it"));
    const auto key = readPrivateKey(files.key);
    if (!key)
        throw std::runtime_error("cannot use the private key file " + files.key + ": " +
                                 openSslReason("no PEM private key in it") +
                                 " (the key must be in PEM form and not encrypted)");
    if (SSL_CTX_use_PrivateKey(native, key.get()) != 1 || SSL_CTX_check_private_key(native) != 1) {
        ERR_clear_error();
        throw std::runtime_error("the private key in " + files.key +
                                 " does not belong to the certificate in " + files.certificate);
    }
    return context;
}

}  // namespace zano::http
