#pragma once
// A TLS connection to the loopback server for tests. It trusts only the certificate authority in a
// PEM file and wants a certificate for 127.0.0.1, as a careful client would.

#include <chrono>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;

namespace zano::testing {

class TlsConnection {
public:
    // Connects and shakes hands; throws std::runtime_error with OpenSSL's reason when that fails.
    TlsConnection(int port, const std::string& caFile);
    ~TlsConnection();
    TlsConnection(const TlsConnection&) = delete;
    TlsConnection& operator=(const TlsConnection&) = delete;

    void write(const std::string& bytes);
    // What arrives within `wait`; empty on timeout or at the end of the stream.
    std::string read(std::chrono::milliseconds wait);
    // Everything until the server closes the connection.
    std::string readAll();

private:
    int m_fd = -1;
    SSL_CTX* m_context = nullptr;
    SSL* m_ssl = nullptr;
};

}  // namespace zano::testing
