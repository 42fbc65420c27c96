#pragma once
// Starts a real zano-server on an OS-chosen loopback port with a fresh data directory.

#include "http_client.h"

#include <string>
#include <vector>

namespace zano::testing {

class TestServer {
public:
    // Starts the server; `dataDir` empty = a new temporary directory removed on destruction.
    explicit TestServer(std::string dataDir = {});
    // The same, with more options for `zano-server serve` (limits, say).
    TestServer(std::string dataDir, std::vector<std::string> serveOptions);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int port() const { return m_port; }
    // The HTTPS port, when the serve options name an --https address; else 0.
    int httpsPort() const { return m_httpsPort; }
    int pid() const { return m_pid; }
    const std::string& dataDir() const { return m_dataDir; }
    HttpClient client() const { return HttpClient(m_port); }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // Creates (or resets) an administrator through the CLI and returns a fresh admin token.
    std::string adminToken(const std::string& email = "admin@example.com",
                           const std::string& password = "admin-password-1");

    void stop();  // SIGTERM and wait
    void kill();  // SIGKILL and wait, for durability tests
    void restart();

    // How the last stopped or killed process ended: its exit code, or 128 + the signal that ended it.
    int lastExitStatus() const { return m_lastExitStatus; }

private:
    void start();

    std::string m_dataDir;
    std::vector<std::string> m_serveOptions;
    bool m_ownsDir = false;
    int m_pid = -1;
    int m_port = 0;
    int m_httpsPort = 0;
    int m_lastExitStatus = -1;
};

// One server shared by all tests of an executable, started on first use and stopped at exit.
// It hashes passwords at the lowest bcrypt cost so tests can create many users quickly.
TestServer& sharedServer();
// An administrator token for sharedServer(), created once (a new upsert would void earlier tokens).
const std::string& sharedAdminToken();

// A text unique within this test process (and across runs), to keep the records of tests apart.
std::string uniqueTag(const std::string& prefix = "t");
// "/api/collections/<collection>/records" followed by `rest` (e.g. "/<id>" or "?filter=...").
std::string recordsPath(const std::string& collection, const std::string& rest = {});
// Creates a record and returns it; throws (failing the test) unless the server answers 200.
nlohmann::json createRecord(const HttpClient& client, const std::string& token, const std::string& collection,
                            const nlohmann::json& body);
// totalItems of a list of `collection` as the administrator sees it, optionally filtered.
long long countRecords(const HttpClient& client, const std::string& adminToken, const std::string& collection,
                       const std::string& filter = {});

// Runs `zano-server <args>` to completion; returns its exit status.
int runServerCli(const std::vector<std::string>& args, std::string* output = nullptr);
// The same with `input` written to its standard input.
int runServerCliWithInput(const std::vector<std::string>& args, const std::string& input,
                          std::string* output = nullptr);

}  // namespace zano::testing
