// HTTPS: the server speaks TLS on --https beside plain HTTP, with certificates made for this run
// by a test certificate authority; unusable certificate files stop it at start.

#include "test_certificates.h"
#include "test_server.h"
#include "tls_connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace zano::testing;

// Port 0 lets the system pick a free port, which tests then read from httpsPort(). Extra options
// are appended after the fixed ones, so each test adds only what it is about.
std::vector<std::string> httpsOptions(std::vector<std::string> more = {}) {
    const auto& certificates = testCertificates();
    std::vector<std::string> options = {"--https", "127.0.0.1:0",         "--cert", certificates.serverCert,
                                        "--key",   certificates.serverKey};
    options.insert(options.end(), more.begin(), more.end());
    return options;
}

HttpClient httpsClient(const TestServer& server) {
    return HttpClient(server.httpsPort(), testCertificates().caFile);
}

TEST(Tls, AnswersOverHttpsBesidePlainHttp) {
    ::setenv("ZANO_BCRYPT_COST", "4", 0);
    TestServer server({}, httpsOptions());
    // Two different ports show that the requests below reach separate listeners.
    ASSERT_NE(server.httpsPort(), server.port());
    const auto secure = httpsClient(server);
    EXPECT_EQ(secure.get("/api/health").status, 200);

    // The command works on the data directory of the server that is already running, so the
    // sign-in that follows also shows that this server sees an account written by another process.
    ASSERT_EQ(
        runServerCli({"admin", "upsert", "admin@example.com", "admin-password-1", "--dir", server.dataDir()}),
        0);
    const auto signIn = secure.postJson("/api/admins/auth-with-password", {{"identity", "admin@example.com"},
                                                                           {"password", "admin-password-1"}});
    // Stops here with the body printed, since reading a token out of an error answer would hide
    // the real cause.
    ASSERT_EQ(signIn.status, 200) << signIn.body;
    const auto token = signIn.json().at("token").get<std::string>();
    const auto created = secure.postJson(recordsPath("suppliers"), {{"supplier_name", "Over TLS"}}, token);
    ASSERT_EQ(created.status, 200) << created.body;

    // The same server behind both: what one listener wrote the other reads.
    const auto id = created.json().at("id").get<std::string>();
    // Goes through the plain port with the token issued over HTTPS, so the session as well as the
    // record has to be shared.
    const auto read = server.client().get(recordsPath("suppliers", "/" + id), token);
    ASSERT_EQ(read.status, 200) << read.body;
    EXPECT_EQ(read.json().at("supplier_name"), "Over TLS");
}

TEST(Tls, PlainHttpOnTheHttpsPortIsAnsweredInPlainHttp) {
    TestServer server({}, httpsOptions());
    // Without a CA file the client speaks plain HTTP, here to the port that expects a TLS
    // handshake. The answer has to be a readable 400 and not a dropped connection.
    const auto plain = HttpClient(server.httpsPort()).get("/api/health");
    EXPECT_EQ(plain.status, 400);
    EXPECT_EQ(plain.json().value("message", ""), "This address takes HTTPS only.") << plain.body;
    // The same port must still serve a proper TLS client after the mismatched one.
    EXPECT_EQ(httpsClient(server).get("/api/health").status, 200);
}

// Clients stuck before or inside the handshake hold only their own connections.
TEST(Tls, StalledHandshakesDoNotHoldOthers) {
    TestServer server({}, httpsOptions());
    // This connection never sends a byte, so the server cannot tell yet what the client wants to
    // speak.
    const int silent = connectLoopback(server.httpsPort());
    const int halfway = connectLoopback(server.httpsPort());
    const std::string startOfHello = "\x16\x03\x01\x02\x00\x01";  // a record header, then nothing
    ASSERT_EQ(::send(halfway, startOfHello.data(), startOfHello.size(), 0),
              static_cast<ssize_t>(startOfHello.size()));
    // Both stuck sockets are still open here. The request succeeds only if the server does not
    // wait for their handshakes before serving another connection.
    EXPECT_EQ(httpsClient(server).get("/api/health").status, 200);
    ::close(silent);
    ::close(halfway);
}

// Opens an event stream over TLS as a proxy would forward it for `client`; the answer's head and
// whatever event followed it.
std::string openStreamFor(TlsConnection& connection, const std::string& client) {
    connection.write(
        "GET /api/realtime HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n"
        "X-Forwarded-For: " +
        client + "\r\n\r\n");
    std::string answer;
    // Searches everything gathered so far, because the event may arrive in a later read than the
    // head or be split between two reads.
    while (answer.find("PB_CONNECT") == std::string::npos) {
        const auto head = answer.find("\r\n\r\n");
        // A finished head with another status means no event will follow. For example, a 429
        // answer ends the loop as soon as its blank line is in, without sitting through the
        // ten-second wait.
        if (head != std::string::npos && answer.rfind("HTTP/1.1 200", 0) != 0) break;
        const auto more = connection.read(10s);
        // Empty means ten seconds of silence or the end of the stream. The caller gets the partial
        // answer and its expectations print it.
        if (more.empty()) break;
        answer += more;
    }
    return answer;
}

// Behind a TLS proxy every till arrives from the proxy's address; the per-address limits count
// the address the proxy names instead.
TEST(Tls, PerAddressLimitsCountTheClientATrustedProxyNames) {
    TestServer server({}, httpsOptions({"--trusted-proxy", "127.0.0.0/8", "--realtime-per-address", "1"}));
    const auto& ca = testCertificates().caFile;
    // The three connections live until the end of the test. The first must stay open, so that its
    // stream still takes up its address's only place when the third asks.
    TlsConnection first(server.httpsPort(), ca);
    TlsConnection second(server.httpsPort(), ca);
    TlsConnection again(server.httpsPort(), ca);
    const auto firstAnswer = openStreamFor(first, "198.51.100.1");
    EXPECT_EQ(firstAnswer.rfind("HTTP/1.1 200", 0), 0u) << firstAnswer;
    EXPECT_NE(firstAnswer.find("PB_CONNECT"), std::string::npos) << firstAnswer;
    const auto secondAnswer = openStreamFor(second, "198.51.100.2");
    EXPECT_EQ(secondAnswer.rfind("HTTP/1.1 200", 0), 0u) << secondAnswer;
    // Names the first client's address again over a new connection: one open stream plus this one
    // exceeds the limit of 1, hence 429.
    const auto againAnswer = openStreamFor(again, "198.51.100.1");
    EXPECT_EQ(againAnswer.rfind("HTTP/1.1 429", 0), 0u) << againAnswer;
}

TEST(TlsStart, UnusableCertificateFilesStopTheServer) {
    const auto& c = testCertificates();
    const auto dir = std::filesystem::temp_directory_path() / uniqueTag("zano-tls-start-");
    struct Case {
        std::string cert, key, says;
    };
    // Each row spoils one thing: a key from another pair, a missing certificate, a missing key, a
    // key file given as the certificate, and a certificate given as the key. The expected text
    // names the file at fault, so a general message would not pass.
    const std::vector<Case> cases = {
        {c.serverCert, c.selfSignedKey,
         "the private key in " + c.selfSignedKey + " does not belong to the certificate"},
        {c.dir + "/missing.pem", c.serverKey, "cannot read the certificate file " + c.dir + "/missing.pem"},
        {c.serverCert, c.dir + "/missing.key", "cannot read the private key file " + c.dir + "/missing.key"},
        {c.serverKey, c.serverKey, "cannot use the certificate file " + c.serverKey},
        {c.serverCert, c.serverCert, "cannot use the private key file " + c.serverCert},
    };
    for (const auto& k : cases) {
        std::string output;
        // Runs the command to its end, so a server that accepted the files would keep the test
        // waiting here instead of returning a status.
        const int status = runServerCli(
            {"serve", "--https", "127.0.0.1:0", "--cert", k.cert, "--key", k.key, "--dir", dir.string()},
            &output);
        EXPECT_EQ(status, 1) << output;
        EXPECT_NE(output.find(k.says), std::string::npos) << output;
        // The refusal has to come before the server announces itself, not after.
        EXPECT_EQ(output.find("Server started"), std::string::npos) << output;
    }
    // Leaving out --key is a mistake in the command line rather than in a file, and so ends with
    // status 2 instead of 1.
    std::string output;
    EXPECT_EQ(runServerCli({"serve", "--https", "127.0.0.1:0", "--cert", c.serverCert, "--dir", dir.string()},
                           &output),
              2);
    EXPECT_NE(output.find("--https needs --cert FILE and --key FILE"), std::string::npos) << output;
    // Does nothing if the failed starts never created the directory.
    std::filesystem::remove_all(dir);
}

}  // namespace
