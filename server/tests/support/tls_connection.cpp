/*
 * Wraps a blocking OpenSSL client around a loopback socket. The constructor does all the setup
 * through the handshake, so the write and read methods work on an established session. Failures
 * while connecting or writing become exceptions carrying OpenSSL's reason, while both readers
 * report an ended stream by what they return.
 */
#include "tls_connection.h"

#include "http_client.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>

namespace zano::testing {

namespace {

std::string lastReason(const char* fallback) {
    // Takes the oldest queued error and drops the rest, so a later failure does not report a stale
    // reason.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return fallback;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

}  // namespace

TlsConnection::TlsConnection(int port, const std::string& caFile) {
    m_context = SSL_CTX_new(TLS_client_method());
    if (!m_context || SSL_CTX_load_verify_locations(m_context, caFile.c_str(), nullptr) != 1)
        throw std::runtime_error("cannot load the test CA " + caFile);
    SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
    m_ssl = SSL_new(m_context);
    // Must come before SSL_connect: a certificate from the right CA but for another address then
    // fails the handshake.
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl), "127.0.0.1");
    m_fd = connectLoopback(port);
    SSL_set_fd(m_ssl, m_fd);
    if (SSL_connect(m_ssl) != 1) throw std::runtime_error("TLS handshake failed: " + lastReason("no reason"));
}

TlsConnection::~TlsConnection() {
    if (m_ssl) SSL_free(m_ssl);
    if (m_context) SSL_CTX_free(m_context);
    if (m_fd >= 0) ::close(m_fd);
}

void TlsConnection::write(const std::string& bytes) {
    if (bytes.empty()) return;
    if (SSL_write(m_ssl, bytes.data(), static_cast<int>(bytes.size())) <= 0)
        throw std::runtime_error("TLS write failed: " + lastReason("connection closed"));
}

std::string TlsConnection::read(std::chrono::milliseconds wait) {
    // Bytes already decrypted from an earlier record are invisible to poll, which could wait the
    // full time although data is at hand.
    if (SSL_pending(m_ssl) == 0) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return {};
    }
    char chunk[16384];
    const int n = SSL_read(m_ssl, chunk, sizeof chunk);
    return n > 0 ? std::string(chunk, static_cast<std::size_t>(n)) : std::string();
}

std::string TlsConnection::readAll() {
    std::string all;
    char chunk[16384];
    for (;;) {
        const int n = SSL_read(m_ssl, chunk, sizeof chunk);
        // A clean close and an error both end the loop, keeping what came before.
        if (n <= 0) return all;
        all.append(chunk, static_cast<std::size_t>(n));
    }
}

}  // namespace zano::testing
