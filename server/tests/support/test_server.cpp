#include "test_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace zano::testing {

namespace {

constexpr const char* kReadyMarker = "Server started at http://";

std::string makeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zano-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

}  // namespace

TestServer::TestServer(std::string dataDir) : m_dataDir(std::move(dataDir)) {
    if (m_dataDir.empty()) {
        m_dataDir = makeTempDir();
        m_ownsDir = true;
    }
    start();
}

TestServer::~TestServer() {
    stop();
    if (m_ownsDir) {
        std::error_code ec;
        std::filesystem::remove_all(m_dataDir, ec);
    }
}

void TestServer::start() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    m_pid = ::fork();
    if (m_pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl(ZANO_SERVER_BINARY, ZANO_SERVER_BINARY, "serve", "--http", "127.0.0.1:0", "--dir",
                m_dataDir.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(fds[1]);
    // The server prints its address once it listens; the port comes from that line.
    FILE* out = ::fdopen(fds[0], "r");
    char line[512];
    while (std::fgets(line, sizeof line, out)) {
        std::string text(line);
        const auto at = text.find(kReadyMarker);
        if (at == std::string::npos) continue;
        const auto colon = text.find(':', at + std::string(kReadyMarker).size());
        m_port = std::stoi(text.substr(colon + 1));
        break;
    }
    // Keep draining the server's output so it never blocks on a full pipe.
    std::thread([out] {
        char sink[512];
        while (std::fgets(sink, sizeof sink, out)) {
        }
        std::fclose(out);
    }).detach();
    if (m_port == 0) {
        stop();
        throw std::runtime_error("zano-server did not start");
    }
}

void TestServer::stop() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

void TestServer::kill() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

void TestServer::restart() {
    stop();
    m_port = 0;
    start();
}

std::string TestServer::adminToken(const std::string& email, const std::string& password) {
    if (runServerCli({"admin", "upsert", email, password, "--dir", m_dataDir}) != 0)
        throw std::runtime_error("admin upsert failed");
    auto r = client().postJson("/api/admins/auth-with-password", {{"identity", email}, {"password", password}});
    if (r.status != 200) throw std::runtime_error("admin sign-in failed: " + r.body);
    return r.json().at("token").get<std::string>();
}

int runServerCli(const std::vector<std::string>& args, std::string* output) {
    std::string cmd = ZANO_SERVER_BINARY;
    for (const auto& a : args) {
        cmd += " '";
        for (char c : a) cmd += (c == '\'') ? std::string("'\\''") : std::string(1, c);
        cmd += "'";
    }
    cmd += " 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[512];
    std::string text;
    while (std::fgets(buf, sizeof buf, p)) text += buf;
    const int status = ::pclose(p);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zano::testing
