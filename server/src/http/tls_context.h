#pragma once
// The TLS settings an HTTPS listener hands each connection: its certificate chain and private key.

#include <memory>
#include <string>

namespace boost::asio::ssl {
class context;
}

namespace zano::http {

struct TlsFiles {
    std::string certificate;  // PEM: the server's certificate, then any intermediates
    std::string key;          // PEM: its private key, unencrypted
};

// Loads both files for serving TLS 1.2 and later. Throws std::runtime_error, naming the file and
// what is wrong with it, when a file is missing or unreadable, holds no certificate or key, or the
// key does not belong to the certificate.
std::shared_ptr<boost::asio::ssl::context> loadTlsContext(const TlsFiles& files);

}  // namespace zano::http
