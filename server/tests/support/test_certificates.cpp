/*
 * Runs an external program that fills a temporary directory with certificates and keys, and hands
 * out their paths. A function-local static does the work, so the first call pays for it, later
 * calls share the result, and the directory goes when the static is destroyed.
 */
#include "test_certificates.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace zano::testing {

namespace {

struct Made {
    TestCertificates files;
    Made() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zano-tls-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        files.dir = pattern;
        // Standard error is merged into the output so that the exception below can show why the
        // program failed.
        const std::string command =
            std::string("'") + ZANO_MAKE_TEST_CERTIFICATES + "' '" + files.dir + "' 2>&1";
        std::string output;
        FILE* run = ::popen(command.c_str(), "r");
        if (!run) throw std::runtime_error("cannot run make-certificates");
        char line[512];
        while (std::fgets(line, sizeof line, run)) output += line;
        if (::pclose(run) != 0) throw std::runtime_error("make-certificates failed: " + output);
        files.caFile = files.dir + "/ca.pem";
        files.serverCert = files.dir + "/server.pem";
        files.serverKey = files.dir + "/server.key";
        files.selfSignedCert = files.dir + "/self-signed.pem";
        files.selfSignedKey = files.dir + "/self-signed.key";
    }
    ~Made() {
        std::error_code ignored;
        std::filesystem::remove_all(files.dir, ignored);
    }
};

}  // namespace

const TestCertificates& testCertificates() {
    // If the constructor throws, the static stays uninitialised and the next call tries again.
    static const Made made;
    return made.files;
}

}  // namespace zano::testing
