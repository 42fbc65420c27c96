#pragma once
// Throw-away TLS material for this test process, made by tests/tls/make-certificates on first use
// and removed at exit.

#include <string>

namespace zano::testing {

struct TestCertificates {
    std::string dir;
    std::string caFile;      // the test certificate authority
    std::string serverCert;  // signed by it, for 127.0.0.1
    std::string serverKey;
    std::string selfSignedCert;  // signed by nobody
    std::string selfSignedKey;
};

const TestCertificates& testCertificates();

}  // namespace zano::testing
