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
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    int port() const { return m_port; }
    const std::string& dataDir() const { return m_dataDir; }
    HttpClient client() const { return HttpClient(m_port); }
    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // Creates (or resets) an administrator through the CLI and returns a fresh admin token.
    std::string adminToken(const std::string& email = "admin@example.com",
                           const std::string& password = "admin-password-1");

    void stop();  // SIGTERM and wait
    void kill();  // SIGKILL and wait, for durability tests
    void restart();

private:
    void start();

    std::string m_dataDir;
    bool m_ownsDir = false;
    int m_pid = -1;
    int m_port = 0;
};

// Runs `zano-server <args>` to completion; returns its exit status.
int runServerCli(const std::vector<std::string>& args, std::string* output = nullptr);

}  // namespace zano::testing
